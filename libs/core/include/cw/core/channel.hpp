// Channels carry values between threads: many senders, one receiver.
//
// `make_channel<T>()` gives an unbounded channel whose senders never block;
// `make_channel<T>(capacity)` a bounded one whose senders wait while it is
// full. The receiver learns when every sender has gone: once the last
// `Sender` is destroyed and the queue is empty, receiving reports
// `Disconnected` instead of waiting for ever, so a job that ends without its
// final message is seen as an error, never as endless work. A sender learns
// when the receiver has gone (send() gives the value back).
//
// Threads: a `Sender` may be copied to any number of threads; each copy is
// used by one thread at a time. The `Receiver` is moved to the one consumer
// thread. The UI polls with try_recv(), which never blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace cw {

// Why nothing was received.
enum class RecvError {
  Empty,         // try_recv(): nothing queued yet, senders remain
  Timeout,       // the deadline passed, senders remain
  Disconnected,  // nothing queued and every sender has gone
};

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::optional<std::size_t> capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity);

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; waits while a bounded channel is full. When the
  // receiver has gone the value is handed back unchanged.
  std::optional<T> send(T value) {
    std::unique_lock lock(state_->mutex);
    if (state_->capacity) {
      state_->writable.wait(
          lock, [&] { return !state_->receiver_alive || state_->queue.size() < *state_->capacity; });
    }
    if (!state_->receiver_alive) return std::optional<T>(std::move(value));
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return std::nullopt;
  }

  // Queues the value only when that needs no wait; otherwise hands it back.
  std::optional<T> try_send(T value) {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive || (state_->capacity && state_->queue.size() >= *state_->capacity)) {
      return std::optional<T>(std::move(value));
    }
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return std::nullopt;
  }

  // Whether the receiver still exists.
  [[nodiscard]] bool connected() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() noexcept {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  using Result = std::variant<T, RecvError>;

  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_->writable.notify_all();
  }

  // The next value without waiting: `Empty` when none is queued yet.
  Result try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Everything queued, taken under one lock and appended to `out` in order
  // (a poll that would otherwise lock once per value). Then `Empty`, or
  // `Disconnected` when every sender had gone: nothing more will come.
  RecvError try_recv_all(std::deque<T>& out) {
    std::unique_lock lock(state_->mutex);
    const RecvError end = state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty;
    if (out.empty()) {
      std::swap(out, state_->queue);
    } else {
      for (T& v : state_->queue) out.push_back(std::move(v));
      state_->queue.clear();
    }
    const bool bounded = state_->capacity.has_value();
    lock.unlock();
    if (bounded) state_->writable.notify_all();
    return end;
  }

  // Waits for the next value; `Disconnected` once every sender has gone and
  // the queue is drained.
  Result recv() {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // As recv(), but gives `Timeout` when nothing came by the deadline.
  template <typename Clock, typename Duration>
  Result recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->readable.wait_until(lock, deadline,
                                     [&] { return !state_->queue.empty() || state_->senders == 0; })) {
      return RecvError::Timeout;
    }
    return take(lock);
  }

  template <typename Rep, typename Period>
  Result recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // Whether any sender remains (values may still be queued either way).
  [[nodiscard]] bool has_senders() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders > 0;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  Result take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) {
      return state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty;
    }
    Result value(std::in_place_index<0>, std::move(state_->queue.front()));
    state_->queue.pop_front();
    const bool bounded = state_->capacity.has_value();
    lock.unlock();
    if (bounded) state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: unbounded without a capacity, else holding at most
// `capacity` values (at least one).
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  if (capacity) state->capacity = *capacity == 0 ? 1 : *capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  return make_channel<T>(std::nullopt);
}

// The received value, or nullptr when a result holds an error.
template <typename T>
T* received(std::variant<T, RecvError>& result) {
  return std::get_if<0>(&result);
}

}  // namespace cw
