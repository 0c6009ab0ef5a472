// `cw template <key>` run as the program's shell runs it: the real tool, the
// real ffmpeg, packages read back through the store.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/store.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "template_plan.hpp"

namespace cw::tool {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

// Splits at line feeds. A final line feed adds no empty line, so "a\nb\n" gives two entries and an
// empty text gives none. The tests lean on this: back() is the last line really printed, and
// size() is a true count of lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What one run of the tool left behind. A run that could not be started is a default ToolRun with
// empty out and err, so tests check for emptiness or success before they call back().
struct ToolRun {
  ExitStatus status;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// Stdin is null so that the tool can't wait for a terminal. Both outputs must be pipes because
// finish() reads the two of them.
Command tool_command(std::vector<std::string> args) {
  Command c{CW_TOOL, std::move(args)};
  c.stdin_mode = Stdio::Null;
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  return c;
}

// Reads stdout to its end before waiting: a child with more output than the pipe holds would block
// on its write, and a wait begun first would then last for good. The checks are EXPECT, as ASSERT
// can't be used in a function that returns a value. That is why value_or fills in for whatever
// failed.
ToolRun finish(Process& p) {
  auto out = p.read_stdout_to_end();
  auto status = p.wait();
  EXPECT_TRUE(out && status);
  return {status.value_or(ExitStatus{}), lines_of(out.value_or("")), lines_of(p.stderr_bytes())};
}

ToolRun run(std::vector<std::string> args) {
  auto p = Process::start(tool_command(std::move(args)));
  EXPECT_TRUE(p) << p.error().to_string();
  return p ? finish(*p) : ToolRun{};
}

// Sorted, since a directory is read in no set order and callers compare whole lists. The error
// code keeps a missing folder from throwing: it gives an empty list, just as an empty folder does.
// Tests for "nothing was left" therefore pass whether or not the tool made the folder.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The title texts of the scene, by their start and then their height on the card.
std::vector<std::string> titles_in_order(const project::Scene& scene) {
  // Pointers into the scene's own tracks, valid as long as the scene is; the texts are copied out
  // at the end.
  std::vector<const project::Clip*> clips;
  for (const auto& track : scene.tracks())
    for (const auto& clip : track.clips)
      if (clip.text) clips.push_back(&clip);
  // Titles that start together are read from the top of the card down. Clips at 5000 ms/0.1, 0
  // ms/0.6 and 0 ms/0.3 come out as 0/0.3, 0/0.6, 5000/0.1.
  std::sort(clips.begin(), clips.end(), [](const project::Clip* a, const project::Clip* b) {
    if (a->output_start_ms != b->output_start_ms) return a->output_start_ms < b->output_start_ms;
    return a->text->position01.y < b->text->position01.y;
  });
  std::vector<std::string> out;
  for (const auto* c : clips) out.push_back(c->text->content);
  return out;
}

// Whether `wanted` occurs in `all` in this order, with other texts allowed in between: in {A, B,
// C}, {A, C} passes and {C, A} fails. The step past a match means that a text wanted twice must be
// there twice. An empty `wanted` passes.
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  auto at = all.begin();
  for (const auto& w : wanted) {
    at = std::find(at, all.end(), w);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

TEST(CwTemplate, EveryKeyMakesAWholePackage) {
  TempFolder temp;
  // One clip cache for all nine, as on a user's machine.
  ScopedEnv cache("XDG_CACHE_HOME", (temp / "cache").string());
  const auto records = session::builtin_templates();
  // All nine at once, each into a folder of its own.
  std::vector<ToolRun> runs(records.size());
  {
    // The block's end joins the threads, so the results below are read after the last run is over.
    // `runs` has its full size beforehand and a thread writes just its own element, which is why
    // no lock is needed. The index is captured by value because the loop moves on while the
    // threads work.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < records.size(); ++i)
      threads.emplace_back([&, i] {
        const std::string key(records[i].key);
        runs[i] = run({"template", key, "--progress", "--out", (temp / key).string()});
      });
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const session::BuiltinTemplate& r = records[i];
    SCOPED_TRACE(std::string(r.key));
    const ToolRun& got = runs[i];
    ASSERT_TRUE(got.status.success()) << (got.err.empty() ? "" : got.err.back());
    // At least four progress lines and the folder.
    ASSERT_GE(got.out.size(), 5u);
    // Progress lines that never fall, the last one complete, then the folder.
    std::uint64_t last_a = 0, last_b = 0;
    // Stops one short of the end: the last line is the folder, not progress.
    for (std::size_t k = 0; k + 1 < got.out.size(); ++k) {
      std::istringstream words(got.out[k]);
      std::string word;
      std::uint64_t a = 0, b = 0;
      ASSERT_TRUE(words >> word >> a >> b) << got.out[k];
      ASSERT_EQ(word, "progress");
      ASSERT_GT(b, 0u);
      if (k > 0) {
        // Compares a/b with last_a/last_b by cross-multiplying, which stays exact and lets the
        // total change from line to line. 1 of 4 followed by 3 of 10 passes, as 3 * 4 = 12 is not
        // below 1 * 10 = 10. The first line has nothing to be compared with.
        EXPECT_GE(a * last_b, last_a * b) << got.out[k];
      }
      last_a = a;
      last_b = b;
    }
    EXPECT_EQ(last_a, last_b);
    const fs::path folder = got.out.back();
    EXPECT_EQ(folder, temp / std::string(r.key) / (std::string(r.title) + ".clipwright"));
    // Nothing else is left in the projects folder.
    EXPECT_EQ(entries(folder.parent_path()), std::vector<std::string>{folder.filename().string()});

    auto package = project::load_project_folder(folder);
    ASSERT_TRUE(package) << project::to_string(package.error());
    EXPECT_EQ(package->project.name, r.title);
    const project::Scene& scene = package->project.scenes.at(0);
    const TemplatePlan plan = template_plan(r);
    ASSERT_EQ(scene.slices.size(), plan.cards.size());
    double length = 0;
    for (const auto& s : scene.slices) {
      // A slice without a card would have no duration to add, so the test stops here rather than
      // read through an empty value.
      ASSERT_TRUE(s.cw_card);
      length += s.cw_card->duration_ms;
    }
    // The cards together fill 15 seconds for quick-tip and 20 for the other templates. The
    // millisecond of slack takes up rounding in the sum.
    EXPECT_NEAR(length, r.key == "quick-tip" ? 15'000 : 20'000, 1);
    const auto titles = titles_in_order(scene);
    // Without its first letter the search finds filler text written as "Lorem" or as "lorem".
    for (const auto& t : titles) EXPECT_EQ(t.find("orem"), std::string::npos) << t;
    std::vector<std::string> labels;
    for (const auto& card : plan.cards)
      if (!card.label.empty()) labels.push_back(card.label);
    // Cards with an empty label were skipped above, and in_order lets the scene hold further
    // titles between the labels.
    EXPECT_TRUE(in_order(titles, labels));
    // These three templates are also held to labels written out here. The check above takes its
    // labels from template_plan, so a wrong plan could agree with itself.
    if (r.key == "how-to-steps") {
      EXPECT_TRUE(in_order(titles, {"STEP 1", "STEP 2", "STEP 3"}));
    }
    if (r.key == "top-three") {
      EXPECT_TRUE(in_order(titles, {"NUMBER 3", "NUMBER 2", "NUMBER 1"}));
    }
    if (r.key == "quick-tip") {
      EXPECT_TRUE(in_order(titles, {"THE PROBLEM", "THE FIX", "THE RESULT"}));
    }
    // Every title and panel enters with the template's animation.
    for (const auto& track : scene.tracks())
      for (const auto& clip : track.clips) {
        ASSERT_TRUE(clip.anim_in);
        EXPECT_EQ(clip.anim_in->kind, session::title_animation_name(r.title_animation));
      }
  }
}

TEST(CwTemplate, NameComesFromTheTitleAndNoLinkIsFollowed) {
  TempFolder temp;
  ScopedEnv cache("XDG_CACHE_HOME", (temp / "cache").string());
  const fs::path out = temp / "made" / "here";  // made with its parents
  fs::create_directories(temp / "elsewhere");
  fs::create_directories(out);
  // The name the package would get from its title is already taken, and by a link. The tool must
  // neither write through it nor replace it.
  fs::create_directory_symlink(temp / "elsewhere", out / "Sale.clipwright");
  // A killed run's work folder, an hour old, goes at the start of the next run.
  const fs::path killed = out / ".cw-0123456789abcdef.tmp";
  fs::create_directories(killed / "recording");
  std::ofstream(killed / "recording" / "metadata.json") << "{}";
  // Access and modification time, both an hour back. They are set after the files are made,
  // because creating an entry renews its folder's modification time.
  struct timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const fs::path& p : {killed / "recording" / "metadata.json", killed / "recording", killed})
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), hour_ago, 0), 0);
  // Blanks around the key and its case don't matter. A blank inside does: "quick tip" is an
  // unknown key in the failure test below.
  ToolRun got = run({"template", " SALE ", "--out", out.string()});
  ASSERT_TRUE(got.status.success()) << (got.err.empty() ? "" : got.err.back());
  ASSERT_EQ(got.out.size(), 1u);  // no progress without --progress
  // "Sale" is taken by the link, so the next free name gets a number.
  EXPECT_EQ(got.out.back(), (out / "Sale 2.clipwright").string());
  EXPECT_TRUE(fs::is_symlink(out / "Sale.clipwright"));
  // A package written through the link would have landed here.
  EXPECT_TRUE(entries(temp / "elsewhere").empty());
  EXPECT_FALSE(fs::exists(killed));

  // Neither of the two folders exists yet. The package is named by the title "Quick tip", not by
  // the key "quick-tip".
  ToolRun fresh = run({"template", "quick-tip", "--out", (temp / "new" / "deeper").string()});
  ASSERT_TRUE(fresh.status.success());
  EXPECT_EQ(fresh.out.back(), (temp / "new" / "deeper" / "Quick tip.clipwright").string());
}

