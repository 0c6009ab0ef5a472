// Package import into the projects folder: free names, the streamed copy
// with its progress and cancel, and links that are not followed.
#include "cw/project/packages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/files.hpp"
#include "folder_names.hpp"
#include "store_test_support.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::names_in;
using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

// A job's stop and its progress, as the thread that starts a copy holds them.
struct Job {
  std::stop_source stop;
  Progress progress{stop.get_token()};
};

void make_sparse(const fs::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
  ::close(fd);
}

TEST(PackageImport, UniqueNames) {
  TempFolder tmp;
  fs::path projects = tmp / "Clipwright Projects";
  fs::path source = tmp / "Demo.screenstudio";
  write_bytes(source / "project.json", "{}");
  write_bytes(projects / "Demo.clipwright" / "project.json", "{}");
  EXPECT_EQ(unique_package_name(projects, "Demo"), projects / "Demo 2.clipwright");

  auto second = import_project_package(source, projects);
  ASSERT_TRUE(second) << to_string(second.error());
  EXPECT_EQ(*second, projects / "Demo 2.clipwright");
  auto third = import_project_package(source, projects);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, projects / "Demo 3.clipwright");
  EXPECT_EQ(read_bytes(*third / "project.json"), "{}");

  // A dangling link takes a name too: nothing may be renamed over it.
  fs::create_symlink(tmp / "nowhere", projects / "Demo 4.clipwright");
  EXPECT_EQ(unique_package_name(projects, "Demo"), projects / "Demo 5.clipwright");

  // Names from the source's last component.
  struct Case {
    fs::path source;
    std::string name;
  };
  write_bytes(tmp / "plain" / "project.json", "{}");
  write_bytes(tmp / ".hidden" / "project.json", "{}");
  fs::create_directories(tmp / "plain" / "sub");
  int n = 0;
  for (const Case& c : std::vector<Case>{{tmp / "plain", "plain.clipwright"},
                                         {tmp.path() / "plain" / "", "plain.clipwright"},
                                         {tmp / ".hidden", ".hidden.clipwright"},
                                         {tmp.path() / "plain" / "sub" / "..", "Imported.clipwright"}}) {
    auto made = import_project_package(c.source, tmp / ("named-" + std::to_string(++n)));
    ASSERT_TRUE(made) << c.source;
    EXPECT_EQ(made->filename(), c.name) << c.source;
  }
}

TEST(PackageImport, NotAPackageCreatesNothing) {
  TempFolder tmp;
  fs::create_directories(tmp / "Empty.screenstudio");
  fs::create_directories(tmp / "Dir.screenstudio" / "project.json");  // a folder, not a file
  for (const char* name : {"Empty.screenstudio", "Dir.screenstudio", "Missing.screenstudio"}) {
    auto r = import_project_package(tmp / name, tmp / "projects");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), ProjectError(ProjectError::NotAPackage{tmp / name}));
  }
  EXPECT_FALSE(fs::exists(tmp / "projects"));
}

// The copy of a package with sub-folders, a read-only file, a link to a file
// outside it, a link loop and a named pipe; progress read from another thread.
TEST(PackageImport, CopiesFilesAndFoldersOnly) {
  TempFolder tmp;
  fs::path source = tmp / "Trip.screenstudio";
  write_bytes(source / "project.json", R"({"json":{}})");
  write_bytes(source / "recording" / "metadata.json", "{}");
  make_sparse(source / "recording" / "screen.mp4", off_t{9} << 20);
  write_bytes(source / "notes" / "deep" / "a.txt", "deep");
  write_bytes(source / "locked.txt", "locked");
  fs::permissions(source / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
  write_bytes(tmp / "secret.txt", "outside");
  fs::create_symlink(tmp / "secret.txt", source / "leak.txt");
  fs::create_directory_symlink(source, source / "notes" / "loop");
  ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0644), 0);

  const std::uint64_t expected_total = 11 + 2 + (9u << 20) + 4 + 6;
  EXPECT_EQ(tree_size(source), expected_total);

  fs::path projects = tmp / "projects";
  Job copying;
  std::atomic<bool> done{false};
  ProjectResult<fs::path> result = std::unexpected(ProjectError::Cancelled{});
  std::jthread job([&] {
    result = import_project_package(source, projects, copying.progress);
    done = true;
  });
  std::uint64_t seen = 0;
  bool grew_in_order = true;
  while (!done) {
    std::uint64_t now = copying.progress.done();
    grew_in_order = grew_in_order && now >= seen;
    seen = now;
    std::this_thread::yield();
  }
  job.join();
  EXPECT_TRUE(grew_in_order);
  ASSERT_TRUE(result) << to_string(result.error());
  EXPECT_EQ(copying.progress.total(), expected_total);
  EXPECT_EQ(copying.progress.done(), expected_total);

  const fs::path& copy = *result;
  EXPECT_EQ(copy, projects / "Trip.clipwright");
  EXPECT_EQ(names_in(copy), (std::vector<std::string>{"locked.txt", "notes", "project.json", "recording"}));
  EXPECT_EQ(names_in(copy / "notes"), (std::vector<std::string>{"deep"}));
  EXPECT_EQ(read_bytes(copy / "notes" / "deep" / "a.txt"), "deep");
  EXPECT_EQ(fs::file_size(copy / "recording" / "screen.mp4"), std::uintmax_t{9} << 20);
  EXPECT_EQ(read_bytes(copy / "locked.txt"), "locked");
  EXPECT_EQ(fs::status(copy / "locked.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(names_in(projects), (std::vector<std::string>{"Trip.clipwright"}));
  // The source is as it was.
  EXPECT_TRUE(fs::is_symlink(source / "leak.txt"));
  EXPECT_EQ(names_in(source).size(), 6u);
}

TEST(PackageImport, EmptyPackageCopies) {
  TempFolder tmp;
  write_bytes(tmp / "Solo.screenstudio" / "project.json", "");
  Job copying;
  auto r = import_project_package(tmp / "Solo.screenstudio", tmp / "projects", copying.progress);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, tmp / "projects" / "Solo.clipwright");
  EXPECT_EQ(names_in(*r), (std::vector<std::string>{"project.json"}));
  EXPECT_EQ(copying.progress.total(), 0u);
}

