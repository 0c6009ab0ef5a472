// Files for tests: a temporary folder of the test's own and the fixtures of
// the library's tests/data (CW_TEST_DATA, set for every test program).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace cw::testing {

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cw-test-XXXXXX").string();
    // A test without its folder cannot go on.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A small memory file system mounted at `at` (made first) for tests of a
// full disk, unmounted when the object goes. mounted() is false where this
// process may not mount (not root): such tests skip.
class SmallTmpfs {
 public:
  SmallTmpfs(std::filesystem::path at, std::string_view size) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    std::string options = "size=" + std::string(size);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

#ifdef CW_TEST_DATA
// The whole fixture file `name` of tests/data; a file that cannot be read
// fails the test.
inline std::string read_data(const std::string& name) {
  std::ifstream in(std::string(CW_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
#endif

}  // namespace cw::testing
