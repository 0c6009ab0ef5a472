/*
 * Works out how many CPUs the process may use, and names threads and words their errors. The CPU
 * count starts from the scheduler's affinity mask and is then lowered to the tightest cgroup quota
 * found. Quotas are read for the process's own cgroup and its ancestors, in both the v1 and v2
 * layouts. A file that is absent or can't be parsed counts as no quota, so the count still comes
 * out as at least one.
 */
#include "cw/core/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "cw/core/log.hpp"

namespace cw {
namespace {

std::optional<std::string> small_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// Parsing stops at the first character that isn't part of the number, so the newline ending
// "100000\n" does no harm. Text such as "max" gives nullopt.
std::optional<long long> leading_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

std::optional<unsigned> quota_over_period(long long quota, long long period) {
  // A v1 quota of -1 means unlimited, and this test also keeps a zero period out of the division.
  if (quota <= 0 || period <= 0) return std::nullopt;
  // Rounds up, so a partial CPU counts as a whole one: quota 150000 over period 100000 is 249999 /
  // 100000 = 2.
  return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

// The quota set on one cgroup directory, either hierarchy's file.
std::optional<unsigned> quota_in(const std::filesystem::path& dir) {
  // When cpu.max can be read its answer is final, even if it says there is no quota; the v1 files
  // are then not tried.
  if (auto v2 = small_file(dir / "cpu.max")) return cpu_max_cpus(*v2);
  auto quota = small_file(dir / "cpu.cfs_quota_us");
  auto period = small_file(dir / "cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  auto q = leading_number(*quota);
  auto p = leading_number(*period);
  if (!q || !p) return std::nullopt;
  return quota_over_period(*q, *p);
}

// The CPUs the quotas of this process's cgroups allow, from
// /proc/self/cgroup: the v2 line "0::/path" and a v1 line whose
// controllers include "cpu".
std::optional<unsigned> own_cgroup_quota() {
  auto table = small_file("/proc/self/cgroup");
  if (!table) return std::nullopt;
  std::optional<unsigned> best;
  // Keeps the smallest quota seen, because a process is held to the tightest of its limits.
  auto take = [&](std::optional<unsigned> q) {
    if (q && (!best || *q < *best)) best = q;
  };
  std::string_view rest = *table;
  while (!rest.empty()) {
    const auto eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    const auto first = line.find(':');
    // A line reads "id:controllers:path". Only the first two colons split it, so a path may itself
    // contain colons.
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    // An empty controller list marks the v2 line.
    if (controllers.empty()) {
      take(cgroup_quota_cpus("/sys/fs/cgroup", path));
      continue;
    }
    std::string_view list = controllers;
    while (!list.empty()) {
      const auto comma = list.find(',');
      // Compares whole list entries, so "cpuset" or "cpuacct" alone doesn't match.
      if (list.substr(0, comma) == "cpu") {
        // The v1 controller may be mounted under either name; a directory that doesn't exist
        // simply adds no quota.
        take(cgroup_quota_cpus("/sys/fs/cgroup/cpu", path));
        take(cgroup_quota_cpus("/sys/fs/cgroup/cpu,cpuacct", path));
        break;
      }
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  return best;
}

}  // namespace

std::optional<unsigned> cpu_max_cpus(std::string_view cpu_max) {
  const auto space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto quota = leading_number(cpu_max.substr(0, space));
  auto period = leading_number(cpu_max.substr(space + 1));
  if (!quota || !period) return std::nullopt;  // "max": no quota
  return quota_over_period(*quota, *period);
}

// Collects root and every directory down to the cgroup, then takes the smallest quota among them,
// since a parent's limit also binds its children. For "/a/b" it checks root, root/a and root/a/b.
std::optional<unsigned> cgroup_quota_cpus(const std::filesystem::path& root, std::string_view relative) {
  std::filesystem::path dir = root;
  std::vector<std::filesystem::path> chain{dir};
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Dropping ".." rather than following it keeps each directory at or below root.
    if (part.empty() || part == "." || part == "..") continue;
    dir /= std::string(part);
    chain.push_back(dir);
  }
  std::optional<unsigned> best;
  for (const auto& d : chain) {
    auto q = quota_in(d);
    if (q && (!best || *q < *best)) best = q;
  }
  return best;
}

unsigned usable_cpus() {
  unsigned cpus = 0;
  // A mask sized for more CPUs than the fixed cpu_set_t holds, as large
  // machines have.
  for (std::size_t count = CPU_SETSIZE; count <= 1u << 16 && cpus == 0; count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) break;
    // The byte size comes from CPU_ALLOC_SIZE because the kernel call and CPU_COUNT_S must agree
    // on the length of the allocated mask.
    const std::size_t bytes = CPU_ALLOC_SIZE(count);
    if (sched_getaffinity(0, bytes, set) == 0) {
      cpus = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
    } else if (errno != EINVAL) {
      CPU_FREE(set);
      break;
    }
    CPU_FREE(set);
  }
  // hardware_concurrency may itself return 0 when it can't tell, which the next two lines allow
  // for.
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  if (auto quota = own_cgroup_quota()) cpus = cpus == 0 ? *quota : std::min(cpus, *quota);
  return std::max(1u, cpus);
}

std::string thread_name(std::string_view name) {
  std::string full = name.starts_with("cw-") ? std::string(name) : "cw-" + std::string(name);
  constexpr std::size_t limit = 15;  // Linux's thread names hold 15 bytes
  if (full.size() <= limit) return full;
  // full[cut] is the first byte to be dropped. If a two-byte character fills positions 14 and 15,
  // full[15] is a continuation byte, so cut moves to 14 and the whole character goes.
  std::size_t cut = limit;
  // Back off over continuation bytes so the name ends on a whole character.
  while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80) --cut;
  full.resize(cut);
  return full;
}

void name_this_thread(std::string_view name) {
  // pthread_setname_np refuses a longer name outright instead of shortening it, hence the trip
  // through thread_name.
  pthread_setname_np(pthread_self(), thread_name(name).c_str());
}

// Must be called while an exception is being handled: a bare throw with none active ends the
// program through std::terminate.
std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void log_escaped(std::string_view thread, std::string_view what) {
  log::error("thread {} ended on an unexpected error: {}", thread, what);
}

}  // namespace cw
