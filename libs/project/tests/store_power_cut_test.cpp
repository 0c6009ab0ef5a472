// Power cuts during a save, replayed at every durable step.
//
// The file layer tells a recorder every step of the save: each file made,
// written, flushed, renamed, linked or removed, each folder made and synced.
// The replay keeps what a disk must keep after a power cut at each step and
// throws away the rest: a file holds only the bytes flushed before the cut,
// and a folder holds only the entries it held at its last sync. Every such
// disk must load as the generation before the save or the one it saved, and
// the next save on it must clean up and land whole. A second, kinder disk
// keeps every entry but still loses unflushed bytes (what file systems that
// order metadata before data give).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cw/core/file_trace.hpp"
#include "cw/core/files.hpp"
#include "cw/project/store.hpp"
#include "store_crash_generation.hpp"
#include "store_test_support.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::TempFolder;

struct Step {
  file_trace::Op op;
  fs::path path, to;
  std::string bytes;
};

// A file's bytes as the program wrote them and as the disk holds them.
struct Inode {
  bool folder = false;
  std::string written;
  std::string durable;
};

// Folder entries by path, relative to the package; each names an inode.
using Entries = std::map<fs::path, std::shared_ptr<Inode>>;

struct Disk {
  Entries live;     // as the program sees them
  Entries durable;  // as the disk keeps them without a sync

  void apply(const Step& s, const fs::path& base) {
    fs::path p = s.path.lexically_relative(base);
    fs::path t = s.to.empty() ? fs::path() : s.to.lexically_relative(base);
    switch (s.op) {
      case file_trace::Op::Create:
        live[p] = std::make_shared<Inode>();
        break;
      case file_trace::Op::Write:
        live.at(p)->written += s.bytes;
        break;
      case file_trace::Op::Flush:
        live.at(p)->durable = live.at(p)->written;
        break;
      case file_trace::Op::Rename:
        live[t] = live.at(p);
        live.erase(p);
        break;
      case file_trace::Op::Link:
        live[t] = live.at(p);
        break;
      case file_trace::Op::Remove:
        live.erase(p);
        break;
      case file_trace::Op::MakeFolder:
        live[p] = std::make_shared<Inode>(Inode{true, {}, {}});
        break;
      case file_trace::Op::SyncFolder: {
        fs::path folder = p == "." ? fs::path() : p;
        std::erase_if(durable, [&](const auto& e) { return e.first.parent_path() == folder; });
        for (const auto& [path, inode] : live)
          if (path.parent_path() == folder) durable[path] = inode;
        break;
      }
    }
  }
};

Entries read_tree(const fs::path& base) {
  Entries out;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    auto inode = std::make_shared<Inode>();
    inode->folder = e.is_directory();
    if (!inode->folder) inode->written = inode->durable = store_testing::read_bytes(e.path());
    out[e.path().lexically_relative(base)] = inode;
  }
  return out;
}

// The disk after the cut, as a folder: the entries kept, with their flushed bytes.
void materialize(const Entries& entries, const fs::path& into) {
  fs::create_directories(into);
  // Entries whose folder was not kept are gone with it.
  for (const auto& [path, inode] : entries) {
    if (path.has_parent_path() && !entries.contains(path.parent_path())) continue;
    if (inode->folder) {
      fs::create_directories(into / path);
    } else {
      std::ofstream(into / path, std::ios::binary) << inode->durable;
    }
  }
}

ProjectPackage generation(std::int64_t n, const fs::path& folder) {
  static std::map<std::int64_t, Project> projects;
  auto [at, made] = projects.try_emplace(n);
  if (made) {
    at->second = crash_testing::generation(n);
    at->second.scenes[0].slices.resize(20);
  }
  ProjectPackage p;
  p.folder = folder;
  p.project = at->second;
  // Each generation changes, adds and removes entries.
  p.project.data.erase(crash_testing::entry_key(static_cast<int>(n % 3)));
  p.project.data.insert("only-" + std::to_string(n), json::Value(n));
  p.meta.created_at = UtcTime{1714557600, 0};
  p.meta.extras.insert("cwGeneration", json::Value(n));
  p.markers = {json::Value(json::Object{{"generation", json::Value(n)}})};
  return p;
}