TEST(CwTemplate, FailuresExplainThemselvesAndLeaveNothing) {
  TempFolder temp;
  ScopedEnv cache("XDG_CACHE_HOME", (temp / "cache").string());
  std::ofstream(temp / "a-file") << "x";
  fs::create_directories(temp / "empty-bin");
  // One failing command line. `says` is a piece of the last stderr line, not the whole of it. The
  // exit code is 1 when the work can't be done, the default here, and 2 when the command line
  // itself is wrong.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
    int code = 1;
  };
  const std::string out = (temp / "out").string();
  const Case cases[] = {
      {"unknown key", {"template", "sales", "--out", out}, "there is no built-in template \"sales\""},
      {"inner space", {"template", "quick tip", "--out", out}, "there is no built-in template"},
      {"out is a file",
       {"template", "sale", "--out", (temp / "a-file").string()},
       "could not make the projects folder"},
      {"out under a file",
       {"template", "sale", "--out", (temp / "a-file" / "x").string()},
       "could not make the projects folder"},
      {"no key", {"template", "--progress"}, "the template's key is missing", 2},
      {"no folder after --out", {"template", "sale", "--out"}, "--out needs a folder", 2},
      {"unknown option", {"template", "sale", "--force"}, "unexpected argument \"--force\"", 2},
      {"unknown command", {"mcp-later"}, "unknown command \"mcp-later\"", 2},
      {"no command", {}, "a command is missing", 2},
  };
  for (const auto& c : cases) {
    ToolRun got = run(c.args);
    // Compares the kind of ending as well as the number, so a tool killed by a signal doesn't pass
    // for one that exited with that code.
    EXPECT_EQ(got.status, (ExitStatus{ExitStatus::Kind::Exited, c.code})) << c.name;
    ASSERT_FALSE(got.err.empty()) << c.name;
    EXPECT_NE(got.err.back().find(c.says), std::string::npos) << c.name << ": " << got.err.back();
    // A caller takes the last stdout line as the package's folder, so a failed run must print
    // nothing there.
    EXPECT_TRUE(got.out.empty()) << c.name;
  }
  EXPECT_TRUE(entries(temp / "out").empty());

  // Folder names the system cannot take, or that would break the last line: one clear line each.
  fs::create_directory_symlink(temp / "gone", temp / "dangling");
  const Case names[] = {
      {"a 256-byte part",
       {"template", "sale", "--out", (temp / std::string(256, 'n')).string()},
       "its part \"nnnnnnnnnnnnnnnnnnnnnnnn\"… is 256 bytes long, more than the 255 the system takes"},
      {"longer than PATH_MAX", {"template", "sale", "--out", ""}, ""},  // filled in below
      {"a dangling link",
       {"template", "sale", "--out", (temp / "dangling" / "x").string()},
       "dangling is a link to " + (temp / "gone").string() + ", which does not exist"},
      {"a line break",
       {"template", "sale", "--out", (temp / "two\nlines").string()},
       "two\\nlines\": a folder name may not hold a line break"},
  };
  // 41 parts of 101 bytes with their slashes make 4141 bytes, over the 4095 limit even before the
  // temporary folder's own path. A part of 100 bytes is well under 255, so the total length is
  // what fails here.
  std::string deep;
  for (int i = 0; i < 41; ++i) deep += "/" + std::string(100, 'd');
  // The leading slash must go: joining an absolute path with `/` would drop the temporary folder
  // in front of it.
  const std::string deep_out = (temp / deep.substr(1)).string();
  // The array is const, so the long path is filled into a copy. Index 1 has to stay the PATH_MAX
  // case, and args[3] is the value after --out.
  std::vector<Case> all(std::begin(names), std::end(names));
  all[1].args[3] = deep_out;
  all[1].says =
      "its path is " + std::to_string(deep_out.size()) + " bytes long, more than the 4095 the system takes";
  for (const auto& c : all) {
    ToolRun got = run(c.args);
    EXPECT_EQ(got.status, (ExitStatus{ExitStatus::Kind::Exited, 1})) << c.name;
    // Stricter than the loop above: exactly one line. The folder with a line break passes because
    // the message shows the break as a backslash and an n.
    ASSERT_EQ(got.err.size(), 1u) << c.name;
    EXPECT_NE(got.err.back().find(c.says), std::string::npos) << c.name << ": " << got.err.back();
    EXPECT_TRUE(got.out.empty()) << c.name;
  }
  // Making the folders through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(temp / "gone"));
  EXPECT_FALSE(fs::exists(temp / "two\nlines"));

  // No ffmpeg anywhere the tool looks.
  {
    // PATH holds a single folder with nothing in it, and CW_FFMPEG names no other program.
    ScopedEnv path("PATH", (temp / "empty-bin").string());
    ScopedEnv ffmpeg("CW_FFMPEG", std::nullopt);
    ToolRun got = run({"template", "sale", "--progress", "--out", out});
    EXPECT_EQ(got.status.value, 1);
    ASSERT_FALSE(got.err.empty());
    EXPECT_NE(got.err.back().find("ffmpeg not found"), std::string::npos) << got.err.back();
    EXPECT_TRUE(entries(temp / "out").empty());
  }
  // A disk that fills up: no file may grow past 64 KiB.
  {
    // prlimit sets the limit and then becomes the tool, so the status read below is the tool's
    // own. A write past 65536 bytes fails with EFBIG, whose text is "File too large". The system
    // also sends SIGXFSZ, which ends a process by default; exit code 1 with a message shows that
    // the tool outlives it.
    Command full{"/usr/bin/prlimit", {"--fsize=65536", CW_TOOL, "template", "sale", "--out", out}};
    // The skip leaves the test function at once. As this is the last block, the checks above have
    // run by then.
    if (!fs::exists(full.program)) GTEST_SKIP() << "prlimit is not installed";
    full.stderr_mode = Stdio::Pipe;
    full.stdout_mode = Stdio::Pipe;
    full.stdin_mode = Stdio::Null;
    auto p = Process::start(full);
    ASSERT_TRUE(p);
    ToolRun got = finish(*p);
    EXPECT_EQ(got.status.value, 1);
    ASSERT_FALSE(got.err.empty());
    EXPECT_NE(got.err.back().find("File too large"), std::string::npos) << got.err.back();
    EXPECT_TRUE(entries(temp / "out").empty());
  }
}

