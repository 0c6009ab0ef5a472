/*
 * Runs the file helpers against real temporary folders and checks both the reported result and
 * what is left on disk. The tests that touch the disk set up files, links and pipes with plain
 * system calls, call one helper, then list or read the folder again. Most of the checks come down
 * to this: a link is replaced or refused where it must not be followed, an error names its step
 * and path, and no temporary entry stays behind. The trace recorder outlives the call that sets
 * it, so a test that installs one clears it before its own locals end.
 */
#include "cw/core/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "cw/core/file_trace.hpp"
#include "cw/testing/files.hpp"

namespace cw {
namespace {
namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends and a
  // read right after it sees all the bytes.
  std::ofstream(p, std::ios::binary) << bytes;
}

// A failed read comes back as its error text in angle brackets, so a comparison with the expected
// bytes fails and shows the reason.
std::string get(const fs::path& p) {
  auto r = read_file(p);
  return r ? *r : "<" + r.error().to_string() + ">";
}

TEST(Files, AtomicWriteReplacesWithoutFollowingOrKeepingTemporaries) {
  testing::TempFolder dir;
  put(dir / "outside", "outside");
  // The link sits at the very name to be written. A write that opened this name would pass through
  // and change `outside`.
  fs::create_symlink(dir / "outside", dir / "target");
  ASSERT_TRUE(write_file_atomic(dir / "target", "new"));
  // The link itself was replaced; what it named is untouched.
  EXPECT_EQ(entry_kind(dir / "target", Links::NoFollow), EntryKind::File);
  EXPECT_EQ(get(dir / "outside"), "outside");
  EXPECT_EQ(get(dir / "target"), "new");

  ::chmod((dir / "target").c_str(), 0600);
  // The mode was narrowed just before, so this write over an existing file shows that the
  // replacement ends up at 0600 too.
  ASSERT_TRUE(write_file_atomic(dir / "target", "newer"));
  struct stat st {};
  ::stat((dir / "target").c_str(), &st);
  // The mask drops the file type bits that stat also puts into st_mode and keeps the nine
  // permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto entries = list_folder(dir.path(), Links::NoFollow);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);  // outside, target: no temporary left

  // The folder is missing, not just the file. The write fails while opening the folder, so the
  // error names `no-folder` and not `f`.
  auto missing = write_file_atomic(dir / "no-folder" / "f", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().errno_value(), ENOENT);
  EXPECT_EQ(missing.error().to_string(),
            "open " + (dir / "no-folder").string() + ": No such file or directory");
}

TEST(Files, ReadsRefuseLinksPipesAndFoldersAsAsked) {
  testing::TempFolder dir;
  put(dir / "file", "bytes");
  fs::create_symlink(dir / "file", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "sub");

  // Without a Links argument the read goes through the link; the explicit NoFollow below is what
  // refuses it.
  EXPECT_EQ(get(dir / "link"), "bytes");
  auto link = read_file(dir / "link", Links::NoFollow);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code, make_error_code(FileErrc::symbolic_link));
  auto fifo = read_file(dir / "fifo", Links::Follow);  // must not wait for a writer
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().to_string(), "open " + (dir / "fifo").string() + ": not a regular file");
  EXPECT_EQ(read_file(dir / "sub").error().errno_value(), EISDIR);

  // One row asks for the kind of a name both ways. Only for `link` do the answers differ, and a
  // missing name is the answer None rather than an error.
  struct Case {
    const char* name;
    EntryKind follow, no_follow;
  } cases[] = {{"file", EntryKind::File, EntryKind::File},
               {"link", EntryKind::File, EntryKind::Link},
               {"fifo", EntryKind::Other, EntryKind::Other},
               {"sub", EntryKind::Folder, EntryKind::Folder},
               {"none", EntryKind::None, EntryKind::None}};
  for (const auto& c : cases) {
    EXPECT_EQ(entry_kind(dir / c.name, Links::Follow), c.follow) << c.name;
    EXPECT_EQ(entry_kind(dir / c.name, Links::NoFollow), c.no_follow) << c.name;
  }
  // A link to itself cannot be resolved. When followed it counts as None, like a missing name, and
  // a read of it fails.
  fs::create_symlink(dir / "loop", dir / "loop");
  EXPECT_EQ(entry_kind(dir / "loop", Links::Follow), EntryKind::None);
  EXPECT_FALSE(read_file(dir / "loop"));
}