TEST(PackageImport, CancelAfterTheFirstChunkLeavesNothing) {
  TempFolder tmp;
  fs::path source = tmp / "Big.screenstudio";
  write_bytes(source / "project.json", "{}");
  make_sparse(source / "a-big.mp4", off_t{40} << 20);
  write_bytes(source / "z.txt", "z");
  fs::path projects = tmp / "projects";
  write_bytes(projects / "Other.clipwright" / "project.json", "{}");

  std::stop_source stop;
  int chunks = 0;
  // Reports after bytes were copied are chunks; the first report is the total.
  const Progress progress(stop.get_token(), [&](std::uint64_t done, std::uint64_t) {
    if (done > 0 && ++chunks == 1) stop.request_stop();
  });
  auto r = import_project_package(source, projects, progress);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ProjectError::Cancelled>());
  EXPECT_EQ(chunks, 1);  // stopped at the next chunk
  EXPECT_LT(progress.done(), progress.total());
  EXPECT_EQ(names_in(projects), (std::vector<std::string>{"Other.clipwright"}));

  // Stopped before the copy: stops at the first entry.
  Job early;
  early.stop.request_stop();
  auto stopped = import_project_package(source, projects, early.progress);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<ProjectError::Cancelled>());
  EXPECT_EQ(early.progress.done(), 0u);
  EXPECT_EQ(names_in(projects), (std::vector<std::string>{"Other.clipwright"}));
}

TEST(PackageImport, CopyTreeReportsTheFailingPath) {
  TempFolder tmp;
  write_bytes(tmp / "src" / "a.txt", "a");
  write_bytes(tmp / "blocker", "file");  // the target's parent is a file
  auto r = copy_package_tree(tmp / "src", tmp / "blocker" / "dst");
  ASSERT_FALSE(r);
  const auto* io = r.error().get_if<ProjectError::Io>();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->path, tmp / "blocker" / "dst");

  auto missing = copy_package_tree(tmp / "nope", tmp / "dst");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io_error(tmp / "nope", ENOENT));
}

// Makes `levels` nested folders named `name` under `top` through descriptors (the paths
// may be longer than the system takes) with a file in the last; gives nothing.
void nest(const fs::path& top, int levels, const std::string& name) {
  auto folder = Folder::open(top);
  ASSERT_TRUE(folder);
  for (int i = 0; i < levels; ++i) {
    auto next = folder->subfolder(name, true);
    ASSERT_TRUE(next) << i;
    folder = std::move(next);
  }
  ASSERT_TRUE(folder->write_file_atomic("deepest.txt", "deep"));
}

TEST(PackageImport, DeepTreesCopyPastPathLimitsAndTooDeepOnesAreRefusedFirst) {
  TempFolder tmp;
  // 64 levels of 200-byte names: paths of 12 KB, three times what the system takes.
  write_bytes(tmp / "src" / "project.json", "{}");
  fs::create_directories(tmp / "src" / "assets");
  nest(tmp / "src" / "assets", max_package_depth - 1, std::string(200, 'a'));
  auto copied = copy_package_tree(tmp / "src", tmp / "dst");
  ASSERT_TRUE(copied) << copied.error().to_string().substr(0, 300);
  auto folder = Folder::open(tmp / "dst" / "assets");
  ASSERT_TRUE(folder);
  for (std::size_t i = 1; i < max_package_depth; ++i) folder = folder->subfolder(std::string(200, 'a'));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->read_file("deepest.txt").value_or(""), "deep");
  EXPECT_EQ(tree_size(tmp / "src"), 2u + 4u);
  EXPECT_TRUE(remove_tree(tmp / "dst"));

  // One level more (or a few thousand): refused before anything is made.
  for (int levels : {1, 2000}) {
    TempFolder deep;
    write_bytes(deep / "src" / "project.json", "{}");
    nest(deep / "src", static_cast<int>(max_package_depth) + levels, "d");
    auto refused = copy_package_tree(deep / "src", deep / "dst");
    ASSERT_FALSE(refused) << levels;
    EXPECT_EQ(refused.error().to_string(),
              "I/O error at " + (deep / "src").string() + ": its folders nest more than 64 levels deep")
        << levels;
    EXPECT_FALSE(fs::exists(deep / "dst")) << levels;
  }
}

}  // namespace
}  // namespace cw::project
