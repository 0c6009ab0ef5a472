// What a blocking call learns of the job that runs it: whether to stop, and
// where its progress goes.
//
// A long library call (an append, an import, a download, an ffmpeg job)
// takes a `const Progress&`. A default Progress never stops and reports
// nowhere, for callers with no job around them. A call checks cancelled()
// between its steps (and hands stop_token() to waits that take one) and
// reports done/total in its own unit; fraction() is what a screen shows.
//
// Threads: one Progress may be read and reported from any thread; the stop
// is requested by whoever owns the stop_source (the job's owner).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace cw {

class Progress {
 public:
  using Report = std::function<void(std::uint64_t done, std::uint64_t total)>;

  Progress() = default;
  explicit Progress(std::stop_token stop, Report report = {})
      : stop_(std::move(stop)), report_(std::move(report)), counts_(std::make_shared<Counts>()) {}

  [[nodiscard]] bool cancelled() const { return stop_.stop_requested(); }
  [[nodiscard]] const std::stop_token& stop_token() const { return stop_; }

  // Records done of total (total 0: not known yet) and passes it on.
  void report(std::uint64_t done, std::uint64_t total) const {
    if (counts_) {
      counts_->done.store(done, std::memory_order_relaxed);
      counts_->total.store(total, std::memory_order_relaxed);
    }
    if (report_) report_(done, total);
  }
  // The counts of the last report (0 for a default Progress).
  [[nodiscard]] std::uint64_t done() const {
    return counts_ ? counts_->done.load(std::memory_order_relaxed) : 0;
  }
  [[nodiscard]] std::uint64_t total() const {
    return counts_ ? counts_->total.load(std::memory_order_relaxed) : 0;
  }
  // done ÷ total of the last report, clamped to [0, 1]; none while the total is unknown.
  [[nodiscard]] std::optional<double> fraction() const {
    if (!counts_) return std::nullopt;
    const std::uint64_t total = counts_->total.load(std::memory_order_relaxed);
    if (total == 0) return std::nullopt;
    const std::uint64_t done = counts_->done.load(std::memory_order_relaxed);
    return done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  }

 private:
  struct Counts {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
  };
  std::stop_token stop_{};
  Report report_{};
  std::shared_ptr<Counts> counts_{};
};

}  // namespace cw
