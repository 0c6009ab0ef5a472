// Opening web links with the desktop's handler (xdg-open), always by
// argument vector and never through a shell, and only for http and https
// links: a link from outside must not start a program or open a local file.
//
// Threads: each link is opened by a child process that a thread of the
// opener ("cw-open-link") waits for; the opener's destructor stops (kills
// any child still running) and joins them.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cw/platform/error.hpp"

namespace cw::platform {

// An absolute http:// or https:// link with a host, without white space or
// control characters.
bool is_web_link(std::string_view url);

// The first executable `name` in the folders of PATH.
Result<std::filesystem::path> find_on_path(std::string_view name);

class LinkOpener {
 public:
  // Opens with xdg-open from PATH, or with `program` (given the link as its one argument).
  LinkOpener();
  explicit LinkOpener(std::filesystem::path program);
  ~LinkOpener();
  LinkOpener(const LinkOpener&) = delete;
  LinkOpener& operator=(const LinkOpener&) = delete;

  // Starts the opener for `url`; does not wait for it.
  Result<void> open(std::string_view url);
  // Waits for every opener started so far (tests).
  void wait_all();

 private:
  struct Job;
  std::filesystem::path program_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace cw::platform