TEST(Files, FolderNeverLeavesItself) {
  testing::TempFolder dir;
  fs::create_directory(dir / "pkg");
  fs::create_directory(dir / "elsewhere");
  // `data` lies inside `pkg` but leads to its sibling, so following it would hand out a folder
  // outside the one that was opened.
  fs::create_directory_symlink(dir / "elsewhere", dir / "pkg" / "data");
  auto pkg = Folder::open(dir / "pkg");
  ASSERT_TRUE(pkg);
  // The `true` lets a missing folder be made. A link at the name is neither taken as the existing
  // folder nor replaced by a new one.
  auto data = pkg->subfolder("data", true);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().code, make_error_code(FileErrc::symbolic_link));
  EXPECT_FALSE(pkg->write_file_atomic("../escape", "x"));
  EXPECT_FALSE(pkg->read_file(".."));
  EXPECT_FALSE(fs::exists(dir / "escape"));
  // The default refuses a link at the last part, and Follow accepts it. `pkg` does not have a
  // package's name here; below a `.clipwright` folder the next test expects Follow to be refused
  // as well.
  auto linked = Folder::open(dir / "pkg" / "data");
  ASSERT_FALSE(linked);
  EXPECT_TRUE(Folder::open(dir / "pkg" / "data", Links::Follow));
}

// Whatever a package's folders are made of, a write by path into one lands
// in the package or nowhere; the way to the package may run through links.
TEST(Files, WritesBelowAPackageFollowNoLink) {
  testing::TempFolder dir;
  const fs::path outside = dir / "outside";
  const fs::path pkg = dir / "real" / "Demo.clipwright";
  fs::create_directories(outside);
  fs::create_directories(pkg / "media");
  fs::create_directories(pkg / "voiceovers");
  fs::create_directory_symlink(outside, pkg / "assets");
  fs::create_directory_symlink(pkg / "media", pkg / "music");  // even one that stays inside
  // This link is one level deeper, so a check of just the first folder below the package would
  // miss it.
  fs::create_directory_symlink(outside, pkg / "voiceovers" / "takes");
  fs::create_directory_symlink(dir / "real", dir / "projects");  // the projects folder moved
  fs::create_directory_symlink(pkg, dir / "shortcut");           // a link to the package
  fs::create_directories(dir / "Old.clipwright.bak");            // no package
  fs::create_directory_symlink(outside, dir / "Old.clipwright.bak" / "assets");
  put(dir / "source", "bytes");

  // Take `projects/Demo.clipwright/assets`: `projects` is a link above the package and is passed,
  // `assets` is a link below it and is refused. `shortcut` has no package ending itself, but it
  // leads to a package, so `shortcut/assets` is refused too. `Old.clipwright.bak` does not end in
  // the package's extension, so its link is followed.
  struct Case {
    fs::path folder;
    fs::path link;  // the link named by the refusal; empty: the write lands in `lands`
    fs::path lands;
  } cases[] = {
      {pkg / "assets", pkg / "assets", {}},
      {pkg / "music", pkg / "music", {}},
      {pkg / "voiceovers" / "takes", pkg / "voiceovers" / "takes", {}},
      {dir / "projects" / "Demo.clipwright" / "assets", dir / "projects" / "Demo.clipwright" / "assets", {}},
      {dir / "shortcut" / "assets", dir / "shortcut" / "assets", {}},
      {dir / "projects" / "Demo.clipwright" / "media", {}, pkg / "media"},
      {dir / "shortcut" / "voiceovers", {}, pkg / "voiceovers"},
      {dir / "Old.clipwright.bak" / "assets", {}, outside},
  };
  for (const auto& c : cases) {
    // Writing, copying and opening must agree on the rule. The open asks for Follow, so a refusal
    // comes from the package and not from the caller's choice.
    const auto written = write_file_atomic(c.folder / "written", "x");
    const auto copied = copy_file_atomic(dir / "source", c.folder / "copied", Links::NoFollow);
    const auto opened = Folder::open(c.folder, Links::Follow);
    if (c.link.empty()) {
      EXPECT_TRUE(written && copied && opened) << c.folder;
      EXPECT_EQ(get(c.lands / "written"), "x") << c.folder;
      EXPECT_EQ(get(c.lands / "copied"), "bytes") << c.folder;
      // Both files are removed because `outside` and `pkg/media` are landing places of accepted
      // rows and must be empty again for the checks after the loop.
      fs::remove(c.lands / "written");
      fs::remove(c.lands / "copied");
      continue;
    }
    ASSERT_FALSE(written) << c.folder;
    // The error gives the link as the caller wrote it, such as `shortcut/assets`, and not the
    // place it resolves to.
    EXPECT_EQ(written.error().to_string(), "open " + c.link.string() + ": is a symbolic link");
    ASSERT_FALSE(copied) << c.folder;
    EXPECT_EQ(copied.error().code, make_error_code(FileErrc::symbolic_link)) << c.folder;
    ASSERT_FALSE(opened) << c.folder;
    EXPECT_EQ(opened.error().path, c.link);
  }
  // ".." below a package leaves it: refused, not walked.
  const auto up = write_file_atomic(pkg / "media" / ".." / ".." / "escape", "x");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().code, make_error_code(FileErrc::outside_folder));
  // Two steps up from `media` is `real`, so this is where the file would have landed.
  EXPECT_FALSE(fs::exists(dir / "real" / "escape"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_empty(pkg / "media"));
  // A failure that is no link still names the path asked for.
  const auto missing = write_file_atomic(pkg / "gone" / "deeper" / "f", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "open " + (pkg / "gone" / "deeper").string() + ": No such file or directory");
}

