// Crafted packages: links, named pipes, odd and overlong names, a full disk
// and concurrent savers. Whatever a package holds, the store reaches nothing
// outside it, never waits on a pipe, never aborts, and a save that fails or
// races another loses nothing.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/project/join.hpp"
#include "cw/project/media_import.hpp"
#include "cw/project/packages.hpp"
#include "cw/project/presets.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/store.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/testing/files.hpp"
#include "store_crash_generation.hpp"
#include "store_test_support.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

// Every file below `folder` with its bytes ("<folder>", "<link>" for those).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      out[rel] = "<link>";
    else if (it->is_directory())
      out[rel] = "<folder>";
    else if (it->is_regular_file())
      out[rel] = read_bytes(it->path());
    else
      out[rel] = "<other>";
  }
  return out;
}

// A small package whose every file says which generation wrote it.
ProjectPackage package_at(const fs::path& folder, std::int64_t n) {
  static const Project base = [] {
    Project p = crash_testing::generation(0);
    p.scenes[0].slices.resize(10);
    p.data = {};
    return p;
  }();
  ProjectPackage pkg;
  pkg.folder = folder;
  pkg.project = base;
  pkg.project.name = "generation " + std::to_string(n);
  for (int j = 0; j < 4; ++j) pkg.project.data.insert("entry-" + std::to_string(j), json::Value(n));
  pkg.meta.created_at = UtcTime{1714557600, 0};
  pkg.meta.extras.insert("cwGeneration", json::Value(n));
  pkg.markers = {json::Value(json::Object{{"generation", json::Value(n)}})};
  return pkg;
}

// The generation every part of a loaded package says, or -1 when they differ.
std::int64_t generation_of(const ProjectPackage& p) {
  const std::string prefix = "generation ";
  if (!p.project.name.starts_with(prefix)) return -1;
  std::int64_t n = std::stoll(p.project.name.substr(prefix.size()));
  if (!(p.project.data == package_at(p.folder, n).project.data)) return -1;
  const json::Value* meta = p.meta.extras.find("cwGeneration");
  if (!meta || *meta != json::Value(n)) return -1;
  if (p.markers != package_at(p.folder, n).markers) return -1;
  return n;
}

fs::path make_package(const fs::path& folder, std::int64_t n) {
  fs::create_directories(folder);
  EXPECT_TRUE(save_project(package_at(folder, n)));
  return folder;
}

// A folder holding what a planted link would reach, to check it stays untouched.
struct Outside {
  explicit Outside(const TempFolder& dir) : path(dir / "outside") {
    write_bytes(path / "notes", "{\"json\": \"from outside\"}");
    write_bytes(path / "metadata.json", "{\"recorders\": []}");
    write_bytes(path / "file", "outside");
    before = snapshot(path);
  }
  [[nodiscard]] bool untouched() const { return snapshot(path) == before; }
  fs::path path;
  std::map<std::string, std::string> before;
};

TEST(PackageSafety, AFolderOfThePackageThatIsALinkIsNeitherReadNorWritten) {
  TempFolder dir;
  Outside outside(dir);
  auto pkg = make_package(dir / "Linked.clipwright", 1);
  fs::remove_all(pkg / "data");
  fs::create_directory_symlink(outside.path, pkg / "data");
  fs::create_directory_symlink(outside.path, pkg / "recording");

  auto loaded = load_project_folder(pkg);
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  EXPECT_FALSE(loaded->project.data.contains("notes"));
  EXPECT_FALSE(loaded->recording_metadata);
  EXPECT_EQ(generation_of(*loaded), 1);  // the document's own data
  RecorderSession session;
  session.output_filename = "file";
  session.mouse_moves_filename = "notes";
  for (const auto& refused : {find_recording_media(session, pkg / "recording").error(),
                              read_input_events(pkg / "recording", session).error()})
    EXPECT_EQ(to_string(refused), "I/O error at " + (pkg / "recording").string() + ": is a symbolic link");

  auto saved = save_project(package_at(pkg, 2));
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "I/O error at " + (pkg / "data").string() + ": is a symbolic link");
  EXPECT_EQ(generation_of(*load_project_folder(pkg)), 1);

  // The package's other folders, as media import, transcripts, presets and
  // joins reach them.
  for (const char* name : {"media", "transcripts", "assets", "voiceovers"})
    fs::create_directory_symlink(outside.path, pkg / name);
  write_bytes(dir / "clip.png", "png bytes");
  auto media = import_media_file(pkg, dir / "clip.png", std::nullopt, false);
  ASSERT_FALSE(media);
  EXPECT_EQ(to_string(media.error()), "I/O error at " + (pkg / "media").string() + ": is a symbolic link");
  auto transcript = write_transcript_file(pkg, transcript_for_microphone_session(0, {}, {}));
  ASSERT_FALSE(transcript);
  EXPECT_EQ(to_string(transcript.error()),
            "I/O error at " + (pkg / "transcripts").string() + ": is a symbolic link");
  auto read = read_transcript_file(microphone_transcript_path(pkg, 0));
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);

  // A preset with assets of its own, applied to the package: the copies
  // would land outside.
  fs::create_directories(dir / "presets");
  fs::create_directories(dir / "plain" / "assets");
  write_bytes(dir / "plain" / "assets" / "logo.png", "logo");
  auto preset = save_preset(dir / "presets", Config{}, dir / "plain", "Look");
  ASSERT_TRUE(preset) << to_string(preset.error());
  Project project;
  auto applied = apply_preset(*preset, project, pkg);
  ASSERT_FALSE(applied);
  EXPECT_EQ(to_string(applied.error()), "I/O error at " + (pkg / "assets").string() + ": is a symbolic link");
  // Saving a preset from the package does not copy what its assets link holds.
  auto from_linked = save_preset(dir / "presets", Config{}, pkg, "From linked");
  ASSERT_TRUE(from_linked);
  EXPECT_TRUE(fs::is_empty(from_linked->path / "assets"));
  // A preset package that is itself a link is not listed.
  fs::create_directory_symlink(dir / "plain", dir / "presets" / "Linked.clipwrightpreset");
  for (const auto& p : list_presets(dir / "presets")) EXPECT_NE(p.path.filename(), "Linked.clipwrightpreset");

  EXPECT_TRUE(outside.untouched());
}

