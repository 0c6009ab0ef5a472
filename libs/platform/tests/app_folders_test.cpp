/*
 * Checks where the application's folders lie and when the temporary recordings folder is refused.
 * The environment variables are redirected for the length of a test. The second test puts a
 * private folder, an open one, a link and a plain file at the same path in turn.
 */
#include "cw/platform/app_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

TEST(AppFolders, RecordingsAndVoiceFoldersSitUnderTheXdgFolders) {
  ScopedEnv data("XDG_DATA_HOME", "/d"), cache("XDG_CACHE_HOME", "/c");
  auto first = recordings_folder();
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, fs::path("/d/Clipwright/Recordings"));
  EXPECT_EQ(recordings_folder(), first);
  EXPECT_EQ(my_voice_folder(), fs::path("/c/Clipwright/my-voice-recordings"));
  // Asking for the path must not create the folder.
  EXPECT_FALSE(fs::exists("/d/Clipwright"));
}

TEST(AppFolders, TemporaryFallbackIsPrivateAndRefusesWhatOthersCouldPlant) {
  TempFolder tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const fs::path want = tmp / ("clipwright-recordings-" + std::to_string(::getuid()));

  auto made = temporary_recordings_folder();
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(*made, want);
  // lstat looks at the entry itself, so a link in its place would not pass as a folder.
  struct stat st {};
  ASSERT_EQ(::lstat(want.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(temporary_recordings_folder()) << "an existing private folder is reused";

  // Open to others: someone else may have put files there.
  ::chmod(want.c_str(), 0777);
  auto open = temporary_recordings_folder();
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().to_string().find("open to other users"), std::string::npos);

  // fs::remove deletes only an empty folder, so this also relies on nothing having been written
  // into it.
  fs::remove(want);
  fs::create_directory(tmp / "elsewhere");
  // The target is a real folder, so the refusal must come from the link itself.
  fs::create_directory_symlink(tmp / "elsewhere", want);
  auto link = temporary_recordings_folder();
  ASSERT_FALSE(link);
  EXPECT_NE(link.error().to_string().find("is a link"), std::string::npos);

  // Removes the link and leaves "elsewhere" in place.
  fs::remove(want);
  { std::ofstream(want) << "x"; }
  auto file = temporary_recordings_folder();
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().to_string().find("is not a folder"), std::string::npos);
}

}  // namespace
}  // namespace cw::platform
