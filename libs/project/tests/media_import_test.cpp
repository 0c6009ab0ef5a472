// Imported media files: kinds by extension, content-hash names, streamed
// copies through a temporary file.
#include "cw/project/media_import.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "cw/core/records.hpp"
#include "cw/core/sha256.hpp"
#include "folder_names.hpp"
#include "store_test_support.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::names_in;
using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

// Only the part after the last dot counts, in any letter case. A leading dot alone starts a name,
// not an extension, so ".png" has no kind, while "..png" has the stem "." and is an image. Nullopt
// means the file cannot be imported.
TEST(MediaImport, KindFromExtension) {
  struct Case {
    const char* path;
    std::optional<MediaKind> kind;
  };
  for (const Case& c : std::vector<Case>{
           {"Intro.PNG", MediaKind::Image},
           {"/a/clip.MKV", MediaKind::Video},
           {"voice.flac", MediaKind::Audio},
           {"x.JpEg", MediaKind::Image},
           {"a.b.webm", MediaKind::Video},
           {"..png", MediaKind::Image},
           {"notes.txt", std::nullopt},
           {"archive.tar.gz", std::nullopt},
           {".png", std::nullopt},
           {"name.", std::nullopt},
           {"noext", std::nullopt},
           {"/a/..", std::nullopt},
           {"dir/", std::nullopt},
           {"a.p\xffng", std::nullopt},
           {"", std::nullopt},
       })
    EXPECT_EQ(media_kind_for_path(c.path), c.kind) << c.path;
}

TEST(MediaImport, ContentHashNameAndItem) {
  TempFolder tmp;
  fs::path package = tmp / "p.clipwright";
  write_bytes(tmp / "in" / "Intro.png", "abc");
  // The kind comes from the extension alone, so three bytes of text pass as an image. The SHA-256
  // of "abc" starts with ba7816bf; these eight digits form the id after "m_" and the prefix of the
  // stored name.
  auto item = import_media_file(package, tmp / "in" / "Intro.png", std::nullopt, false);
  ASSERT_TRUE(item) << to_string(item.error());
  EXPECT_EQ(item->id, "m_ba7816bf");
  EXPECT_EQ(item->path, "media/ba7816bf-Intro.png");
  EXPECT_EQ(read_bytes(package / "media" / "ba7816bf-Intro.png"), "abc");
  // No durationMs key without a duration; never alpha; origin "import".
  EXPECT_EQ(
      json::to_compact(json::serialize(*item)),
      R"({"id":"m_ba7816bf","path":"media/ba7816bf-Intro.png","kind":"image","hasAudio":false,"alpha":false,"origin":"import"})");
  // The exact listing also shows that the temporary file of the copy is gone.
  EXPECT_EQ(names_in(package / "media"), (std::vector<std::string>{"ba7816bf-Intro.png"}));

  // The same bytes under another name share the id, but the name is part of the stored path, so a
  // second file appears.
  write_bytes(tmp / "in" / "clip.mp4", "abc");
  auto video = import_media_file(package, tmp / "in" / "clip.mp4", 1234.5, true);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->id, "m_ba7816bf");  // same content, same id
  EXPECT_EQ(video->path, "media/ba7816bf-clip.mp4");
  EXPECT_EQ(video->kind, MediaKind::Video);
  EXPECT_EQ(video->duration_ms, 1234.5);
  EXPECT_TRUE(video->has_audio);
  EXPECT_EQ(names_in(package / "media"),
            (std::vector<std::string>{"ba7816bf-Intro.png", "ba7816bf-clip.mp4"}));

  // A name that is not UTF-8 is stored as "media".
  write_bytes(tmp / "in" / "\xff.png", "abc");
  // The kind is still found from ".png", but the replacement name covers the whole file name, so
  // the stored name has no extension.
  auto odd = import_media_file(package, tmp / "in" / "\xff.png", std::nullopt, false);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->path, "media/ba7816bf-media");
}

TEST(MediaImport, SecondImportWritesNothing) {
  TempFolder tmp;
  write_bytes(tmp / "a.gif", "GIF89a...");
  auto first = import_media_file(tmp.path(), tmp / "a.gif", std::nullopt, false);
  ASSERT_TRUE(first);
  fs::path stored = tmp.path() / first->path;
  // Mark the stored file: an old time stamp, so a rewrite would show.
  const timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stored.c_str(), old_times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(stored.c_str(), &before), 0);

  auto second = import_media_file(tmp.path(), tmp / "a.gif", std::nullopt, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  struct stat after {};
  ASSERT_EQ(::stat(stored.c_str(), &after), 0);
  // The two checks catch different rewrites: a new file renamed into place would change the inode,
  // and writing into the old file would change its time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000);
  EXPECT_EQ(names_in(tmp / "media").size(), 1u);  // no temporary file left
}