TEST(PackageSafety, PlantedLinksAtFileAndTemporaryNamesAreNeverFollowed) {
  TempFolder dir;
  Outside outside(dir);
  auto pkg = make_package(dir / "Planted.clipwright", 1);
  // The old temporary names, and the files themselves.
  for (const char* name : {"project.tmp", "meta.tmp", "data/entry-0.tmp", "meta.json", "project.json.bak",
                           "recording-markers.json", "data/entry-1"}) {
    fs::remove(pkg / name);
    fs::create_symlink(outside.path / "file", pkg / name);
  }
  auto loaded = load_project_folder(pkg);
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  EXPECT_EQ(loaded->meta.extras.find("cwGeneration"), nullptr);  // a link is no meta file
  EXPECT_TRUE(loaded->markers.empty());                          // a link is no markers file
  ASSERT_TRUE(save_project(package_at(pkg, 2)));
  EXPECT_EQ(generation_of(*load_project_folder(pkg)), 2);
  EXPECT_TRUE(outside.untouched());
  // The links at the files' own names were replaced by the files, never written through.
  for (const char* name : {"meta.json", "project.json.bak", "recording-markers.json", "data/entry-1"})
    EXPECT_EQ(entry_kind(pkg / name, Links::NoFollow), EntryKind::File) << name;
}

TEST(PackageSafety, NamedPipesAreRefusedNeverWaitedOn) {
  TempFolder dir;
  auto pkg = make_package(dir / "Pipes.clipwright", 1);
  fs::create_directories(pkg / "recording");
  for (const char* name : {"meta.json", "recording-markers.json", "data/entry-2", "data/pipe"}) {
    fs::remove(pkg / name);
    ASSERT_EQ(::mkfifo((pkg / name).c_str(), 0600), 0) << name;
  }
  auto loaded = load_project_folder(pkg);
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  EXPECT_EQ(loaded->project.name, "generation 1");
  EXPECT_FALSE(loaded->project.data.contains("pipe"));

  ASSERT_EQ(::mkfifo((pkg / "recording" / "metadata.json").c_str(), 0600), 0);
  auto metadata = load_project_folder(pkg);
  ASSERT_FALSE(metadata);
  EXPECT_EQ(to_string(metadata.error()),
            "I/O error at " + (pkg / "recording" / "metadata.json").string() + ": not a regular file");
  fs::remove(pkg / "recording" / "metadata.json");

  // A project.json that is no regular file: no package, for loading and importing.
  fs::remove(pkg / "project.json");
  ASSERT_EQ(::mkfifo((pkg / "project.json").c_str(), 0600), 0);
  EXPECT_EQ(load_project_folder(pkg).error(), ProjectError(ProjectError::NotAPackage{pkg}));
  auto imported = import_project_package(pkg, dir / "projects");
  ASSERT_FALSE(imported);
  EXPECT_TRUE(imported.error().is<ProjectError::NotAPackage>());

  // Media import of a pipe or a device fails instead of storing an empty copy.
  ASSERT_EQ(::mkfifo((dir / "clip.mp4").c_str(), 0600), 0);
  for (const fs::path& file : {dir / "clip.mp4", fs::path("/dev/null.mp4"), fs::path("/dev/zero.wav")}) {
    fs::path source = file;
    if (file.parent_path() == "/dev") {
      source = dir.path() / file.filename();
      fs::create_symlink(fs::path("/dev") / file.stem(), source);  // the user's link to a device
    }
    auto media = import_media_file(dir / "Target.clipwright", source, std::nullopt, false);
    ASSERT_FALSE(media) << source;
    EXPECT_EQ(to_string(media.error()), "I/O error at " + source.string() + ": not a regular file");
  }
}

