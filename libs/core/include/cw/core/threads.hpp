// Starting the program's own threads: every one is named and owned.
//
// `start_thread` runs a body on a `std::jthread` named "cw-<name>" (cut to
// Linux's 15 bytes), so a thread list in gdb or top says whose each thread is.
// An exception that escapes the body is not swallowed: it is handed, as text,
// to the `on_escape` the caller gives (which reports it as the job's error),
// or logged when none is given. The body may take a `std::stop_token`; the
// jthread asks it to stop and joins it when destroyed.
//
// Threads: any thread may start threads; `on_escape` runs on the new thread.
#pragma once

#include <concepts>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "cw/core/sys_error.hpp"

namespace cw {

// The thread name `start_thread` gives: "cw-" ahead of `name` unless it
// already starts so, cut to 15 bytes on a character boundary.
std::string thread_name(std::string_view name);
// Names the calling thread with thread_name(name).
void name_this_thread(std::string_view name);
// The text of the exception being handled ("unknown error" for a non-standard one).
std::string current_exception_text();
// Logs an exception that escaped a thread's body at error level.
void log_escaped(std::string_view thread, std::string_view what);

// The CPUs this process may run on at once: those in its affinity mask
// (sched_getaffinity), cut to its cgroup's CPU quota where one is set
// (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us, rounded up, the tightest of
// its cgroup and their parents); at least 1. Every thread count the
// program picks starts from it, not from the machine's core count: under a
// narrowed mask more threads than CPUs only wait for each other. Read
// afresh on each call, as the mask may change while the program runs.
unsigned usable_cpus();
// The CPUs a cgroup v2 cpu.max text ("<quota> <period>") allows, rounded
// up; nullopt for "max" (no quota) or a text that is not one.
std::optional<unsigned> cpu_max_cpus(std::string_view cpu_max);
// The tightest quota on the cgroup at `relative` (as /proc/self/cgroup
// names it, "/a/b") and its parents, in the hierarchy mounted at `root`:
// cpu.max there (v2), else cpu.cfs_quota_us over cpu.cfs_period_us (v1).
std::optional<unsigned> cgroup_quota_cpus(const std::filesystem::path& root, std::string_view relative);

using EscapeHandler = std::function<void(std::string what)>;

// Starts `body` (callable as body(std::stop_token) or body()) on a thread
// named thread_name(name). A failure to start is a SysError "start thread".
template <typename Body>
std::expected<std::jthread, SysError> start_thread(std::string_view name, Body&& body,
                                                   EscapeHandler on_escape = {}) {
  std::string full = thread_name(name);
  try {
    return std::jthread([full, body = std::forward<Body>(body),
                         on_escape = std::move(on_escape)](std::stop_token stop) mutable {
      name_this_thread(full);
      try {
        if constexpr (std::is_invocable_v<Body&, std::stop_token>) {
          body(std::move(stop));
        } else {
          body();
        }
      } catch (...) {
        std::string what = current_exception_text();
        if (on_escape) {
          on_escape(std::move(what));
        } else {
          log_escaped(full, what);
        }
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(SysError{"start thread", e.code(), {}});
  }
}

}  // namespace cw