// The clip cache as the tool uses it. ffmpeg runs through a script that
// counts its runs, so a test sees whether a clip was encoded or copied.
class ClipCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be asked before CW_FFMPEG points to the script, or the script could be told to run
    // itself.
    const auto& real = media::ffmpeg_path();
    ASSERT_TRUE(real);
    const fs::path script = temp / "ffmpeg";
    // The unnamed stream is closed at the end of the statement, which matters because the system
    // refuses to run a file still open for writing. `exec` puts ffmpeg in the shell's place, so
    // the tool gets ffmpeg's own exit status, and "$@" hands over the arguments unsplit.
    std::ofstream(script) << "#!/bin/sh\necho run >> '" << (temp / "runs").string() << "'\nexec '"
                          << real->string() << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    ffmpeg_env.emplace("CW_FFMPEG", script.string());
    cache_env.emplace("XDG_CACHE_HOME", (temp / "cache").string());
  }

  // One line per run of the script. Before the first run the file doesn't exist, which counts as
  // 0. The number grows through the whole test, so later checks compare it with a count taken
  // earlier.
  [[nodiscard]] std::size_t encodes() const {
    std::ifstream in(temp / "runs");
    std::stringstream text;
    text << in.rdbuf();
    return lines_of(text.str()).size();
  }
  [[nodiscard]] fs::path clips() const { return temp / "cache" / "Clipwright" / "template-clips"; }

  // The projects folder of the one package that `cw template sale` made in `out`.
  fs::path make_sale(const fs::path& out) {
    ToolRun got = run({"template", "sale", "--out", out.string()});
    EXPECT_TRUE(got.status.success()) << (got.err.empty() ? "" : got.err.back());
    // An empty path tells the caller that the run printed no folder; callers test for it before
    // they open anything.
    return got.out.empty() ? fs::path() : fs::path(got.out.back());
  }

  TempFolder temp;
  // Optional because the values are known in SetUp, and so that a test can put another cache home
  // in place. Declared after `temp`, they are destroyed before it.
  std::optional<ScopedEnv> ffmpeg_env, cache_env;
};