// Names the file system refuses (too long, too long once numbered or made
// unique) and link loops come back as error values from every operation
// that makes a name.
TEST(PackageSafety, OverlongNamesAndLinkLoopsGiveErrors) {
  TempFolder dir;
  auto pkg = make_package(dir / "Names.clipwright", 1);
  const std::string longest(NAME_MAX - 4, 'n');  // "<name>.png" fits; "<hash>-<name>.png" does not
  struct Case {
    std::string file;
    bool ok;
  } cases[] = {{longest + ".png", false}, {"ok.png", true}, {"loop.png", false}};
  fs::create_symlink(dir / "loop.png", dir / "loop.png");
  for (const auto& c : cases) {
    if (c.file != "loop.png") write_bytes(dir / c.file, "bytes of " + c.file.substr(0, 8));
    auto media = import_media_file(pkg, dir / c.file, std::nullopt, false);
    EXPECT_EQ(media.has_value(), c.ok) << c.file.size();
    if (!media) {
      EXPECT_TRUE(media.error().is<ProjectError::Io>());
    }
  }
  EXPECT_TRUE(
      import_media_file(pkg, dir / "loop.png", std::nullopt, false).error().get_if<ProjectError::Io>());

  // A package whose name, made unique, would pass the limit: its stem is cut.
  fs::path long_source = dir / (std::string(NAME_MAX - 11, 'p') + ".clipwright");
  fs::create_directories(long_source);
  fs::copy(pkg / "project.json", long_source / "project.json");
  fs::create_directories(dir / "projects" / (std::string(NAME_MAX - 11, 'p') + ".clipwright"));
  auto imported = import_project_package(long_source, dir / "projects");
  ASSERT_TRUE(imported) << to_string(imported.error());
  EXPECT_EQ(imported->filename().string(), std::string(NAME_MAX - 13, 'p') + " 2.clipwright");
  // Nothing half-copied is left behind.
  for (const auto& e : fs::directory_iterator(dir / "projects"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".import-")) << e.path();

  // A preset name is cut to a length every file system takes.
  auto preset = save_preset(dir / "presets", Config{}, pkg, std::string(400, 'x'));
  ASSERT_TRUE(preset) << to_string(preset.error());

  // Joining a take whose numbered name would be too long.
  ProjectPackage target = *load_project_folder(pkg);
  fs::path added_folder = make_package(dir / "Added.clipwright", 5);
  ProjectPackage added = *load_project_folder(added_folder);
  std::string take(NAME_MAX - 4, 't');
  take += ".m4a";
  write_bytes(added_folder / "voiceovers" / take, "take");
  write_bytes(pkg / "voiceovers" / take, "own take");
  VoiceOver vo;
  vo.id = "v";
  vo.file_name = take;
  added.project.scenes[0].voice_overs = {vo};
  AppendedRecording appended;
  const auto before = snapshot(pkg);
  auto joined = merge_recording_into_project(target, added, appended);
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().is<ProjectError::Io>()) << to_string(joined.error());
  EXPECT_EQ(snapshot(pkg), before);
}

TEST(PackageSafety, KeysTheOldTemporaryNamesFoldedTogetherBothSave) {
  TempFolder dir;
  auto folder = make_package(dir / "Keys.clipwright", 1);
  auto pkg = package_at(folder, 1);
  pkg.project.data.insert("notes.json", json::Value("json"));
  pkg.project.data.insert("notes.txt", json::Value("txt"));
  pkg.project.data.insert("notes", json::Value("bare"));
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(save_project(pkg));
  auto loaded = load_project_folder(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded->project.data.find("notes.json"), json::Value("json"));
  EXPECT_EQ(*loaded->project.data.find("notes.txt"), json::Value("txt"));
  EXPECT_EQ(*loaded->project.data.find("notes"), json::Value("bare"));
  EXPECT_EQ(read_bytes(folder / "data" / "notes.txt"), "{\n  \"json\": \"txt\"\n}");
}