// The package a folder is or lies in, as written or where its links lead.
TEST(Files, CopyAndWalk) {
  testing::TempFolder dir;
  fs::create_directories(dir / "tree" / "a" / "b");
  // That is 5,242,880 zero bytes and three more. Zeros would cut short a copy that treats the
  // content as text, and the short tail would be lost by one that drops a last partial block.
  put(dir / "tree" / "a" / "b" / "f", std::string(5u << 20, '\0') + "end");
  // The link leads back to the folder that holds the tree, so a walk that entered it would not
  // end.
  fs::create_directory_symlink(dir.path(), dir / "tree" / "up");
  std::vector<std::string> seen;
  ASSERT_TRUE(walk_folder(dir / "tree", [&](const fs::path& rel, EntryKind kind) {
    seen.push_back(rel.string() + (kind == EntryKind::Link ? "@" : ""));
    return true;
  }));
  // The list also fixes the order: a folder comes before what it holds, and names are relative to
  // the tree. The link is reported once and not entered.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/b", "a/b/f", "up@"}));

  ASSERT_TRUE(copy_file_atomic(dir / "tree" / "a" / "b" / "f", dir / "copy", Links::NoFollow));
  EXPECT_EQ(get(dir / "copy"), std::string(5u << 20, '\0') + "end");
  auto link = copy_file_atomic(dir / "tree" / "up", dir / "copy2", Links::NoFollow);
  EXPECT_FALSE(link);
  EXPECT_FALSE(fs::exists(dir / "copy2"));

  // This hook asks for a stop from the first time it is consulted, so the copy must end with
  // ECANCELED.
  struct Stop : CopyHooks {
    bool stop_requested() override { return true; }
  } stop;
  auto stopped = copy_file_atomic(dir / "copy", dir / "copy3", Links::NoFollow, &stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().errno_value(), ECANCELED);
  // `tree/up` still points at the test folder. A removal that followed it would delete `copy` and
  // the folder itself, which the next two checks would notice.
  ASSERT_TRUE(remove_tree(dir / "tree"));
  EXPECT_TRUE(fs::exists(dir.path()));
  // One entry means that neither the refused copy nor the stopped one left a partial or temporary
  // file.
  EXPECT_EQ(list_folder(dir.path(), Links::NoFollow)->size(), 1u);  // copy
}