// Binary, so the bytes come back unchanged. A file that can't be opened reads as an empty string.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under `folder` by its relative path; with `with_bytes` false
// only the names count (a package's ids and times differ from make to make).
std::map<std::string, std::string> files_under(const fs::path& folder, bool with_bytes = true) {
  // is_regular_file looks through links, so a linked file counts with its target's bytes; whether
  // something is a link has to be tested separately. A pipe is left out, which matters because
  // reading one could block.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      out[fs::relative(e.path(), folder).string()] = with_bytes ? read_all(e.path()) : "";
  return out;
}

// Whether two sets of files are the same, naming those that differ (their
// bytes would bury the message).
::testing::AssertionResult same_files(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b) {
  // The first loop finds files that `b` lacks or holds with other bytes, the second those that `a`
  // lacks, so a name is reported once.
  std::string differ;
  for (const auto& [name, bytes] : a)
    if (auto other = b.find(name); other == b.end() || other->second != bytes) differ += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.contains(name)) differ += " " + name;
  if (differ.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "these differ:" << differ;
}

// The recording's clip and the pictures: what the cache and the drawing give.
std::map<std::string, std::string> made_media(const fs::path& package) {
  std::map<std::string, std::string> out;
  for (const auto& [name, bytes] : files_under(package))
    if (name.starts_with("recording/channel-") || name.starts_with("media/")) out[name] = bytes;
  return out;
}