// The names below `folder`, without their bytes.
std::set<std::string> entry_names_of(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

std::set<std::string> entry_names(const fs::path& folder) {
  return entry_names_of(snapshot(folder));
}

// A small file system filled to every step of a save: each failed save
// leaves the package exactly as it was, and the first save with room lands
// whole and leaves the entries a save with room all along leaves.
TEST(PackageSafety, AFullDiskAtAnyStepLeavesThePreviousGeneration) {
  TempFolder dir;
  fs::path mount_point = dir / "small";
  cw::testing::SmallTmpfs disk(mount_point, "512k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: needs root";

  auto clean = make_package(dir / "Clean.clipwright", 1);
  ASSERT_TRUE(save_project(package_at(clean, 2)));
  const auto clean_names = entry_names(clean);

  auto folder = make_package(mount_point / "Full.clipwright", 1);
  fs::path filler = mount_point / "filler";
  auto free_bytes = [&] {
    struct statvfs st {};
    ::statvfs(mount_point.c_str(), &st);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  };
  int failures = 0;
  bool landed = false;
  // tmpfs hands out whole pages: every page of room is one fill level.
  for (std::uint64_t room = 0; room < 256 * 1024 && !landed; room += 4096) {
    SCOPED_TRACE(::testing::Message() << "room " << room);
    fs::remove(filler);
    std::uint64_t fill = free_bytes() > room ? free_bytes() - room : 0;
    {
      std::ofstream out(filler, std::ios::binary);
      std::string block(4096, 'f');
      for (std::uint64_t k = 0; k + 4096 <= fill; k += 4096) out.write(block.data(), 4096);
    }
    const auto before = snapshot(folder);
    auto saved = save_project(package_at(folder, 2));
    auto loaded = load_project_folder(folder);
    ASSERT_TRUE(loaded) << to_string(loaded.error());
    if (saved) {
      EXPECT_EQ(generation_of(*loaded), 2);
      EXPECT_EQ(entry_names(folder), clean_names);
      landed = true;
    } else {
      ++failures;
      EXPECT_EQ(generation_of(*loaded), 1) << to_string(saved.error());
      EXPECT_EQ(entry_names(folder), entry_names_of(before)) << to_string(saved.error());
      EXPECT_TRUE(snapshot(folder) == before) << to_string(saved.error());
      const auto* io = saved.error().get_if<ProjectError::Io>();
      ASSERT_NE(io, nullptr) << to_string(saved.error());
      EXPECT_EQ(io->source.error.errno_value(), ENOSPC) << to_string(saved.error());
    }
  }
  EXPECT_TRUE(landed);
  EXPECT_GT(failures, 1);
  fs::remove(filler);
  ASSERT_TRUE(save_project(package_at(folder, 3)));
  EXPECT_EQ(generation_of(*load_project_folder(folder)), 3);
  EXPECT_EQ(entry_names(folder), clean_names);
}

// Two processes saving and one loading the same package: every load sees
// one generation whole.
TEST(PackageSafety, ConcurrentSavesAndLoadsSeeOneGeneration) {
  // Memory-backed where the machine has it: the rounds sync a lot.
  std::string pattern =
      (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
      "/cw-concurrent-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  struct Remove {
    fs::path at;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(at, ec);
    }
  } remove{pattern};
  auto folder = make_package(fs::path(pattern) / "Shared.clipwright", 0);

  constexpr int rounds = 1500;
  std::vector<pid_t> savers;
  for (int s = 0; s < 2; ++s) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 1; i <= rounds; ++i)
        if (!save_project(package_at(folder, s * 100000 + i))) ++failed;
      ::_exit(failed == 0 ? 0 : 1);
    }
    savers.push_back(pid);
  }
  int loads = 0, mixed = 0, unloadable = 0;
  // Reaped children are not asked again: wait for the statuses at the end.
  std::vector<int> statuses;
  for (;;) {
    auto loaded = load_project_folder(folder);
    ++loads;
    if (!loaded)
      ++unloadable;
    else if (generation_of(*loaded) < 0)
      ++mixed;
    bool any = false;
    for (pid_t& pid : savers) {
      if (pid < 0) continue;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        any = true;
        continue;
      }
      statuses.push_back(status);
      pid = -1;
    }
    if (!any) break;
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
  EXPECT_EQ(unloadable, 0) << "of " << loads << " loads";
  EXPECT_GT(loads, 10);
  RecordProperty("loads", loads);
  auto last = load_project_folder(folder);
  ASSERT_TRUE(last);
  EXPECT_GE(generation_of(*last), 0);
}

}  // namespace
}  // namespace cw::project
