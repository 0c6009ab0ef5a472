// A panel's job held in a slot: a new job takes the slot, and the one it
// replaces is asked to stop and kept in a RetiredJobs until the panel's
// state goes and joins them all, so the UI thread never waits for one.
// UI thread.
#pragma once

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

// The fraction a panel shows of a job's count: −1 while the total is not
// known (or no job runs).
template <typename Msg>
float shown_fraction(const std::optional<Job<Msg>>& job) {
  const std::optional<double> f = job ? job->progress().fraction() : std::nullopt;
  return f ? static_cast<float>(*f) : -1.0f;
}

}  // namespace cw::studio