TEST_F(ClipCacheTest, ASecondProjectCopiesTheClipAndIsTheSame) {
  const fs::path first = make_sale(temp / "one");
  EXPECT_EQ(encodes(), 1u);
  ASSERT_EQ(entries(clips()).size(), 2u);  // the clip and the pictures
  const fs::path second = make_sale(temp / "two");
  EXPECT_EQ(encodes(), 1u);  // copied, not encoded
  ASSERT_FALSE(first.empty() || second.empty());
  // Names only, as ids and times differ between two packages. The media are compared by their
  // bytes below.
  EXPECT_TRUE(same_files(files_under(first, false), files_under(second, false)));
  const auto media = made_media(first);
  EXPECT_TRUE(same_files(media, made_media(second)));
  // Two empty sets would also count as the same, so this makes sure that a real video segment was
  // compared.
  EXPECT_TRUE(
      std::any_of(media.begin(), media.end(), [](const auto& m) { return m.first.ends_with(".m4s"); }));
  ASSERT_TRUE(project::load_project_folder(second));
}

TEST_F(ClipCacheTest, AnEntryThatDoesNotCheckOutIsMadeAgain) {
  make_sale(temp / "first");
  ASSERT_EQ(entries(clips()).size(), 2u);  // the clip and the pictures
  // What an entry held when it was made, and its largest file: the one damaged.
  struct Stored {
    fs::path entry;
    std::map<std::string, std::string> good;
    fs::path good_copy;
    std::string file;
    std::string in_package;  // the package's folder of the files
    bool encoded = false;    // made again by ffmpeg
  };
  // Finds an entry by a file it holds, so the test needs no knowledge of how entries are named.
  auto stored = [&](std::string_view holding, std::string in_package, bool encoded) {
    // The braces are evaluated from left to right: the copy's name is built from in_package before
    // the string is moved out of it.
    Stored s{{}, {}, temp / ("good-" + in_package), {}, std::move(in_package), encoded};
    for (const auto& e : entries(clips()))
      if (fs::exists(clips() / e / holding)) s.entry = clips() / e;
    s.good = files_under(s.entry);
    fs::copy(s.entry, s.good_copy, fs::copy_options::recursive);
    // Picks the largest file. The index is left out because it has damages of its own below.
    for (const auto& [name, bytes] : s.good)
      if (name != "index" && (s.file.empty() || bytes.size() > s.good.at(s.file).size())) s.file = name;
    return s;
  };
  const Stored clip = stored("channel-1-display-0.m3u8", "recording", true);
  const Stored art = stored("template-backdrop.png", "media", false);
  ASSERT_FALSE(clip.entry.empty() || art.entry.empty());
  const fs::path spare = temp / "elsewhere";
  fs::create_directories(spare);

  struct Damage {
    const char* name;
    const Stored& of;
    std::function<void(const fs::path& file)> apply;  // gets the damaged file in the entry
  };
  // XOR with a value other than zero is sure to change the byte, while the size stays as it was. A
  // check of names and sizes alone would miss this damage.
  auto flip_a_byte = [](const fs::path& f) {
    std::string bytes = read_all(f);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
  };
  // The bytes read through the link are right, so comparing contents alone would accept it. The
  // copy has to be made before the original is removed.
  auto link_to_a_good_copy = [&](const fs::path& f) {
    fs::copy_file(f, spare / f.filename(), fs::copy_options::overwrite_existing);
    fs::remove(f);
    fs::create_symlink(spare / f.filename(), f);
  };
  const Damage damages[] = {
      {"truncated", clip, [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"emptied", clip, [](const fs::path& f) { fs::resize_file(f, 0); }},
      {"a byte changed", clip, flip_a_byte},
      {"missing", clip, [](const fs::path& f) { fs::remove(f); }},
      {"a link to a good copy", clip, link_to_a_good_copy},
      {"the entry a link to a good copy", clip,
       [&](const fs::path& f) {
         // Swaps the whole entry for a link to a full copy of it. The copy is taken first, as the
         // next step deletes the entry.
         fs::remove_all(spare / "entry");
         fs::copy(f.parent_path(), spare / "entry", fs::copy_options::recursive);
         fs::remove_all(f.parent_path());
         fs::create_directory_symlink(spare / "entry", f.parent_path());
       }},
      {"index unreadable", clip,
       [](const fs::path& f) { std::ofstream(f.parent_path() / "index") << "nonsense\n"; }},
      {"index a pipe", clip,
       [](const fs::path& f) {
         // Opening a pipe for reading normally waits for a writer, and none comes here: a tool
         // that just opened the index would hang. The old index is removed because mkfifo refuses
         // a name in use.
         fs::remove(f.parent_path() / "index");
         ASSERT_EQ(::mkfifo((f.parent_path() / "index").c_str(), 0600), 0);
       }},
      {"picture with a byte changed", art, flip_a_byte},
      {"picture a link to a good copy", art, link_to_a_good_copy},
  };
  int n = 0;
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    const Stored& s = d.of;
    // Starts from the good copy, so damages don't add up. If the entry is a link, remove_all takes
    // away the link and leaves its target alone.
    fs::remove_all(s.entry);
    fs::copy(s.good_copy, s.entry, fs::copy_options::recursive);
    d.apply(s.entry / s.file);
    const std::size_t before = encodes();
    const fs::path made = make_sale(temp / ("case-" + std::to_string(n++)));
    ASSERT_FALSE(made.empty());
    // A damaged clip costs one more ffmpeg run. Damaged pictures are made again without ffmpeg, so
    // the count must stand still.
    EXPECT_EQ(encodes(), before + (s.encoded ? 1 : 0));
    // Compared inside EXPECT_TRUE so that a failure doesn't print the media's bytes.
    EXPECT_TRUE(read_all(made / s.in_package / s.file) == s.good.at(s.file));
    // The entry is whole again, a folder of its own.
    EXPECT_FALSE(fs::is_symlink(s.entry));
    EXPECT_TRUE(same_files(files_under(s.entry), s.good));
    EXPECT_EQ(entries(clips()).size(), 2u);
  }
  // Nothing was written through the links.
  EXPECT_TRUE(read_all(spare / clip.file) == clip.good.at(clip.file));
  EXPECT_TRUE(read_all(spare / art.file) == art.good.at(art.file));
  EXPECT_TRUE(same_files(files_under(spare / "entry"), clip.good));
}