// Which of the generations the folder loads as; -1 for neither, -2 when it does not load.
std::int64_t loaded_generation(const fs::path& folder, std::initializer_list<std::int64_t> candidates) {
  auto loaded = load_project_folder(folder);
  if (!loaded) {
    ADD_FAILURE() << to_string(loaded.error());
    return -2;
  }
  for (auto g : candidates) {
    ProjectPackage want = generation(g, folder);
    if (loaded->project.name == want.project.name && loaded->project.data == want.project.data &&
        loaded->project.scenes == want.project.scenes && loaded->markers == want.markers &&
        loaded->meta == want.meta)
      return g;
  }
  return -1;
}

bool has_leftovers(const fs::path& folder) {
  if (fs::exists(folder / save_journal_file_name)) return true;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (is_temporary_file_name(e.path().filename().string())) return true;
  return false;
}

// Memory-backed when the machine has /dev/shm: the replay syncs a lot, and
// no real disk is needed to judge what the model of one keeps.
struct ReplayFolder {
  ReplayFolder() {
    std::string pattern = "/dev/shm/cw-power-cut-XXXXXX";
    if (fs::is_directory("/dev/shm") && ::mkdtemp(pattern.data()))
      path = pattern;
    else
      path = fallback.path();
  }
  ~ReplayFolder() {
    std::error_code ec;
    if (path != fallback.path()) fs::remove_all(path, ec);
  }
  fs::path operator/(std::string_view name) const { return path / name; }
  TempFolder fallback;
  fs::path path;
};

TEST(StorePowerCut, EveryCutLoadsAsTheOldOrTheNewGeneration) {
  ReplayFolder dir;
  fs::path folder = dir / "Cut.clipwright";
  fs::create_directories(folder);
  ASSERT_TRUE(save_project(generation(1, folder)));
  ASSERT_TRUE(save_project(generation(2, folder)));  // a backup and a full data/ from here on

  Disk disk;
  disk.live = read_tree(folder);
  disk.durable = disk.live;
  std::vector<Step> steps;
  file_trace::set_recorder([&](const file_trace::Event& e) {
    steps.push_back({e.op, e.path, e.to, std::string(e.bytes)});
  });
  auto saved = save_project(generation(3, folder));
  file_trace::set_recorder({});
  ASSERT_TRUE(saved) << to_string(saved.error());
  ASSERT_EQ(loaded_generation(folder, {3}), 3);
  ASSERT_GT(steps.size(), 20u);

  int old_seen = 0, new_seen = 0;
  for (std::size_t cut = 0; cut <= steps.size(); ++cut) {
    for (bool kind_disk : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "cut after step " << cut << " of " << steps.size()
                                        << (kind_disk ? ", entries kept" : ""));
      Entries kept = disk.durable;
      if (kind_disk) kept = disk.live;
      fs::path after = dir / ("cut-" + std::to_string(cut) + (kind_disk ? "-kept" : ""));
      materialize(kept, after);
      auto g = loaded_generation(after, {2, 3});
      ASSERT_TRUE(g == 2 || g == 3) << "loads as " << g;
      (g == 2 ? old_seen : new_seen)++;
      // The next save settles what the cut left and lands whole.
      ASSERT_TRUE(save_project(generation(4, after)));
      EXPECT_EQ(loaded_generation(after, {4}), 4);
      EXPECT_FALSE(has_leftovers(after));
      fs::remove_all(after);
    }
    if (cut < steps.size()) disk.apply(steps[cut], folder);
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  RecordProperty("steps", static_cast<int>(steps.size()));
}

}  // namespace
}  // namespace cw::project
