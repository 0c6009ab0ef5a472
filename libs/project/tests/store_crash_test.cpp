// A child process saves a large package over and over and is killed with
// SIGKILL at random moments; after every kill the package must load whole,
// holding the generation that was saved last or the one being saved.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cw/project/files.hpp"
#include "cw/project/store.hpp"
#include "store_crash_generation.hpp"
#include "store_test_support.hpp"

extern char** environ;

namespace cw::project {
namespace {

using store_testing::TempFolder;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

Child start_child(const std::filesystem::path& package, std::int64_t first_generation) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string program = CW_STORE_CRASH_CHILD;
  std::string folder = package.string();
  std::string first = std::to_string(first_generation);
  char* argv[] = {program.data(), folder.data(), first.data(), nullptr};
  Child child;
  EXPECT_EQ(::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

// Whether a killed save left its traces: a save journal or temporary files.
bool save_was_cut(const std::filesystem::path& folder) {
  if (entry_kind(folder / save_journal_file_name, Links::NoFollow) != EntryKind::None) return true;
  for (const auto& at : {folder, folder / "data"})
    if (auto entries = list_folder(at, Links::NoFollow))
      for (const auto& e : *entries)
        if (is_temporary_file_name(e.name)) return true;
  return false;
}

// Reads one line; empty at the end of the output.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

TEST(StoreCrash, AKilledSaveLeavesTheOldOrTheNewPackage) {
  TempFolder dir;
  auto folder = dir / "Crash.clipwright";
  std::filesystem::create_directories(folder);
  ProjectPackage package;
  package.folder = folder;
  package.meta = PackageMeta::make_default();
  package.project = crash_testing::generation(0);
  ASSERT_TRUE(save_project(package));

  std::mt19937 random(20240501);
  // A save of this package takes some milliseconds; the kills fall anywhere
  // in the first few saves after the child has loaded the package. On a slow
  // machine (a sanitizer build, a loaded CI runner) the first kills may all
  // come before the first write, so the rounds go on, over a wider window,
  // until one has landed inside a save.
  auto delay_us = [&](int round) {
    return std::uniform_int_distribution<int>(0, round < 40 ? 60000 : 240000)(random);
  };
  std::int64_t on_disk = 0;
  int kills_while_writing = 0;
  const int kills = 40;
  for (int round = 0; round < kills || (kills_while_writing == 0 && round < 10 * kills); ++round) {
    Child child = start_child(folder, on_disk + 1);
    ASSERT_EQ(read_line(child.out), "ready");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(round)));  // the random moment, not a wait
    ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: status " << status;
    std::int64_t last_reported = on_disk;
    for (std::string line = read_line(child.out); !line.empty(); line = read_line(child.out))
      last_reported = std::stoll(line);
    ::close(child.out);
    if (save_was_cut(folder)) ++kills_while_writing;

    auto loaded = load_project_folder(folder);
    ASSERT_TRUE(loaded) << "round " << round << ": " << to_string(loaded.error());
    // Either the generation reported last, or the one whose save was cut off.
    std::int64_t found = -1;
    for (std::int64_t g : {last_reported, last_reported + 1}) {
      Project expected = crash_testing::generation(g);
      if (loaded->project.name == expected.name && loaded->project.scenes == expected.scenes &&
          loaded->project.updated_at == expected.updated_at)
        found = g;
    }
    ASSERT_NE(found, -1) << "round " << round
                         << ": a project of neither generation: " << loaded->project.name;
    // The side files are of the same generation as project.json, never
    // of the one before or after it.
    for (int j = 0; j < crash_testing::data_entries; ++j) {
      const json::Value* entry = loaded->project.data.find(crash_testing::entry_key(j));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(crash_testing::entry_generation(*entry), found) << "round " << round << " entry " << j;
    }
    // The backup, once there is one, is a whole earlier document too.
    if (std::filesystem::exists(folder / "project.json.bak")) {
      auto backup = read_text_file(folder / "project.json.bak");
      ASSERT_TRUE(backup);
      EXPECT_TRUE(parse_envelope(*backup)) << "round " << round;
    }
    on_disk = found;
  }
  // The kills did land inside saves, where a torn file could have been left.
  EXPECT_GT(kills_while_writing, 0);
  RecordProperty("kills_while_writing", kills_while_writing);
  RecordProperty("generations_saved", static_cast<int>(on_disk));
}

}  // namespace
}  // namespace cw::project
