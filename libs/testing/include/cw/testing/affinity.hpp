// A narrowed CPU mask for tests of thread counts.
#pragma once

#include <sched.h>

namespace cw::testing {

// Narrows the calling thread's CPU mask to the first `count` CPUs it may
// use while it lives (threads started meanwhile inherit the narrowed mask),
// and puts the old mask back. cpus() is how many it kept: fewer when the
// thread had fewer.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(unsigned count) {
    CPU_ZERO(&old_);
    if (sched_getaffinity(0, sizeof old_, &old_) != 0) return;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int cpu = 0; cpu < CPU_SETSIZE && kept_ < count; ++cpu) {
      if (!CPU_ISSET(cpu, &old_)) continue;
      CPU_SET(cpu, &narrow);
      ++kept_;
    }
    if (sched_setaffinity(0, sizeof narrow, &narrow) != 0) kept_ = 0;
  }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;
  ~NarrowedAffinity() {
    if (kept_ > 0) sched_setaffinity(0, sizeof old_, &old_);
  }
  [[nodiscard]] unsigned cpus() const { return kept_; }

 private:
  cpu_set_t old_;
  unsigned kept_ = 0;
};

}  // namespace cw::testing
