// A panel's job held in a slot: a new job takes the slot, and the one it
// replaces is asked to stop and kept in a RetiredJobs until the panel's
// state goes and joins them all, so the UI thread never waits for one.
// UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/job.hpp"
#include "cw/core/progress.hpp"

namespace cw::studio {

// Jobs that were replaced while they ran; each is joined as the list goes.
class RetiredJobs {
 public:
  template <typename Msg>
  void keep(Job<Msg> job) {
    job.stop();
    jobs_.push_back(std::make_unique<Held<Msg>>(std::move(job)));
  }
  template <typename Msg>
  void keep(std::optional<Job<Msg>>& slot) {
    if (slot) keep(std::move(*slot));
    slot.reset();
  }
  // Asks them all at once, so that the joins do not wait one after another.
  void stop_all() {
    for (auto& held : jobs_) held->stop();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void stop() = 0;
  };
  template <typename Msg>
  struct Held final : Base {
    explicit Held(Job<Msg> j) : job(std::move(j)) {}
    void stop() override { job.stop(); }
    Job<Msg> job;
  };
  std::vector<std::unique_ptr<Base>> jobs_;
};

// Starts `body(Sender<Msg>, const Progress&)` as the job in `slot`; the job
// it held is retired either way. The error text when no thread could start
// (the slot is empty then).
template <typename Msg, typename Body>
std::optional<std::string> start_in_slot(std::optional<Job<Msg>>& slot, RetiredJobs& retired,
                                         std::string_view name, Body body,
                                         typename Job<Msg>::IsFinal is_final = {}) {
  retired.keep(slot);
  auto started = Job<Msg>::start(name, std::move(body), std::move(is_final));
  if (!started) return started.error().to_string();
  slot = std::move(*started);
  return std::nullopt;
}

// A fetched picture (item id, file); a fetch job's last message has none.
using FetchedFile = std::optional<std::pair<std::string, std::filesystem::path>>;
inline bool is_last_fetch(const FetchedFile& msg) {
  return !msg.has_value();
}

// Asks the window for a frame once a job has sent; none where nothing wakes it.
inline void wake_window(const std::function<void()>& wake) {
  if (wake) wake();
}

// The body of a job that fetches each (id, link) into `folder` with
// `fetch(folder, id, link, progress)` and sends what arrived, then its last
// message, waking the window after each. A failed fetch sends nothing: its
// tile keeps the placeholder.
template <typename Fetch>
auto fetches_body(std::filesystem::path folder, std::vector<std::pair<std::string, std::string>> pairs,
                  Fetch fetch, std::function<void()> wake) {
  return [folder = std::move(folder), pairs = std::move(pairs), fetch = std::move(fetch),
          wake = std::move(wake)](Sender<FetchedFile> tx, const Progress& progress) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& [id, link] : pairs) {
      if (progress.cancelled()) return;
      if (auto file = fetch(folder, id, link, progress)) {
        tx.send(std::pair{id, std::move(*file)});
        wake_window(wake);
      }
    }
    tx.send(std::nullopt);
    wake_window(wake);
  };
}

// The fraction a panel shows of a job's count: −1 while the total is not
// known (or no job runs).
template <typename Msg>
float shown_fraction(const std::optional<Job<Msg>>& job) {
  const std::optional<double> f = job ? job->progress().fraction() : std::nullopt;
  return f ? static_cast<float>(*f) : -1.0f;
}

}  // namespace cw::studio