TEST(Files, JournalUndoesCreatedMovedAndReplaced) {
  testing::TempFolder dir;
  put(dir / "kept", "old");
  put(dir / "moving", "m");
  {
    FileJournal journal;
    // `replacing` has to come before the write, while the name still holds the old content. For
    // `fresh` there is nothing to keep, so undoing it means removing the new file.
    ASSERT_TRUE(journal.replacing(dir / "kept"));
    ASSERT_TRUE(write_file_atomic(dir / "kept", "new"));
    ASSERT_TRUE(journal.replacing(dir / "fresh"));
    ASSERT_TRUE(write_file_atomic(dir / "fresh", "f"));
    fs::create_directories(dir / "made" / "deep");
    // Unlike `replacing`, `created` and `moved` are called after the step is done. Only `made` is
    // recorded here, so the rollback has to remove it together with `deep`.
    journal.created(dir / "made");
    ASSERT_TRUE(rename_no_replace(dir / "moving", dir / "moved"));
    journal.moved(dir / "moving", dir / "moved");
    ASSERT_TRUE(journal.rollback());
  }
  EXPECT_EQ(get(dir / "kept"), "old");
  EXPECT_EQ(get(dir / "moving"), "m");
  for (const char* gone : {"fresh", "made", "moved"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  // The two entries are `kept` and `moving`, so the copy held for the undo is gone as well.
  EXPECT_EQ(list_folder(dir.path(), Links::NoFollow)->size(), 2u);

  {
    FileJournal journal;
    ASSERT_TRUE(journal.replacing(dir / "kept"));
    ASSERT_TRUE(write_file_atomic(dir / "kept", "new"));
    // After the commit the end of the journal undoes nothing, and the old content it held is
    // dropped: the count below is still two.
    journal.commit();
  }
  EXPECT_EQ(get(dir / "kept"), "new");
  EXPECT_EQ(list_folder(dir.path(), Links::NoFollow)->size(), 2u);
}

// rename(2) of two hard links to one file does nothing and reports success:
// a kept copy or a temporary name would stay for good.
TEST(Files, RenamingOntoTheSameFileLeavesOneName) {
  testing::TempFolder dir;
  put(dir / "project", "p");
  auto folder = Folder::open(dir.path());
  ASSERT_TRUE(folder);
  // `project`, `backup` and `tmp` are now three names of one file, which is the case where the
  // bare system call would leave `tmp` in place.
  ASSERT_TRUE(folder->link("project", "backup"));
  ASSERT_TRUE(folder->link("project", "tmp"));
  ASSERT_TRUE(folder->rename("tmp", "backup"));
  EXPECT_FALSE(fs::exists(dir / "tmp"));
  EXPECT_EQ(get(dir / "backup"), "p");

  // A file kept for a rollback but never replaced.
  {
    FileJournal journal;
    ASSERT_TRUE(journal.replacing(dir / "project"));
    ASSERT_TRUE(journal.rollback());
  }
  EXPECT_EQ(get(dir / "project"), "p");
  auto entries = list_folder(dir.path(), Links::NoFollow);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // Comparing the full list catches a leftover under whatever name the journal gave its kept copy.
  EXPECT_EQ(names, (std::vector<std::string>{"backup", "project"}));
}

TEST(Files, TraceSeesEveryDurableStepInOrder) {
  testing::TempFolder dir;
  std::vector<file_trace::Op> ops;
  file_trace::set_recorder([&](const file_trace::Event& e) { ops.push_back(e.op); });
  ASSERT_TRUE(write_file_atomic(dir / "f", "x"));
  // The recorder holds a reference to `ops`, so it must be cleared before `ops` goes out of scope;
  // a later write would otherwise append to a dead vector.
  file_trace::set_recorder({});
  using file_trace::Op;
  // The order is what makes the write durable. Flushing before the rename keeps the name from
  // pointing at content that is not on disk yet, and syncing the folder afterwards makes the
  // rename itself last.
  EXPECT_EQ(ops, (std::vector<Op>{Op::Create, Op::Write, Op::Flush, Op::Rename, Op::SyncFolder}));
}

// A cache file takes its name by a rename as a durable one does, without
// the flush; a link at the name is replaced, never followed.
TEST(Files, CacheFilesAreRenamedIntoPlaceUnflushed) {
  testing::TempFolder dir;
  testing::TempFolder elsewhere;
  // This write comes before the recorder is set, so its steps are not in `ops`.
  ASSERT_TRUE(write_file_atomic(elsewhere / "target", "outside"));
  std::filesystem::create_symlink(elsewhere / "target", dir / "linked");
  auto folder = Folder::open(dir.path());
  ASSERT_TRUE(folder);
  std::vector<file_trace::Op> ops;
  file_trace::set_recorder([&](const file_trace::Event& e) { ops.push_back(e.op); });
  ASSERT_TRUE(folder->write_cache_file("linked", "cached"));
  file_trace::set_recorder({});
  using file_trace::Op;
  EXPECT_EQ(ops, (std::vector<Op>{Op::Create, Op::Write, Op::Rename}));
  EXPECT_EQ(entry_kind(dir / "linked", Links::NoFollow), EntryKind::File);
  EXPECT_EQ(read_file(dir / "linked").value_or(""), "cached");
  EXPECT_EQ(read_file(elsewhere / "target").value_or(""), "outside");
  EXPECT_FALSE(folder->write_cache_file("../escape", "x"));
  auto entries = list_folder(dir.path(), Links::NoFollow);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u) << "no temporary file is left";
}

// Sets the change time of `path` (not through a link) `age_s` seconds back.
void age(const std::filesystem::path& path, long age_s) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // Index 0 is the access time and index 1 the modification time; both are moved back by the same
  // amount.
  times[0].tv_sec -= age_s;
  times[1] = times[0];
  // The flag sets the times of a link itself instead of its target's. A failed assertion here
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(Files, StaleTemporariesOfOurNameShapeAreSwept) {
  testing::TempFolder dir;
  namespace fs = std::filesystem;
  const std::string hex = ".cw-0123456789abcdef";
  // `goes` says whether a sweep with a limit of five minutes removes the entry. The rows describe
  // the accepted names: `.cw-`, sixteen lowercase hex digits and `.tmp`, with one nonempty
  // extension allowed for files but not for folders.
  struct Entry {
    std::string name;
    bool folder;
    long age_s;
    bool goes;
  };
  const Entry entries[] = {
      {hex + ".tmp.mp4", false, 3600, true},  // a killed export
      {hex + ".tmp", true, 3600, true},       // a killed template, with files inside
      {".cw-1111111111111111.tmp", false, 3600, true},
      {".cw-2222222222222222.tmp.mp4", false, 10, false},  // an export still young
      {".cw-3333333333333333.tmp", true, 10, false},
      {".cw-0123456789ABCDEF.tmp.mp4", false, 3600, false},  // not our name
      {".cw-0123.tmp.mp4", false, 3600, false},
      {".cw-4444444444444444.tmpx", false, 3600, false},
      {".cw-5555555555555555.tmp.", false, 3600, false},
      {".cw-6666666666666666.tmp.d", true, 3600, false},  // a folder with an extension is not ours
      {"movie.mp4", false, 3600, false},
  };
  for (const auto& e : entries) {
    const fs::path path = dir / e.name;
    if (e.folder) {
      fs::create_directories(path / "deep" / "deeper");
      std::ofstream(path / "deep" / "deeper" / "f") << "x";
      // The whole tree is aged because one young entry inside is enough to keep a folder. It is
      // done after the file is made, since adding an entry renews the time of its folder.
      for (const fs::path& p :
           {path / "deep" / "deeper" / "f", path / "deep" / "deeper", path / "deep", path})
        age(p, e.age_s);
    } else {
      std::ofstream(path) << "x";
      age(path, e.age_s);
    }
  }
  // An old folder in which one file changed just now is still at work.
  fs::create_directories(dir / ".cw-7777777777777777.tmp" / "video");
  std::ofstream(dir / ".cw-7777777777777777.tmp" / "video" / "part") << "x";
  // `part` keeps its fresh time while both folders above it look an hour old.
  age(dir / ".cw-7777777777777777.tmp" / "video", 3600);
  age(dir / ".cw-7777777777777777.tmp", 3600);
  // Old, but open by a live process (this one), or its working folder's parent: kept.
  std::ofstream(dir / ".cw-8888888888888888.tmp.webm") << "x";
  age(dir / ".cw-8888888888888888.tmp.webm", 3600);
  // The open descriptor is what protects this old file from the first sweep; the second sweep runs
  // after it is closed.
  const int held = ::open((dir / ".cw-8888888888888888.tmp.webm").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A link of our shape is left alone, and so is its target.
  std::ofstream(dir / "target") << "keep";
  age(dir / "target", 3600);
  fs::create_symlink(dir / "target", dir / ".cw-9999999999999999.tmp");
  age(dir / ".cw-9999999999999999.tmp", 3600);

  // The three removed entries are the rows marked true.
  EXPECT_EQ(remove_stale_temporaries(dir.path(), std::chrono::minutes(5)), 3u);
  for (const auto& e : entries) {
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name, ec)), !e.goes) << e.name;
  }
  EXPECT_TRUE(fs::exists(dir / ".cw-7777777777777777.tmp" / "video" / "part"));
  EXPECT_TRUE(fs::exists(dir / ".cw-8888888888888888.tmp.webm"));
  // symlink_status looks at the link itself, so the check does not depend on its target.
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir / ".cw-9999999999999999.tmp")));
  // A folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(remove_stale_temporaries(dir / "missing"), 0u);
  ::close(held);
  // Only the file that was held open goes now. The folder with the young `part` and the link stay,
  // as before.
  EXPECT_EQ(remove_stale_temporaries(dir.path(), std::chrono::minutes(5)), 1u);
  EXPECT_FALSE(fs::exists(dir / ".cw-8888888888888888.tmp.webm"));
  EXPECT_TRUE(fs::exists(dir / "target"));
}

