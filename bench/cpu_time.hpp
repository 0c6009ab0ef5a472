// CPU time spent so far, for benchmarks that count the work of every thread
// (or of waited-for children) rather than the calling thread's alone.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

namespace cw::bench {

// User + system seconds of RUSAGE_SELF, RUSAGE_CHILDREN or RUSAGE_THREAD.
inline double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace cw::bench
