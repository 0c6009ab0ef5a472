// The program's task runner: short pieces of disk, process and sound-server
// work that the UI frame hands off instead of waiting for them.
//
// `run(name, body)` starts body() (or body(std::stop_token)) on a thread
// named "cw-<name>" and gives the receiving end of its one result. The frame
// polls it with try_recv(); a task that could not start, or whose body
// threw, closes the channel without a result (Disconnected), which the
// caller reports as the task's failure. With a `wake`, the task calls it
// once its result is in the channel (or the channel has closed without
// one), so a frame need not look again and again while the task waits
// (on the user's answer in a chooser, say).
//
// Threads: run() is called from one thread (the UI thread). The runner owns
// every task it started: finished ones are joined on the next run(), and
// its destruction asks the rest to stop and joins them.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "cw/core/channel.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"

namespace cw {

namespace detail {
template <typename Body, bool = std::is_invocable_v<Body&, std::stop_token>>
struct TaskResult {
  using type = std::invoke_result_t<Body&, std::stop_token>;
};
template <typename Body>
struct TaskResult<Body, false> {
  using type = std::invoke_result_t<Body&>;
};
}  // namespace detail

class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner() {
    for (Task& t : tasks_) t.thread.request_stop();
  }

  template <typename Body>
  Receiver<typename detail::TaskResult<Body>::type> run(std::string_view name, Body body,
                                                        std::function<void()> wake = {}) {
    using Result = typename detail::TaskResult<Body>::type;
    reap();
    auto [tx, rx] = make_channel<Result>(1);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto thread = start_thread(name, [tx = std::move(tx), done, wake = std::move(wake),
                                      body = std::move(body)](std::stop_token stop) mutable {
      struct MarkDone {
        std::atomic<bool>& done;
        ~MarkDone() { done.store(true); }
      } mark{*done};
      // Ends in this order, a throw too: the channel (sent or closed), then the wake.
      struct Wake {
        std::function<void()>& wake;
        ~Wake() {
          if (wake) wake();
        }
      } woken{wake};
      Sender<Result> out = std::move(tx);
      if constexpr (std::is_invocable_v<Body&, std::stop_token>) {
        (void)out.send(body(std::move(stop)));
      } else {
        (void)out.send(body());
      }
    });
    if (thread) {
      tasks_.push_back(Task{std::move(done), std::move(*thread)});
    } else {
      log::warn("task {} did not start: {}", name, thread.error().to_string());
    }
    return std::move(rx);
  }

  // Waits for every task started so far; for tests, never the UI thread.
  void join_all() {
    for (Task& t : tasks_) t.thread.join();
    tasks_.clear();
  }

  // Tasks started and not yet joined.
  [[nodiscard]] std::size_t running() const { return tasks_.size(); }

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  void reap() {
    tasks_.remove_if([](const Task& t) { return t.done->load(); });
  }

  std::list<Task> tasks_;
};

}  // namespace cw