TEST(Files, RemoveTreeHasNoDepthOrPathLengthLimit) {
  testing::TempFolder dir;
  namespace fs = std::filesystem;
  // 1500 levels of 100-byte names: paths of 150 KB, more folders than descriptors may be open.
  const std::string name(100, 'd');
  {
    auto top = Folder::open(dir.path());
    ASSERT_TRUE(top);
    auto level = top->subfolder("deep", true);
    ASSERT_TRUE(level);
    for (int i = 0; i < 1500; ++i) {
      // Files are put at levels 0, 500 and 1000, so the removal meets folders that hold a file
      // beside the next level.
      if (i % 500 == 0) {
        ASSERT_TRUE(level->write_file_atomic("f", "x"));
      }
      auto next = level->subfolder(name, true);
      ASSERT_TRUE(next) << i << ": " << next.error().to_string();
      // Each level is made from the one above, since the full path would be too long for the
      // system. Only the newest folder is kept in hand.
      level = std::move(next);
    }
    ASSERT_TRUE(level->write_file_atomic("last", "x"));
    ASSERT_TRUE(level->subfolder("empty", true));
    // The target is created just after this block, so the link dangles for now. It must be deleted
    // as a link, leaving `outside` alone.
    fs::create_symlink(dir / "outside", dir / "deep" / name / "link");
  }
  std::ofstream(dir / "outside") << "keep";
  struct rlimit files {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise its own limit
  // again.
  const struct rlimit few = {256, files.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  auto removed = remove_tree(dir / "deep");
  // The limit is restored before the result is checked: a failed ASSERT returns from the test and
  // would leave later tests with 256 descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  // The path in the error can be as long as the tree is deep, so only its start is printed.
  ASSERT_TRUE(removed) << removed.error().to_string().substr(0, 200);
  EXPECT_FALSE(fs::exists(dir / "deep"));
  EXPECT_TRUE(fs::exists(dir / "outside"));
  EXPECT_TRUE(remove_tree(dir / "deep"));  // nothing there
}

TEST(Files, APathIsNamedByItsLastNonEmptyPart) {
  // Trailing slashes are ignored, where std::filesystem would give an empty filename. Dots are not
  // resolved, so `/a/b/../` gives `..`, and a path of slashes alone gives an empty name.
  const struct {
    const char* path;
    const char* name;
  } rows[] = {
      {"/a/Plain folder", "Plain folder"},
      {"/a/Plain folder/", "Plain folder"},
      {"Plain folder//", "Plain folder"},
      {"A.clipwright/", "A.clipwright"},
      {"/a/b/../", ".."},
      {"./", "."},
      {"/", ""},
      {"", ""},
      {"//", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(path_name(row.path), row.name) << row.path;
}

TEST(SysError, TextsAndCodes) {
  EXPECT_EQ(sys_error("rename", "/a/b", ENOENT).to_string(), "rename /a/b: No such file or directory");
  // An empty path is left out together with its space, and with an empty action too, as below,
  // only the system's text remains.
  EXPECT_EQ(sys_error("write to the child's input", {}, EPIPE).to_string(),
            "write to the child's input: Broken pipe");
  EXPECT_TRUE(sys_error("w", {}, EPIPE).is_broken_pipe());
  EXPECT_EQ(sys_error({}, {}, EACCES).to_string(), "Permission denied");
  // A FileErrc is not a system error, so errno_value gives 0 for it.
  EXPECT_EQ(file_error("open", "/p", FileErrc::not_regular_file).errno_value(), 0);
  EXPECT_TRUE(is_temporary_file_name(temporary_file_name()));
  EXPECT_NE(temporary_file_name(), temporary_file_name());
}

}  // namespace
}  // namespace cw