TEST(MediaImport, Failures) {
  TempFolder tmp;
  write_bytes(tmp / "notes.txt", "abc");
  // "missing.txt" does not exist and still gives EINVAL, not ENOENT, because the extension is
  // checked before the file is opened.
  for (const char* name : {"notes.txt", "missing.txt", ".png", "name."}) {
    auto r = import_media_file(tmp / "p", tmp / name, std::nullopt, false);
    ASSERT_FALSE(r) << name;
    const auto* io = r.error().get_if<ProjectError::Io>();
    ASSERT_TRUE(io) << name;
    EXPECT_EQ(io->source.message, "not an image, video or audio file: " + (tmp / name).string());
    EXPECT_EQ(io->source.error.errno_value(), EINVAL);
  }
  EXPECT_FALSE(fs::exists(tmp / "p"));  // checked before anything is opened or made

  auto missing = import_media_file(tmp / "p", tmp / "missing.png", std::nullopt, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io_error(tmp / "missing.png", ENOENT));

  // A folder at the stored name is not taken for the file.
  write_bytes(tmp / "x.png", "abc");
  // The folder has exactly the name that "abc" and "x.png" lead to, so a mere test that the path
  // exists would wrongly report the file as already imported.
  fs::create_directories(tmp / "p" / "media" / "ba7816bf-x.png" / "inner");
  auto blocked = import_media_file(tmp / "p", tmp / "x.png", std::nullopt, false);
  ASSERT_FALSE(blocked);
  const auto* io = blocked.error().get_if<ProjectError::Io>();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->path, tmp / "p" / "media" / "ba7816bf-x.png");
  EXPECT_EQ(names_in(tmp / "p" / "media"), (std::vector<std::string>{"ba7816bf-x.png"}));
}

// A copy that fails part way (here: the file size limit) leaves no file
// under a media name and no temporary file.
TEST(MediaImport, InterruptedCopyLeavesNoTruncatedFile) {
  TempFolder tmp;
  // The file is 3 MiB and the limit below 1 MiB, so the copy fails after part of it has been
  // written.
  std::string bytes(3 << 20, '\0');
  std::mt19937 rng(7);
  // Setting the lowest bit leaves no zero byte, so no stretch of the file can be stored as a hole.
  // The fixed seed gives the same bytes on each run.
  for (char& b : bytes) b = static_cast<char>(rng() | 1);
  write_bytes(tmp / "big.mov", bytes);

  // By default SIGXFSZ ends the process. With the signal ignored, the write fails with EFBIG and
  // the import can report it.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered; without privileges a lowered hard limit could not be raised
  // again.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after limit and handler are restored, since a failing ASSERT_ here
  // would leave both changed for the following tests.
  auto r = import_media_file(tmp / "p", tmp / "big.mov", std::nullopt, false);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<ProjectError::Io>());
  EXPECT_EQ(r.error().get_if<ProjectError::Io>()->source.error.errno_value(), EFBIG);
  // The media folder made for the copy may stay, but it must be empty.
  EXPECT_TRUE(fs::is_directory(tmp / "p" / "media"));
  EXPECT_EQ(names_in(tmp / "p" / "media"), std::vector<std::string>{});
}

// Linux gives ru_maxrss in KiB. It is the highest value so far and never falls, so a difference
// shows only growth beyond the earlier peak.
long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A 2 GiB file (sparse, so the test costs no disk) imports with flat memory;
// its digest is the one `sha256sum` gives for the same bytes.
TEST(MediaImport, LargeFileStreamsWithFlatMemory) {
  TempFolder tmp;
  fs::path big = tmp / "screen.mp4";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // 2^31 bytes is one more than a signed 32-bit integer can hold. Only the first and last four
    // bytes are written; the hole between them reads as zeros.
    constexpr off_t size = off_t{1} << 31;
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail", 4, size - 4), 4);
    ::close(fd);
  }
  long before = peak_rss_kib();
  auto item = import_media_file(tmp / "p", big, 60000.0, true);
  long after = peak_rss_kib();
  ASSERT_TRUE(item) << to_string(item.error());
  EXPECT_EQ(item->id, "m_b36fa7e6");  // b36fa7e6416d19b9... by sha256sum
  fs::path stored = tmp / "p" / "media" / "b36fa7e6-screen.mp4";
  ASSERT_EQ(fs::file_size(stored), std::uintmax_t{1} << 31);
  int fd = ::open(stored.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The middle starts as ones, so the zeros expected below must come from the file and not from
  // the initial value.
  char head[4] = {}, middle[4] = {1, 1, 1, 1}, tail[4] = {};
  EXPECT_EQ(::pread(fd, head, 4, 0), 4);
  EXPECT_EQ(::pread(fd, middle, 4, off_t{1} << 30), 4);
  EXPECT_EQ(::pread(fd, tail, 4, (off_t{1} << 31) - 4), 4);
  ::close(fd);
  EXPECT_EQ(std::string(head, 4), "head");
  EXPECT_EQ(std::string(middle, 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(tail, 4), "tail");
  // The allowance is 64 MiB against a file of 2048 MiB, so holding the file in memory would go far
  // beyond it.
  EXPECT_LT(after - before, 64 * 1024) << "peak memory grew by " << (after - before) << " KiB";
}

}  // namespace
}  // namespace cw::project
