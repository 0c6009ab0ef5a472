// Opening web links, files and folders with the desktop's handler
// (xdg-open), always by argument vector and never through a shell: only
// http and https links (and schemes a caller fixes in its code), and
// absolute paths of existing folders or of files that opening cannot run
// (not executable, not a ".desktop" launcher). Text from outside must not
// start a program.
//
// Threads: each link is opened by a child process that a thread of the
// opener ("cw-open-link") waits for; the opener's destructor stops (kills
// any child still running) and joins them.
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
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

// Why `path` may not be opened, or the path to hand to the opener: an
// absolute path of an existing folder or regular file (links followed for
// the checks; the path itself is opened) that is not executable and not a
// ".desktop" file, after the link too.
Result<std::filesystem::path> openable_path(std::string_view path);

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
  // Starts the opener for a web link, a link of one of `schemes` (such as
  // "mailto", without the colon; fixed by the caller, never from outside),
  // or an openable_path(); does not wait for it.
  Result<void> open_target(std::string_view text, std::initializer_list<std::string_view> schemes = {});
  // Waits for every opener started so far (tests).
  void wait_all();

 private:
  struct Job;
  Result<void> start(std::string argument);
  std::filesystem::path program_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace cw::platform