TEST_F(ClipCacheTest, WithoutAUsableCacheProjectsAreStillMade) {
  std::ofstream(temp / "a-file") << "x";
  const fs::path other = temp / "other-folder";
  fs::create_directories(other);
  struct Case {
    const char* name;
    // Points the cache home to a place that can't be used. The cases run in order and replace the
    // setting of the one before.
    std::function<void()> prepare;
  };
  std::vector<Case> cases = {
      {"cache home is a file", [&] { cache_env.emplace("XDG_CACHE_HOME", (temp / "a-file").string()); }},
      {"clip folder is a link",
       [&] {
         // Goes back from the file of the first case to the normal cache home. Nothing has been
         // cached there yet, so the name for the link is still free.
         cache_env.emplace("XDG_CACHE_HOME", (temp / "cache").string());
         fs::create_directories(clips().parent_path());
         fs::create_directory_symlink(other, clips());
       }},
  };
  // Permissions hold nobody back who runs as root.
  if (::geteuid() != 0)
    cases.push_back({"clip folder read-only", [&] {
                       // A cache home of its own, because the normal one now holds the link.
                       // Without write permission the folder can be read but takes no new entry.
                       cache_env.emplace("XDG_CACHE_HOME", (temp / "locked").string());
                       fs::create_directories(temp / "locked" / "Clipwright" / "template-clips");
                       fs::permissions(temp / "locked" / "Clipwright" / "template-clips",
                                       fs::perms::owner_read | fs::perms::owner_exec);
                     }});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::size_t before = encodes();
    // Twice, because the second run is the one that would copy from a cache. With none to use,
    // both must encode, hence the two extra runs expected below.
    for (int i = 0; i < 2; ++i) {
      const fs::path made = make_sale(temp / ("case-" + std::to_string(n++)));
      ASSERT_FALSE(made.empty());
      ASSERT_TRUE(project::load_project_folder(made));
    }
    EXPECT_EQ(encodes(), before + 2);
  }
  // The clip folder's link leads here, so a file in it would mean the cache had been written
  // through the link.
  EXPECT_TRUE(entries(other).empty());
}

}  // namespace
}  // namespace cw::tool
