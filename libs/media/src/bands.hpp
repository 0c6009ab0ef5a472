// One picture converted in horizontal bands at once: band 0 on the caller's
// thread, the others on threads the pool owns ("<prefix><band>"). Shared by
// the frame reader's and the video writer's 4:2:0 conversions.
//
// run() may be called from one thread at a time; the job's inputs the caller
// sets before run() are seen by every band (run takes the pool's lock before
// waking them). The threads stop and join when the pool goes.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cw/core/threads.hpp"

namespace cw::media {

class BandPool {
 public:
  // Bands for a picture of `height` rows: small pictures convert faster than threads wake.
  static std::size_t bands_for(std::uint32_t height) {
    const unsigned cores = usable_cpus();
    return height >= 256 ? std::min<std::size_t>(4, cores) : 1;
  }

  BandPool(std::size_t bands, std::function<void(std::size_t)> convert, const std::string& name_prefix)
      : bands_(bands), convert_(std::move(convert)) {
    for (std::size_t b = 1; b < bands_; ++b) {
      workers_.emplace_back([this, b](std::stop_token stop) { work(stop, b); });
      pthread_setname_np(workers_.back().native_handle(), (name_prefix + std::to_string(b)).c_str());
    }
  }
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;
  ~BandPool() {
    for (auto& w : workers_) w.request_stop();
    workers_.clear();  // joins
  }

  [[nodiscard]] std::size_t bands() const { return bands_; }

  // Converts every band; returns when all are done.
  void run() {
    {
      std::lock_guard lock(mutex_);
      pending_ = bands_ - 1;
      ++generation_;
    }
    ready_.notify_all();
    convert_(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  void work(std::stop_token stop, std::size_t band) {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [&] { return generation_ != seen; })) return;
        seen = generation_;
      }
      convert_(band);
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::size_t bands_;
  std::function<void(std::size_t)> convert_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  std::size_t pending_ = 0;
  // Last, so that they stop before anything they use goes.
  std::vector<std::jthread> workers_;
};

}  // namespace cw::media
