/*
 * Drives the program's App frame by frame on a UI harness, without a real window, and checks its
 * screens, dialogs, window commands and files. `make()` builds an App, `frame()` runs one update
 * and keeps what was painted in `last`, and slow work runs on jobs and tasks that the tests join
 * before drawing the frame that takes the result. The fixtures build on one another: AppTest sets
 * up the environment and harness, KeepOrTrashApp adds a project just made, and Drops adds files to
 * drop. Other tests call the shell's plain functions directly with tables of cases.
 */
#include "shell/app.hpp"
#include "shell/error_dialog.hpp"
#include "shell/import_job.hpp"
#include "shell/keep_or_trash.hpp"
#include "shell/new_project.hpp"
#include "start/recorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <semaphore>
#include <stop_token>

#include "cw/core/files.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/harness.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace wc = ui::window_command;
using cw::session::testing::SessionTest;

// `start_argument` judges the path by its name and by what is on the disk, so the folder holds a
// plain folder, a video with an upper-case extension and a package name that begins with a dash.
TEST(Shell, StartArgument) {
  cw::testing::TempFolder dir;
  fs::create_directories(dir.path() / "plain folder");
  std::ofstream(dir.path() / "clip.MP4") << "x";
  std::ofstream(dir.path() / "-dash.clipwright") << "";
  struct Case {
    std::string arg;
    bool kept;
  };
  // A lower-case package extension is enough even where nothing exists, so that a missing project
  // can be reported later. A video or a plain folder has to be there: "clip.MP4" is kept and
  // "missing.mp4" is not. An upper-case "A.CLIPWRIGHT" that does not exist is dropped too.
  const Case cases[] = {
      {(dir.path() / "nowhere" / "A.clipwright").string(), true},
      {(dir.path() / "nowhere" / "A.clipwright/").string(), true},
      {(dir.path() / "nowhere" / "A.clipwright//").string(), true},
      {(dir.path() / "nowhere" / "notes/").string(), false},
      {(dir.path() / "A.CLIPWRIGHT").string(), false},
      {(dir.path() / "B.screenstudio").string(), true},
      {(dir.path() / "clip.MP4").string(), true},
      {(dir.path() / "missing.mp4").string(), false},
      {(dir.path() / "plain folder").string(), true},
      {(dir.path() / "notes.txt").string(), false},
      {"..", true},  // a folder
  };
  for (const auto& c : cases) {
    auto kept = start_argument({"clipwright", c.arg});
    EXPECT_EQ(kept.has_value(), c.kept) << c.arg;
    if (kept) {
      EXPECT_TRUE(kept->is_absolute());
      EXPECT_TRUE(kept->has_filename()) << *kept;  // a trailing separator is no part of the name
    }
  }
  // A leading "-" is part of the name, made absolute.
  std::error_code ec;
  // The current folder belongs to the whole process, so it is put back right after the call,
  // before an assertion could leave the test and strand the later ones in a deleted folder.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  auto dash = start_argument({"clipwright", "-dash.clipwright"});
  fs::current_path(old);
  ASSERT_TRUE(dash);
  EXPECT_EQ(*dash, dir.path() / "-dash.clipwright");
  EXPECT_FALSE(start_argument({"clipwright"}));
}

TEST(Shell, UpdateDue) {
  Prefs p;
  struct Case {
    bool check;
    std::optional<std::uint64_t> last;
    std::uint64_t now;
    bool fake;
    bool due;
  };
  // The limit is one day of 86,400 seconds, and reaching it counts: 86,399 is too early. A last
  // check later than now, 500,000 against 100, is due as well, so a clock set back cannot hold
  // checks off. With checks switched off nothing makes one due, not even a missing time.
  const Case cases[] = {
      {true, std::nullopt, 100, false, true}, {true, 0, 86'399, false, false},
      {true, 0, 86'400, false, true},         {true, 500'000, 100, false, true},
      {true, 500'000, 100, true, true},       {false, std::nullopt, 5, true, false},
  };
  for (const auto& c : cases) {
    p.check_updates = c.check;
    p.last_update_check = c.last;
    EXPECT_EQ(update_check_due(p, c.now, c.fake), c.due) << c.now;
  }
}

TEST(Shell, SourceNamesAndRegion) {
  EXPECT_EQ(source_display_name(source::ProjectFolder{"/p/Demo.clipwright"}), "Demo");
  EXPECT_EQ(source_display_name(source::BuiltinTemplate{"sale"}), "Sale");
  EXPECT_EQ(source_display_name(source::TemplateFile{"/t/Promo.cwtemplate"}), "Promo");
  EXPECT_EQ(source_display_name(source::ProjectFolder{"/p/.."}), "");
  // A folder is never cut at a dot that is no package extension.
  EXPECT_EQ(source_display_name(source::ProjectFolder{"/r/Display 2026-12-29 01.19.30"}),
            "Display 2026-12-29 01.19.30");
  EXPECT_EQ(source_display_name(source::ProjectFolder{"/p/v1.2.screenstudio"}), "v1.2");
  EXPECT_EQ(source_display_name(source::VideoFile{"/v/take.01.mp4"}), "take.01");
  // At a scale of 2 the edges grow outward to whole pixels: 0.4 and 1.4 go down to 0 and 1, and
  // 200.2 goes up to 201. The corner value 10 comes out as 40, twice the scaled 20. The second
  // rectangle has no width and is left out.
  const RegionRect rects[] = {{{{0.2f, 0.7f}, {100.1f, 40}}, 10}, {{{5, 5}, {5, 50}}, 0}};
  auto px = region_pixels(rects, 2);
  ASSERT_EQ(px.size(), 1u);
  EXPECT_EQ(px[0], (platform::RoundedRect{0, 1, 201, 80, 40}));
}

TEST(Shell, CardRows) {
  struct Case {
    SourceKey key;
    bool appending;
    std::uint64_t done, total;
    bool cancel;
    double seconds;
    std::string title, status, percent, time_left;
  };
  cw::testing::TempFolder dir;
  std::ofstream(dir.path() / "talk.mp4") << "x";
  // This key is made from a path with a file behind it; the keys below are built by hand and name
  // paths that need not exist.
  const SourceKey video = source_from_path(dir.path() / "talk.mp4");
  const SourceKey sale = source::BuiltinTemplate{"sale"};
  const SourceKey other = source::ProjectFolder{"/p/Other.clipwright"};
  const SourceKey old = source::ProjectFolder{"/p/Old.screenstudio"};
  const SourceKey a = source::ProjectFolder{"/p/a.screenstudio"};
  // `done` and `total` change their unit with the source: parts of the work for a template,
  // milliseconds for a video or an added project, bytes for an import. 12,000 of 200,000 ms reads
  // "12s of 4 min", since 200 s is rounded up to whole minutes. A template's text changes at 25%
  // and is the saving text at 90%. The time left comes from the share done: half after 30 s leaves
  // 30 s. At 2% it is still an estimate, and a cancel replaces it.
  const Case cases[] = {
      {sale, false, 24, 100, false, 0, "Making the video from the template", "Drawing the background\u2026",
       "24%", "Estimating\u2026"},
      {sale, false, 25, 100, false, 0, "Making the video from the template",
       "Laying out the titles and cards\u2026", "25%", "Estimating\u2026"},
      {sale, false, 90, 100, false, 0, "Making the video from the template", "Saving the project\u2026",
       "90%", "Estimating\u2026"},
      {video, true, 12'000, 200'000, false, 0, "Adding video to project", "12s of 4 min", "6%",
       "Estimating\u2026"},
      {other, true, 1, 2, false, 30, "Adding project to the end", "1s of 1s", "50%", "About 30s left"},
      {old, false, 1'500'000'000, 3'000'000'000, false, 2, "Importing project", "1.50 of 3.00 GB", "50%",
       "About 2s left"},
      {old, false, 9, 10, false, 2, "Importing project", "0.00 of 0.00 GB", "90%", "About 0s left"},
      {old, false, 2, 100, false, 50, "Importing project", "0.00 of 0.00 GB", "2%", "Estimating\u2026"},
      {old, false, 1, 100, true, 50, "Importing project", "0.00 of 0.00 GB", "1%", "Cancelling\u2026"},
      {video, false, 10, 200, false, 0, "Importing video", "1s of 1s", "5%", "Estimating\u2026"},
  };
  for (const auto& c : cases) {
    auto r = opening_card_rows({c.key, c.done, c.total, c.cancel, c.appending, c.seconds});
    EXPECT_EQ(r.title, c.title) << source_text(c.key);
    EXPECT_EQ(r.status, c.status) << source_text(c.key);
    EXPECT_EQ(r.percent, c.percent) << source_text(c.key);
    // "About 0s left" marks the row of 9 in 10 after 2 s, whose time is not compared here; the
    // same numbers are checked by themselves after the loop.
    if (c.time_left != "About 0s left") {
      EXPECT_EQ(r.time_left, c.time_left) << source_text(c.key);
    }
  }
  // 0.9 after 2 s: 0.22 s left, shown as at least one second.
  EXPECT_EQ(opening_card_rows({a, 9, 10, false, false, 2}).time_left, "About 1s left");
  // 61 s left rounds up to minutes.
  EXPECT_EQ(opening_card_rows({a, 50, 100, false, false, 61}).time_left, "About 2 min left");
  // Durations start at one second, even for 0, and a whole number of minutes is not rounded
  // further: 180,000 ms stays "3 min".
  EXPECT_EQ(duration_text(0), "1s");
  EXPECT_EQ(duration_text(180'000), "3 min");
}

TEST(OpeningCard, LoomImportsSayWhatTheyDo) {
  const std::string link = "https://www.loom.com/share/0123456789abcdef0123456789abcdef";
  // A link travels in the same key type as a folder, and the card tells the two apart by the text.
  // The name shown is then the link itself, not a file name taken from its end.
  const SourceKey key = source::ProjectFolder{link};
  // The halfway mark divides the import: 499 of 1000 is still the download, and 500 is already the
  // making of the project.
  auto rows = opening_card_rows({key, 499, 1000, false, false, 2});
  EXPECT_EQ(rows.title, "Importing from Loom");
  EXPECT_EQ(rows.name, link);
  EXPECT_EQ(rows.status, "Downloading the video\u2026");
  EXPECT_EQ(rows.hint, "Your Loom video stays as it is. The new project is saved to Clipwright Projects.");
  EXPECT_EQ(opening_card_rows({key, 500, 1000, false, false, 2}).status, "Making the project\u2026");
}

// The App on the harness, the EGL device standing for the window's.
class AppTest : public SessionTest {
 protected:
  // The palette slots are state outside the fixture, so they are reset for each test; otherwise an
  // appearance chosen in one test could show in the next.
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    ui::reset_palette_slots();
  }
  // Builds an App on the harness's context and the fixture's graphics device. With `handle` it
  // also gets a window number, for the tests that look at the window's shape. The region hook
  // stores each shape in `regions` and reports success; it holds `this`, so the App must not
  // outlive the fixture.
  std::unique_ptr<App> make(std::vector<std::string> args, bool handle = false) {
    CreateContext cc;
    cc.ctx = &harness.ctx();
    cc.repaint = [] {};
    cc.gpu_device = gpu.device;
    cc.gpu_queue = gpu.queue;
    cc.args = std::move(args);
    if (handle) cc.native_window = 7;
    cc.set_region = [this](std::uint64_t, std::span<const platform::RoundedRect> r) {
      regions.emplace_back(r.begin(), r.end());
      return true;
    };
    return create_app(std::move(cc));
  }
  // One frame; the window commands it sent.
  std::vector<ui::WindowCommand> frame(App& app, bool close = false) {
    // A new WindowFrame per frame means that the returned commands are this frame's alone.
    // `closed` is written again in each frame and is true only when a close was asked for and the
    // App did not cancel it, so a test has to read it before drawing the next one.
    ui::WindowFrame f;
    f.close_requested = close;
    f.monitor_size = ui::Vec2{1920, 1080};
    last = harness.frame([&](ui::Ui& root) { app.update(root, f); });
    closed = close && !f.close_cancelled();
    return f.commands;
  }
  // The user has answered the file dialog: its task ends, then the frame
  // that takes the answer.
  void answered(App& app) {
    app.tasks->join_all();
    frame(app);
  }
  // Frames until the Opening screen has ended.
  void until_opened(App& app) {
    // The limit keeps a screen that does not end from hanging the test. Reaching it reports
    // nothing here, so callers check the screen themselves. Joining first means that the job's
    // message is already waiting when the frame looks for it.
    for (int i = 0; i < 2000 && std::holds_alternative<screen::Opening>(app.screen); ++i) {
      // The job's end, then the frame that takes its message.
      for (auto& j : app.jobs) j.join();
      frame(app);
    }
  }
  // These are set before any App exists and last as long as the fixture, so preferences, projects,
  // recordings and the Trash all land under `temp` and not in the real home folder.
  cw::testing::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
  cw::testing::ScopedEnv home{"HOME", (temp / "home").string()};
  cw::testing::ScopedEnv data{"XDG_DATA_HOME", (temp / "data").string()};
  ui::testing::Harness harness{{1440, 900}};
  ui::testing::FrameRecord last;
  bool closed = false;
  // One entry for each call of the region hook, so `back()` is the shape the window has now.
  std::vector<std::vector<platform::RoundedRect>> regions;
};

TEST_F(AppTest, WindowModes) {
  auto app = make({"clipwright"});
  // The window leaves 40 points of the width and 80 of the height free: 1366 × 768 gives 1326 ×
  // 688. It sits in the middle but 10 points higher: (1366 − 1326) / 2 = 20 across, and 40 − 10 =
  // 30 down.
  app->window.monitor_size = ui::Vec2{1366, 768};
  ui::WindowFrame f;
  app->set_full_window(harness.ctx(), f, true);
  // The second call finds the window already full and must send nothing, so the count below is
  // that of one call.
  app->set_full_window(harness.ctx(), f, true);
  ASSERT_EQ(f.commands.size(), 6u);  // once
  EXPECT_EQ(std::get<wc::InnerSize>(f.commands[3]).size, (ui::Vec2{1326, 688}));
  EXPECT_EQ(std::get<wc::OuterPosition>(f.commands[4]).position, (ui::Vec2{20, 30}));
  EXPECT_EQ(app->window.repaint_frames, 3);
  f.commands.clear();
  app->window.monitor_size = std::nullopt;
  // Cleared by hand, since a window still marked as full would send no commands.
  app->window.full = false;
  app->set_full_window(harness.ctx(), f, true);
  // With no monitor known the size is 1440 × 900, and the position is the one a 1920 × 1080
  // monitor would give: (1920 − 1440) / 2 = 240 and 90 − 10 = 80.
  EXPECT_EQ(std::get<wc::InnerSize>(f.commands[3]).size, (ui::Vec2{1440, 900}));
  EXPECT_EQ(std::get<wc::OuterPosition>(f.commands[4]).position, (ui::Vec2{240, 80}));
  f.commands.clear();
  // The small window is centred across, (1920 − 520) / 2 = 700, and its lower edge stays 96 points
  // above the bottom: 1080 − 110 − 96 = 874.
  resize_window(f, ui::Vec2{1920, 1080}, 520, 110);
  EXPECT_EQ(std::get<wc::OuterPosition>(f.commands[1]).position, (ui::Vec2{700, 874}));
  f.commands.clear();
  resize_window(f, std::nullopt, 520, 110);
  // Without a monitor there is nothing to place the window against, so the size is sent and the
  // position is left as it is.
  EXPECT_EQ(f.commands.size(), 1u);
}

TEST_F(AppTest, HooksAndFirstFrame) {
  // Passing a window handle matters here: the region checks below need the hook to be called.
  auto app = make({"clipwright"}, true);
  // Start-up saved the defaults with the due update check's time.
  auto saved = cw::read_file(temp / "config" / "Clipwright" / "prefs.json");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(deserialize_prefs(*saved)->last_update_check.has_value());
  // The compact window is cleared to full transparency, so that only the bar is seen; once `full`
  // is set, the palette's background takes over.
  EXPECT_EQ(app->clear_color().a, 0);
  auto cmds = frame(*app);
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(std::get<wc::InnerSize>(cmds[0]).size, (ui::Vec2{1200, 720}));
  // The first frame lays out the bar: the region is its rounded rectangle.
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].size(), 1u);
  app->window.full = true;
  EXPECT_EQ(app->clear_color(), ui::active_palette()[ui::Role::bg]);
  app->window.full = false;
  // Raw input: the compact window grows by 300 and the pointer did not move.
  ui::FrameInput in;
  // The first call gives the hook a height to compare with. At the second the height has gone from
  // 82 to 382, and the old pointer is moved along by the same 300, from 20 to 320. The last call
  // passes true again and must leave its pointer as given, although the height changed once more.
  in.screen_size = {1200, 82};
  in.pointer = ui::Vec2{10, 20};
  app->raw_input_hook(in, true);
  in.screen_size = {1200, 382};
  app->raw_input_hook(in, false);
  EXPECT_EQ(in.pointer, (ui::Vec2{10, 320}));
  in.screen_size = {1200, 82};
  in.pointer = ui::Vec2{3, 4};
  app->raw_input_hook(in, true);
  EXPECT_EQ(in.pointer, (ui::Vec2{3, 4}));
  // Closing on the start screen ends the loop; on_exit without an editor writes nothing.
  frame(*app, true);
  EXPECT_TRUE(closed);
  app->on_exit();
}

TEST_F(AppTest, OpensArgumentIntoEditor) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  ASSERT_FALSE(folder.empty());
  auto app = make({"clipwright", folder.string()});
  // This frame turns the argument into a request, starts the job and shows the Opening screen. The
  // job is joined only afterwards, so that this screen is certain to be seen.
  auto cmds = frame(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Opening>(app->screen));
  for (auto& j : app->jobs) j.join();
  frame(*app);  // the spinner, then the message taken in the same frame
  EXPECT_NE(last.text("Opening Demo"), nullptr);
  EXPECT_TRUE(std::any_of(cmds.begin(), cmds.end(), [](auto& c) {
    auto* t = std::get_if<wc::Title>(&c);
    return t != nullptr && t->text.empty();
  }));
  EXPECT_TRUE(app->window.full);
  until_opened(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen)) << app->requests.error.value_or("");
  EXPECT_EQ(std::get<screen::Editor>(app->screen).editor->folder, folder);
  // A project that opened goes to the front of the recent list.
  EXPECT_EQ(app->prefs.recent.front(), folder);
  EXPECT_FALSE(app->requests.error);
  // Later frames start with no request.
  frame(*app);
  EXPECT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
  // A close returns to the compact bar.
  frame(*app, true);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  EXPECT_FALSE(app->window.full);
}

TEST_F(AppTest, FailedOpensAndNotices) {
  const fs::path folder = package("Broken", session::testing::red_then_blue(1, 1), 2000);
  // The package stays a package, but its project file is no JSON any more, so the load fails and
  // the reason comes up in the error dialog.
  std::ofstream(folder / "project.json") << "{ not json";
  auto app = make({"clipwright", folder.string()});
  frame(*app);
  until_opened(*app);
  ASSERT_TRUE(app->requests.error);
  EXPECT_TRUE(app->requests.error->starts_with("Could not open " + folder.string() + ":\n"))
      << *app->requests.error;
  frame(*app);
  ASSERT_NE(last.text("Something went wrong"), nullptr);
  EXPECT_TRUE(last.text("Something went wrong")->strong);
  // Escape closes it.
  harness.key(ui::Key::Escape, true);
  frame(*app);
  harness.key(ui::Key::Escape, false);
  EXPECT_FALSE(app->requests.error);

  // A folder that is no package: a notice.
  fs::create_directories(temp / "empty.clipwright");
  // `open_at_start` is how a test asks for a project without an argument: the next frame takes it
  // and starts the job.
  app->requests.open_at_start = source::ProjectFolder{temp / "empty.clipwright"};
  frame(*app);
  until_opened(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  EXPECT_FALSE(app->requests.error) << *app->requests.error;
  // The two failures are shown differently. A folder that exists but holds no recording gives a
  // quiet notice on the start screen, and a path that does not exist gives the modal error dialog.
  EXPECT_EQ(std::get<screen::Start>(app->screen).state.notice.value_or(""),
            "\u201cempty\u201d has no recording in it");
  // A missing key is no folder: the store's text in the dialog.
  app->requests.open_at_start = source::ProjectFolder{temp / "missing.clipwright"};
  frame(*app);
  until_opened(*app);
  ASSERT_TRUE(app->requests.error);
  // The dialog is modal: a press on the backdrop does not reach the start
  // screen's drag; its release closes the dialog; then the drag works again.
  auto drags = [](const std::vector<ui::WindowCommand>& cs) {
    return std::count_if(cs.begin(), cs.end(),
                         [](const ui::WindowCommand& c) { return std::holds_alternative<wc::StartDrag>(c); });
  };
  // Draws the dialog before the pointer does anything, so that the press below meets it and not
  // the start screen.
  frame(*app);
  harness.move_to({5, 5});
  frame(*app);
  harness.press();
  EXPECT_EQ(drags(frame(*app)), 0);
  harness.release();
  frame(*app);
  EXPECT_FALSE(app->requests.error);
  frame(*app);
  // A press alone is a click: the drag starts once the held pointer has
  // moved the toolkit's threshold, and only once.
  harness.press();
  EXPECT_EQ(drags(frame(*app)), 0);
  // From (5, 5) to (8, 8) is a little over 4 points, still short of the threshold. The next move
  // is exactly `kDragThreshold` long, which shows that reaching it is enough.
  harness.move_to({8, 8});
  EXPECT_EQ(drags(frame(*app)), 0);
  harness.move_to({5, 5 + kDragThreshold});
  EXPECT_EQ(drags(frame(*app)), 1);
  // A drag goes to the window system once; further movement with the button held must not ask for
  // it again.
  harness.move_to({40, 40});
  EXPECT_EQ(drags(frame(*app)), 0);
  harness.release();
  frame(*app);
  // Pressed and released in place: no drag at all.
  harness.move_to({5, 5});
  frame(*app);
  harness.press();
  EXPECT_EQ(drags(frame(*app)), 0);
  harness.release();
  EXPECT_EQ(drags(frame(*app)), 0);
}

// Each dialog's card is as high as its content at the faces' real line
// heights: every button lies whole inside the card, above its lower edge,
// with a message of one line or of several.
TEST(DialogCards, EveryButtonLiesInsideItsCard) {
  const std::string long_name(120, 'n');
  const std::string long_text =
      "Could not open /home/someone/Clipwright Projects/A project with a rather long name.clipwright:\n"
      "project.json is damaged: unexpected character at line 1 column 3. The file was left as it was.";
  struct Case {
    const char* name;
    std::function<ui::Rect(ui::Ui&)> draw;
    std::vector<std::string> buttons;
  };
  // Each entry draws one dialog and returns its card, with the labels to look for on it. The long
  // name and the text of two lines make the cards wrap, which is where a height counted wrongly
  // would push a button over the edge.
  const std::vector<Case> cases{
      {"error, one line",
       [](ui::Ui& root) { return draw_error_dialog(root, "The disk is full.", false).card; },
       {"OK"}},
      {"error, several lines",
       [&](ui::Ui& root) { return draw_error_dialog(root, long_text, true).card; },
       {"OK"}},
      {"keep a recording",
       [](ui::Ui& root) {
         // These questions return the user's answer, which is of no interest here, and hand back
         // the card through their last argument.
         ui::Rect r;
         (void)draw_keep_question(root, "Demo", false, r);
         return r;
       },
       {"Keep", "Move to Trash", "Cancel"}},
      {"keep a project of a long name",
       [&](ui::Ui& root) {
         ui::Rect r;
         (void)draw_keep_question(root, long_name, true, r);
         return r;
       },
       {"Keep", "Move to Trash", "Cancel"}},
      {"move to the Trash",
       [](ui::Ui& root) {
         ui::Rect r;
         (void)draw_trash_question(root, "Demo", r);
         return r;
       },
       {"Move to Trash", "Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::Harness h{{1440, 900}};
    ui::Rect card;
    ui::testing::FrameRecord f;
    // A dialog's first frame measures its card out of sight, so the sizes are taken from the
    // third. `card` and `f` then belong to the same frame.
    for (int i = 0; i < 3; ++i) f = h.frame([&](ui::Ui& root) { card = c.draw(root); });
    EXPECT_TRUE(ui::Rect({0, 0}, {1440, 900}).contains(card.min)) << "the card is out of sight";
    for (const std::string& label : c.buttons) {
      const ui::Shape* text = f.text(label);
      ASSERT_NE(text, nullptr) << label;
      // The button: the smallest fill under its label.
      std::optional<ui::Rect> button;
      // The card and whatever lies behind it are fills under the label too, so the one with the
      // smallest area is taken as the button.
      for (const ui::Shape* fill : f.of_kind(ui::ShapeKind::RectFilled)) {
        const ui::Rect r{fill->points[0], fill->points[1]};
        if (r.contains(text->points[0]) &&
            (!button || r.width() * r.height() < button->width() * button->height()))
          button = r;
      }
      ASSERT_TRUE(button) << label;
      EXPECT_GE(button->min.y, card.min.y) << label;
      // Inside the card's margin of 20, where its content is cut.
      EXPECT_LE(button->max.y, card.max.y - 19) << label << ": the button crosses the card's lower edge";
      EXPECT_GE(button->min.x, card.min.x) << label;
      EXPECT_LE(button->max.x, card.max.x) << label;
    }
  }
}

TEST(KeepOrTrash, Texts) {
  EXPECT_EQ(keep_title(false), "Keep this recording?");
  EXPECT_EQ(keep_title(true), "Keep this project?");
  EXPECT_EQ(keep_message("Demo", false),
            "\u201cDemo\u201d was just recorded. Keep it in your projects, or move it to the Trash?");
  EXPECT_EQ(
      keep_message("Demo", true),
      "\u201cDemo\u201d was just made from a template. Keep it in your projects, or move it to the Trash?");
  EXPECT_EQ(
      trash_message("Demo"),
      "\u201cDemo\u201d and its recording will be moved to the Trash. You can put it back from the Trash in "
      "your file manager.");
  struct Case {
    TrashReason reason;
    bool ok;
    std::optional<std::string> error, notice;
  };
  // A failure gives an error and no notice, a success at most a notice. After the question about a
  // new project a success says nothing, since the user has just chosen it there. The other reasons
  // name the project or template that was moved.
  const Case cases[] = {
      {TrashReason::KeepQuestion, true, std::nullopt, std::nullopt},
      {TrashReason::KeepQuestion, false, "Could not move the recording to the Trash: why", std::nullopt},
      {TrashReason::EditorRequest, true, std::nullopt, "Moved \u201cDemo\u201d to the Trash"},
      {TrashReason::EditorRequest, false, "Could not move \u201cDemo\u201d to the Trash: why", std::nullopt},
      {TrashReason::RecentProject, true, std::nullopt, "Moved \u201cDemo\u201d to the Trash"},
      {TrashReason::Template, true, std::nullopt, "Moved the template \u201cDemo\u201d to the Trash"},
      {TrashReason::Template, false, "Could not move the template \u201cDemo\u201d to the Trash: why",
       std::nullopt},
  };
  for (const auto& c : cases) {
    TrashOutcome o{"/p/Demo.clipwright", "Demo", c.reason, {}};
    // The outcome starts as a success; the failing rows replace it with the text "why", which has
    // to appear at the end of the message.
    if (!c.ok) o.result = std::unexpected(std::string("why"));
    const TrashNews news = trash_news(o);
    EXPECT_EQ(news.error, c.error);
    EXPECT_EQ(news.notice, c.notice);
  }
}

TEST(KeepOrTrash, OnlyProjectPackagesAreTrashed) {
  cw::testing::TempFolder dir;
  // Should the refusal fail, the folder would be moved into the temporary Trash and not into the
  // user's own.
  cw::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  fs::create_directories(dir / "plain");
  // The folder exists but is no package. It must be turned down with its full path in the reason
  // and stay where it is.
  auto refused = trash_project(dir / "plain", std::stop_token{}, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not a project package: " + (dir / "plain").string());
  EXPECT_TRUE(fs::exists(dir / "plain"));
}

// Opens a package as a project just made, the state in which a close asks whether to keep it, and
// offers the clicks, keys and waits that the tests of this question share.
class KeepOrTrashApp : public AppTest {
 protected:
  // The editor of a just-made project "Demo", in the recent list.
  std::unique_ptr<App> open_just_made(bool from_template = false) {
    // Puts the project and a second entry in the recent list, then opens it through the normal
    // start road. A failed open is recorded but the App is still returned, so the tests assert the
    // Editor screen before they use it.
    folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
    auto app = make({"clipwright"});
    add_recent_project(app->prefs, folder);
    add_recent_project(app->prefs, temp / "other.clipwright");
    // Both requests carry the same key. The one in `just_made_key` marks the project as new, and
    // without it a close would go to the start screen with no question.
    app->requests.just_made_key = source::ProjectFolder{folder};
    app->requests.open_at_start = source::ProjectFolder{folder};
    frame(*app);
    until_opened(*app);
    EXPECT_TRUE(std::holds_alternative<screen::Editor>(app->screen)) << app->requests.error.value_or("");
    // Set on the open editor, because the key above is a plain folder and says nothing of a
    // template.
    if (auto* e = std::get_if<screen::Editor>(&app->screen)) e->editor->from_template = from_template;
    return app;
  }
  void click(App& app, const std::string& text) {
    // What a person clicks is on the screen: a dialog's first frame only
    // measures its card, out of sight.
    frame(app);
    const auto* shape = last.text(text);
    ASSERT_NE(shape, nullptr) << text;
    // The pointer rests on the label for a frame before the press, and press and release get a
    // frame each, so that the toolkit sees hover, press and release as separate steps. A label
    // that is missing ends this helper, but the calling test goes on.
    harness.move_to(shape->points.at(0) + ui::Vec2{4, 4});
    frame(app);
    harness.press();
    frame(app);
    harness.release();
    frame(app);
  }
  // Compares the start only: wrapped text is painted line by line, so the full message is not
  // found as one shape.
  bool painted(const std::string& start) const {
    for (const auto* t : last.texts())
      if (t->text.starts_with(start)) return true;
    return false;
  }
  void escape(App& app) {
    // The key is released in a frame of its own, so that a later Escape counts as a new press.
    harness.key(ui::Key::Escape, true);
    frame(app);
    harness.key(ui::Key::Escape, false);
    frame(app);
  }
  // The move runs on a job; the frame after the join takes its outcome, and the recent list and
  // the messages change then.
  void until_trashed(App& app) {
    for (auto& j : app.trash_jobs) j.job.join();
    frame(app);
  }
  // Reads the preferences from the disk, as a new start of the program would, to show that a
  // change was saved and not just held in memory.
  std::vector<fs::path> saved_recent() {
    auto prefs = load_prefs();
    return prefs.recent;
  }
  cw::testing::ScopedEnv data{"XDG_DATA_HOME", (temp / "data").string()};
  fs::path folder;
};

TEST_F(KeepOrTrashApp, TheQuestionAndItsCancels) {
  // The wording depends on where the project came from, so the whole round is run for a recording
  // and for a template.
  for (bool from_template : {false, true}) {
    auto app = open_just_made(from_template);
    ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
    frame(*app, true);
    EXPECT_FALSE(closed);
    ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
    ASSERT_NE(last.text(keep_title(from_template)), nullptr);
    // The message wraps: its start is on the first line.
    EXPECT_TRUE(painted(from_template ? "\u201cDemo\u201d was just made from"
                                      : "\u201cDemo\u201d was just recorded."));
    // Escape takes the question away and leaves the editor open. The next close asks again, since
    // cancelling does not count as an answer.
    escape(*app);
    EXPECT_FALSE(app->keep_or_trash);
    EXPECT_EQ(last.text(keep_title(from_template)), nullptr);
    ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
    frame(*app, true);
    click(*app, "Cancel");
    EXPECT_FALSE(app->keep_or_trash);
    EXPECT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
    EXPECT_TRUE(fs::exists(folder));
    // Left by another road, the question does not follow the next editor.
    frame(*app, true);
    EXPECT_TRUE(app->keep_or_trash);
    // Going to the start screen directly stands for leaving the editor by some way other than the
    // question's buttons.
    ui::WindowFrame elsewhere;
    app->show_start_screen(harness.ctx(), elsewhere);
    frame(*app);
    EXPECT_FALSE(app->keep_or_trash);
    // Clears the package away so that the next round can make its own "Demo".
    fs::remove_all(folder);
  }
}

TEST_F(KeepOrTrashApp, KeepSavesAndNeverAsksAgain) {
  auto app = open_just_made();
  frame(*app, true);
  click(*app, "Keep");
  ASSERT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  EXPECT_TRUE(fs::exists(folder / "project.json"));
  // Opened a second time without `just_made_key`, as from the recent list; the close that follows
  // must go straight to the start screen.
  app->requests.open_at_start = source::ProjectFolder{folder};
  frame(*app);
  until_opened(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen)) << app->requests.error.value_or("");
  frame(*app, true);
  EXPECT_TRUE(std::holds_alternative<screen::Start>(app->screen));
}

TEST_F(KeepOrTrashApp, MoveToTrashTakesThePackageOutOfTheRecentList) {
  auto app = open_just_made();
  frame(*app, true);
  click(*app, "Move to Trash");
  ASSERT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  until_trashed(*app);
  // The freedesktop.org Trash keeps the package itself under "files" and a record of the same name
  // with ".trashinfo" under "info". Both have to be there for a file manager to put it back.
  const fs::path trashed = temp / "data/Trash/files" / folder.filename();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(trashed / "project.json"));
  EXPECT_TRUE(fs::exists(temp / "data/Trash/info" / (folder.filename().string() + ".trashinfo")));
  // Only the trashed project leaves the list. The other entry does not exist on the disk and stays
  // all the same, so this is no general clearing of missing projects.
  EXPECT_EQ(app->prefs.recent, std::vector<fs::path>{temp / "other.clipwright"});
  EXPECT_EQ(saved_recent(), app->prefs.recent);
  EXPECT_EQ(std::get<screen::Start>(app->screen).state.notice, std::nullopt);
  EXPECT_EQ(app->requests.error, std::nullopt);
}

TEST_F(KeepOrTrashApp, TheEditorsOwnRequestSaysWhereTheProjectWent) {
  auto app = open_just_made();
  auto& editor = *std::get<screen::Editor>(app->screen).editor;
  // With `fresh_project` off the question about keeping cannot come up, so what appears is the
  // answer to the editor's own request.
  editor.fresh_project = false;
  editor.trash_requested = true;
  frame(*app);
  ASSERT_NE(last.text("Move to Trash?"), nullptr);
  EXPECT_TRUE(painted("\u201cDemo\u201d and its recording will be moved"));
  escape(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
  // Escape must also clear the request, or the question would be back in the following frame.
  EXPECT_FALSE(std::get<screen::Editor>(app->screen).editor->trash_requested);
  std::get<screen::Editor>(app->screen).editor->trash_requested = true;
  frame(*app);
  click(*app, "Move to Trash");
  until_trashed(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  EXPECT_EQ(std::get<screen::Start>(app->screen).state.notice, "Moved \u201cDemo\u201d to the Trash");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(KeepOrTrashApp, AnUnusableTrashLeavesProjectAndRecentListAsTheyWere) {
  auto app = open_just_made();
  fs::create_directories(temp / "data");
  // A plain file where the Trash folder should be makes the move fail, whatever rights the test
  // runs with.
  std::ofstream(temp / "data/Trash") << "not a folder";
  // A copy, taken before the attempt, to compare with the list after the failure.
  const auto recent = app->prefs.recent;
  frame(*app, true);
  click(*app, "Move to Trash");
  until_trashed(*app);
  ASSERT_TRUE(app->requests.error);
  EXPECT_TRUE(app->requests.error->starts_with("Could not move the recording to the Trash: "))
      << *app->requests.error;
  EXPECT_TRUE(fs::exists(folder / "project.json"));
  EXPECT_EQ(app->prefs.recent, recent);
}

// Real files for the drop tests: videos (they must exist), packages, sounds.
class Drops : public KeepOrTrashApp {
 protected:
  void SetUp() override {
    KeepOrTrashApp::SetUp();
    if (HasFatalFailure()) return;
    // The three packages differ in one respect each: Other has a project file, Upper has one but
    // an upper-case extension, and Empty has none. In the editor only the first of them can be
    // added to the open project.
    fs::create_directories(temp / "drops/Other.clipwright");
    std::ofstream(temp / "drops/Other.clipwright/project.json") << "{}";
    fs::create_directories(temp / "drops/Upper.CLIPWRIGHT");
    std::ofstream(temp / "drops/Upper.CLIPWRIGHT/project.json") << "{}";
    fs::create_directories(temp / "drops/Empty.clipwright");
    // These hold a single "x", because the sorting goes by name and existence and does not look
    // inside. "Old.screenstudio" is a plain file here, not a folder.
    for (const char* f : {"a.mp4", "b.MOV", "c.m4v", "take.wav", "notes.txt", "Old.screenstudio"})
      std::ofstream(temp / "drops" / f) << "x";
  }
  fs::path d(const char* name) const { return temp / "drops" / name; }
};

TEST_F(Drops, WhatEachItemAsksForOnEachScreen) {
  struct Case {
    const char* item;
    const char* editor;     // "append", "open" or "" (ignored)
    const char* elsewhere;  // on another screen
  };
  // In the editor a video or a complete package is added to the open project; the other packages
  // open in its place. On other screens both are opened. Sounds, other files and a video that does
  // not exist are ignored.
  const Case cases[] = {
      {"a.mp4", "append", "open"},
      {"b.MOV", "append", "open"},
      {"c.m4v", "append", "open"},
      {"Other.clipwright", "append", "open"},
      {"Upper.CLIPWRIGHT", "open", "open"},
      {"Empty.clipwright", "open", "open"},
      {"Old.screenstudio", "open", "open"},
      {"take.wav", "", ""},
      {"notes.txt", "", ""},
      {"missing.mp4", "", ""},
  };
  // Names the request that was filled, append before open before voice. For a single item this
  // loses nothing, as it fills at most one of them.
  auto what = [](const DropRequests& r) {
    return r.append ? "append" : r.open ? "open" : r.my_voice.empty() ? "" : "voice";
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(what(sort_drops({d(c.item)}, true, false)), c.editor) << c.item;
    EXPECT_STREQ(what(sort_drops({d(c.item)}, false, false)), c.elsewhere) << c.item;
  }
  // With the My voice form open a sound becomes a take; the last path of each request wins.
  auto many = sort_drops(
      {d("take.wav"), d("a.mp4"), d("Old.screenstudio"), d("c.m4v"), d("take.wav"), d("Upper.CLIPWRIGHT")},
      true, true);
  // Takes are a list and keep both drops of the same file, while the other two requests hold one
  // path each: c.m4v replaces a.mp4, and Upper replaces Old.
  EXPECT_EQ(many.my_voice, (std::vector<fs::path>{d("take.wav"), d("take.wav")}));
  EXPECT_EQ(many.append, d("c.m4v"));
  EXPECT_EQ(many.open, d("Upper.CLIPWRIGHT"));
  // Outside the editor videos open instead of being added, so all three compete for the one open
  // request and the last one gets it.
  EXPECT_EQ(sort_drops({d("a.mp4"), d("b.MOV"), d("c.m4v")}, false, false).open, d("c.m4v"));
}

TEST_F(Drops, HintTextsAndSizes) {
  struct Case {
    std::vector<fs::path> hovered;
    bool editor, voice;
    std::optional<DropHint> want;
  };
  // A hint that promises something is set at size 16 and the refusal at 14. The same file can give
  // either: a sound is welcome while the My voice form is open and refused when it is not. With a
  // package and then a video under the pointer the hint speaks of the video. Nothing hovered gives
  // no hint.
  const Case cases[] = {
      {{}, true, true, std::nullopt},
      {{d("take.wav")}, true, true, DropHint{"Drop to use the recording for My voice", 16}},
      {{d("take.wav")},
       true,
       false,
       DropHint{"Only projects and videos (MP4, MOV, M4V) can be opened here", 14}},
      {{d("Other.clipwright"), d("a.mp4")},
       true,
       false,
       DropHint{"Drop to add the video to the end of this project", 16}},
      {{d("Other.clipwright"), d("a.mp4")}, false, false, DropHint{"Drop the video to make a project", 16}},
      {{d("Other.clipwright")}, true, false, DropHint{"Drop to add the project to the end of this one", 16}},
      {{d("Upper.CLIPWRIGHT")}, true, false, DropHint{"Drop to open the project", 16}},
      {{d("Empty.clipwright")}, true, false, DropHint{"Drop to open the project", 16}},
      {{d("Other.clipwright")}, false, false, DropHint{"Drop to open the project", 16}},
      {{d("notes.txt")},
       false,
       false,
       DropHint{"Only projects and videos (MP4, MOV, M4V) can be opened here", 14}},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_hint_for(c.hovered, c.editor, c.voice), c.want);
}

TEST_F(Drops, TheHintsPaint) {
  auto app = make({"clipwright"});
  ui::RawInput raw;
  // Hovered files reach the App through the raw input, before the frame that paints the hint.
  raw.hovered_files = {d("a.mp4").string()};
  app->take_raw_input(raw);
  frame(*app);
  const auto* text = last.text("Drop the video to make a project");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->font_size, 16);
  const auto p = ui::active_palette();
  const ui::Color bg = p[ui::Role::bg];
  // The veil is the background colour at 0.82, with alpha scaled like the other channels and each
  // rounded: 200 becomes 164.
  auto scaled = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * 0.82)); };
  bool veil = false, outline = false;
  // Other shapes are filled and stroked in the same frame, so it is enough that one matches: a
  // veil that begins at the window's corner, and an accent outline 10 points in from it.
  for (const auto* s : last.of_kind(ui::ShapeKind::RectFilled))
    veil |= s->color == ui::Color{scaled(bg.r), scaled(bg.g), scaled(bg.b), scaled(bg.a)} &&
            s->points.at(0) == ui::Vec2{0, 0};
  for (const auto* s : last.of_kind(ui::ShapeKind::RectStroke))
    outline |= s->color == p[ui::Role::accent] && s->stroke_width == 2 && s->radius == 10 &&
               s->points.at(0) == ui::Vec2{10, 10};
  EXPECT_TRUE(veil);
  EXPECT_TRUE(outline);
}

TEST_F(Drops, NothingHappensWhileRecording) {
  auto app = make({"clipwright"});
  // A recording still in its countdown: nothing is recorded yet, nothing may start.
  RecordingRequest request;
  request.kind = SourceKind::Display;
  // Ten minutes of countdown, so that the recording cannot begin while the test runs.
  request.countdown_ms = 600'000;
  app->set_screen(screen::Recording{start_recording(request, temp / "recordings")});
  ui::RawInput raw;
  // The same file is both dropped and hovered, to show with one frame that neither the request nor
  // the hint gets through.
  raw.dropped_files = {d("a.mp4").string()};
  raw.hovered_files = {d("a.mp4").string()};
  app->take_raw_input(raw);
  frame(*app);
  EXPECT_TRUE(std::holds_alternative<screen::Recording>(app->screen));
  EXPECT_EQ(last.text("Drop the video to make a project"), nullptr);
  EXPECT_TRUE(app->jobs.empty());
}

TEST_F(Drops, TheOpenProjectThroughALinkIsRefused) {
  auto app = open_just_made();
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
  // The link has another name and path than the open project, so comparing the texts is not
  // enough; the App has to see that both lead to the same folder.
  fs::create_directory_symlink(folder, temp / "drops/Alias.clipwright");
  ui::RawInput raw;
  raw.dropped_files = {(temp / "drops/Alias.clipwright").string()};
  app->take_raw_input(raw);
  frame(*app);
  EXPECT_EQ(app->requests.error,
            "That is the project open here. Drop another project to add it to the end of this one.");
  EXPECT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
  // Refused before any work began: no job was started and the editor is still there.
  EXPECT_TRUE(app->jobs.empty());
}

TEST_F(Drops, SoundsForTheOpenMyVoiceFormGoThroughAJob) {
  // Set before the App is made, so that the copies of the sounds go to a folder the test can look
  // into.
  cw::testing::ScopedEnv cache("XDG_CACHE_HOME", (temp / "cache").string());
  auto app = open_just_made();
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
  auto& editor = *std::get<screen::Editor>(app->screen).editor;
  // Opened directly on the editor; this is what turns a dropped sound from a refused file into a
  // take.
  editor.my_voice.open = true;
  ui::RawInput raw;
  raw.hovered_files = {d("take.wav").string()};
  app->take_raw_input(raw);
  frame(*app);
  EXPECT_NE(last.text("Drop to use the recording for My voice"), nullptr);
  raw.dropped_files = {d("take.wav").string()};
  app->take_raw_input(raw);
  frame(*app);
  ASSERT_EQ(app->voice_drops.size(), 1u);
  // The copy is made on a job of its own. The frame after the join takes its result and removes
  // the job from the list.
  for (auto& j : app->voice_drops) j.job.join();
  frame(*app);
  EXPECT_TRUE(app->voice_drops.empty());
  // "x" is no sound: the copy is gone and the form says why.
  ASSERT_TRUE(editor.my_voice.message);
  EXPECT_TRUE(editor.my_voice.message->starts_with("Could not use take.wav: ")) << *editor.my_voice.message;
  EXPECT_TRUE(editor.my_voice.takes.empty());
  // The folder itself remains, which proves that the copy was tried there and then cleared away.
  EXPECT_TRUE(fs::is_empty(temp / "cache/Clipwright/my-voice-recordings"));
}

TEST_F(Drops, DropsWaitForAnAddUnderWay) {
  auto app = open_just_made();
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(app->screen));
  ui::RawInput raw;
  raw.dropped_files = {d("Other.clipwright").string()};
  app->take_raw_input(raw);
  frame(*app);
  ASSERT_TRUE(std::holds_alternative<screen::Opening>(app->screen));
  EXPECT_TRUE(std::get<screen::Opening>(app->screen).state.appending);
  // Counted after the first drop started its job, so that the second can be seen to add none.
  const std::size_t jobs = app->jobs.size();
  raw.dropped_files = {d("a.mp4").string()};
  app->take_raw_input(raw);
  frame(*app);
  // No job for the second drop (the add itself may have ended in that frame).
  EXPECT_LE(app->jobs.size(), jobs);
  // If an Opening screen is still up, it must be the one of the add. One that is not appending
  // would mean that the second drop had opened its video.
  EXPECT_TRUE(!std::holds_alternative<screen::Opening>(app->screen) ||
              std::get<screen::Opening>(app->screen).state.appending);
  until_opened(*app);
}

TEST_F(AppTest, NewProjectScreenOnceForTheSwitchAndItsChoices) {
  cw::testing::ScopedEnv start_new("CW_START_NEW", "");
  auto app = make({"clipwright"});
  auto cmds = frame(*app);
  ASSERT_TRUE(std::holds_alternative<screen::NewProject>(app->screen));
  EXPECT_TRUE(app->window.full);
  EXPECT_TRUE(std::any_of(cmds.begin(), cmds.end(), [](const ui::WindowCommand& c) {
    const auto* t = std::get_if<ui::window_command::Title>(&c);
    return t != nullptr && t->text == "New project";
  }));
  frame(*app);
  // Works like the click helper of the other fixture, which is not available here, but does not
  // draw a frame before it looks for the label.
  auto click = [&](const std::string& text) {
    const auto* shape = last.text(text);
    ASSERT_NE(shape, nullptr) << text;
    harness.move_to(shape->points.at(0) + ui::Vec2{2, 2});
    frame(*app);
    harness.press();
    frame(*app);
    harness.release();
    frame(*app);
  };
  // Without a portal the program's own chooser asks, over the screen;
  // Escape cancels it, and the screen stays as it was.
  {
    // The address names a socket that does not exist, so no portal can answer and the program
    // falls back on its own chooser.
    cw::testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus").string());
    // The desk calls back from the task when it wants a chooser shown. Waiting for that call keeps
    // the test from drawing its frames before there is anything to show.
    std::binary_semaphore asked(0);
    app->chooser_desk = std::make_shared<ChooserDesk>([&asked] { asked.release(); });
    click("Choose a video\u2026");
    asked.acquire();
    frame(*app);
    frame(*app);
    ASSERT_TRUE(app->chooser);
    EXPECT_NE(last.text("Choose a video"), nullptr);
    EXPECT_NE(last.text("Open"), nullptr);
    harness.tap(ui::Key::Escape, [&](ui::Ui& root) {
      ui::WindowFrame f;
      app->update(root, f);
    });
    EXPECT_FALSE(app->chooser);
    // Cancelling the chooser lets the waiting task end; it is joined here, and its empty answer
    // taken, before the next click starts another.
    answered(*app);
    // The window's close while it is open closes the chooser alone.
    click("Choose a video\u2026");
    asked.acquire();
    frame(*app);
    ASSERT_TRUE(app->chooser);
    // The close goes to the chooser first: it is cancelled for the window, and the New project
    // screen underneath stays.
    frame(*app, true);
    EXPECT_FALSE(app->chooser);
    EXPECT_FALSE(closed);
    answered(*app);
  }
  EXPECT_FALSE(app->requests.error);
  EXPECT_TRUE(std::holds_alternative<screen::NewProject>(app->screen));
  EXPECT_TRUE(app->jobs.empty());
  frame(*app);
  app->choose_video = [] { return std::expected<std::optional<fs::path>, std::string>(std::nullopt); };
  click("Choose a video\u2026");
  answered(*app);
  EXPECT_TRUE(std::holds_alternative<screen::NewProject>(app->screen));
  EXPECT_TRUE(app->jobs.empty());
  EXPECT_FALSE(app->requests.error);

  // The link survives going back; the switch does not open the screen again.
  harness.ctx().memory_put(new_project_link_key, std::string("https://www.loom.com/share/abc"));
  click("Back to projects");
  ASSERT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  frame(*app);
  EXPECT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  EXPECT_EQ(*harness.ctx().memory_get<std::string>(new_project_link_key), "https://www.loom.com/share/abc");

  // The screen goes on drawing while the user chooses; a second click
  // opens no second dialog; the chosen video then goes to the loader.
  const fs::path video = temp / "chosen.mp4";
  std::ofstream(video) << "x";
  app->set_screen(screen::NewProject{});
  frame(*app);
  std::promise<void> answer;
  std::shared_future<void> chosen = answer.get_future().share();
  std::atomic<int> dialogs = 0;
  app->choose_video = [&dialogs, chosen, video] {
    ++dialogs;
    chosen.wait();
    return std::expected<std::optional<fs::path>, std::string>(video);
  };
  // The first click opens the dialog, and the second finds one already open. That the second click
  // can be drawn at all shows that the frames do not wait for the task.
  click("Choose a video\u2026");
  click("Choose a video\u2026");
  EXPECT_TRUE(std::holds_alternative<screen::NewProject>(app->screen));
  EXPECT_NE(last.text("Choose a video\u2026"), nullptr) << "the frame waited for the dialog";
  EXPECT_TRUE(app->file_dialog);
  EXPECT_TRUE(app->jobs.empty());
  // Has to come before `answered`, which joins the task; in the other order both would wait for
  // each other.
  answer.set_value();
  answered(*app);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(app->file_dialog);
  EXPECT_FALSE(std::holds_alternative<screen::NewProject>(app->screen));
  EXPECT_FALSE(app->jobs.empty());
  until_opened(*app);
}

TEST_F(AppTest, ClosedChannelAndStatusSlot) {
  auto app = make({"clipwright"});
  // A job that ends without its message.
  auto job =
      ShellJob::start("test-job", nullptr, [](Sender<ImportMsg>, ui::SharedGlContext*, const Progress&) {});
  ASSERT_TRUE(job) << job.error().to_string();
  job->join();
  // Job and screen are put in place by hand. The screen finds its job by the id, so the job is
  // moved into the App's list first and its id is read there.
  ShellJob& gone = app->jobs.emplace_back(std::move(*job));
  app->screen = screen::Opening{
      OpeningState{gone.id(), source::ProjectFolder{"/p/Gone.clipwright"}, gone.progress(), false}};
  {
    // The slot is a mutex with an optional text, shared with the job threads, and is written under
    // its lock as they would do it.
    std::lock_guard lock(app->requests.status_slot->first);
    app->requests.status_slot->second = "join failed";
  }
  // The channel is closed and empty, so this frame has to end the Opening screen by itself, with
  // the slot's text as the reason.
  frame(*app);
  ASSERT_TRUE(app->requests.error);
  // The slot goes with this outcome, not a later project.
  EXPECT_EQ(*app->requests.error, "Could not add /p/Gone.clipwright to this project:\njoin failed");
  EXPECT_FALSE(app->requests.status_slot->second);
}

TEST_F(AppTest, StartActions) {
  auto app = make({"clipwright"});
  ui::WindowFrame f;
  std::optional<SourceKey> req;
  app->apply_start_action(harness.ctx(), f, start_action::UseTemplate{"sale"}, req);
  EXPECT_EQ(req, SourceKey(source::BuiltinTemplate{"sale"}));
  // Using a template also notes its key as just made, so that closing the new project asks whether
  // to keep it.
  EXPECT_EQ(app->requests.just_made_key, SourceKey(source::BuiltinTemplate{"sale"}));
  app->apply_start_action(harness.ctx(), f, start_action::OpenRecent{"/p/x"}, req);
  EXPECT_EQ(req, SourceKey(source::ProjectFolder{"/p/x"}));  // the last writer wins
  // Open Project: the dialog runs on a task, and the frame its answer comes
  // in asks for the chosen folder; a cancel or no dialog asks nothing, the
  // latter (and a chooser that breaks) with the reason shown.
  struct OpenCase {
    const char* what;
    FolderChooser chooser;
    std::optional<SourceKey> request;
    std::optional<std::string> error;
  };
  // An answer has three forms: a folder, an empty optional for a cancel, and an error text. A
  // chooser that throws must end up like the last one, with the exception's text shown, and must
  // not bring the program down.
  const OpenCase opens[] = {
      {"a folder", [] { return FolderChoice(std::optional<fs::path>{"/p/Demo.clipwright"}); },
       SourceKey(source::ProjectFolder{"/p/Demo.clipwright"}), std::nullopt},
      {"cancelled", [] { return FolderChoice(std::optional<fs::path>{}); }, std::nullopt, std::nullopt},
      {"no dialog", [] { return FolderChoice(std::unexpected(std::string("no dialog"))); }, std::nullopt,
       "no dialog"},
      {"a chooser that breaks", []() -> FolderChoice { throw std::runtime_error("the portal went away"); },
       std::nullopt, "the portal went away"},
  };
  for (const OpenCase& c : opens) {
    SCOPED_TRACE(c.what);
    app->choose_folder = c.chooser;
    app->apply_start_action(harness.ctx(), f, start_action::OpenProject{}, req);
    // `req` still holds the earlier request, because the action only starts the dialog's task.
    EXPECT_EQ(req, SourceKey(source::ProjectFolder{"/p/x"})) << "asked before the user answered";
    // The step that takes the answer is called directly instead of through a frame, so that the
    // request it makes can be read from `actions`.
    app->tasks->join_all();
    FrameActions actions;
    app->file_dialog_step(harness.ctx(), actions);
    EXPECT_EQ(actions.open_request, c.request);
    EXPECT_EQ(app->requests.error, c.error);
    EXPECT_FALSE(app->file_dialog);
    // Cleared so that an error of this case cannot pass for one of the next.
    app->requests.error.reset();
  }
  app->apply_start_action(harness.ctx(), f, start_action::SetAppearance{*ui::appearance_from_stored("light")},
                          req);
  // Read from the file, not from the App: the choice is saved with the action and does not wait
  // for the program's exit.
  EXPECT_EQ(deserialize_prefs(*cw::read_file(temp / "config" / "Clipwright" / "prefs.json"))->appearance,
            *ui::appearance_from_stored("light"));
  app->apply_start_action(harness.ctx(), f, start_action::Quit{}, req);
  EXPECT_TRUE(app->window.quitting);
  EXPECT_TRUE(std::holds_alternative<wc::Close>(f.commands.back()));
}

// After the error dialog of a failed Open, the first click on the start
// bar is the bar's: the Window tile starts the window picker at once.
TEST_F(AppTest, TheFirstClickAfterTheErrorDialogActs) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window picker needs the X server";
  auto app = make({"clipwright"});
  app->choose_folder = [] { return FolderChoice(std::unexpected(std::string("no dialog"))); };
  // The harness runs frames of its own inside `click`, so it needs the drawing as a function.
  const auto draw = [&](ui::Ui& root) {
    ui::WindowFrame f;
    f.monitor_size = ui::Vec2{1920, 1080};
    app->update(root, f);
  };
  for (int i = 0; i < 4; ++i) last = harness.frame(draw);
  app->tasks->join_all();  // the displays are listed, and the sources
  last = harness.frame(draw);
  auto* start = std::get_if<screen::Start>(&app->screen);
  ASSERT_NE(start, nullptr);
  const ui::Rect bar = start->state.bar_rect;
  // The points to click are counted from the bar's painted edges, here 103 to the left of its
  // right edge. They hold only for the bar's present spacing; a change of its margins or tiles has
  // to be followed here.
  harness.click({bar.max.x - 14 - 64 - 10 - 15, bar.center().y}, draw);
  for (int i = 0; i < 2; ++i) last = harness.frame(draw);
  const ui::Shape* open = last.text("Open");
  ASSERT_NE(open, nullptr);
  // The place is copied out because `open` points into `last`, which the coming frames replace.
  const ui::Vec2 open_at = open->points[0] + ui::Vec2{4, 4};
  harness.click(open_at, draw);
  app->tasks->join_all();  // the dialog's answer
  last = harness.frame(draw);
  ASSERT_EQ(app->requests.error, "no dialog");
  last = harness.frame(draw);  // the dialog's first frame measured its card out of sight
  const ui::Shape* ok = last.text("OK");
  ASSERT_NE(ok, nullptr);
  const ui::Vec2 ok_at = ok->points[0] + ui::Vec2{2, 2};
  harness.click(ok_at, draw);
  last = harness.frame(draw);
  EXPECT_FALSE(app->requests.error);
  // The Window tile, once.
  harness.click({bar.min.x + 14 + 30 + 10 + 1 + 10 + 76 + 33, bar.center().y}, draw);
  // A single click and one frame: if the closed dialog still swallowed input, the picker would not
  // be there yet.
  last = harness.frame(draw);
  EXPECT_TRUE(app->pickers.window) << "the first click after the dialog was lost";
}

TEST_F(AppTest, ImportsScreenStudioCopyWithByteProgress) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  const fs::path copy = temp / "Old.screenstudio";
  fs::copy(folder, copy, fs::copy_options::recursive);
  // The progress is counted in bytes, so its total must be the sum of the sizes of the package's
  // files; folders count for nothing.
  std::uintmax_t bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(copy))
    if (e.is_regular_file()) bytes += e.file_size();
  std::stop_source stop;
  const Progress progress(stop.get_token());
  auto made = import_into_project(copy, progress);
  ASSERT_TRUE(made) << made.error().to_string();
  // The import makes a project of its own and leaves the source package alone.
  EXPECT_NE(*made, copy);
  EXPECT_EQ(progress.total(), bytes);
  EXPECT_TRUE(fs::exists(*made / "project.json"));
  // A folder of the program's own kind comes back unchanged.
  auto same = import_into_project(folder, progress);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, folder);
}

// The microphone and system-audio choices outlive the program on the tests'
// sound server; a kept microphone that is gone gives way to the system
// default with a notice.
TEST_F(AppTest, TheRecordingChoicesAreKeptOverARestart) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  // Draws frames until the start screen has taken its scan of the sources, at most 2000 times with
  // 5 ms between them, so for 10 s or a little more. The reference goes into the App's present
  // screen and ends with it.
  const auto scanned = [&](App& app) -> StartScreenState& {
    auto& s = std::get<screen::Start>(app.screen).state;
    for (int i = 0; i < 2000 && !s.scan_taken; ++i) {
      frame(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(s.scan_taken);
    return s;
  };
  std::string pipe;
  {
    auto app = make({"clipwright"});
    StartScreenState& s = scanned(*app);
    EXPECT_FALSE(s.microphone);
    EXPECT_FALSE(s.system_audio);
    // The default entry is there on any sound server. The test needs a named source, whose id can
    // be recognised after the restart.
    for (const SourceEntry& m : s.microphones)
      if (m.id != "default") pipe = m.id;
    ASSERT_FALSE(pipe.empty()) << "the sound server lists its pipe source";
    // As the menus write them.
    s.microphone = pipe;
    // `on_exit` is not called for this App, so the choices have to reach the file without it.
    s.system_audio = true;
    frame(*app);
  }
  {
    auto app = make({"clipwright"});
    StartScreenState& s = scanned(*app);
    EXPECT_EQ(s.microphone, pipe);
    EXPECT_TRUE(s.system_audio);
    EXPECT_FALSE(s.notice) << *s.notice;
    // The kept choice must also end up in the request for a recording, not just in the menu.
    EXPECT_EQ(build_recording_request(s, SourceKind::Display, std::nullopt).microphone, pipe);
  }
  // The kept microphone unplugged meanwhile.
  const fs::path prefs_file = temp / "config" / "Clipwright" / "prefs.json";
  // No App is running at this point, so the file can be changed without one writing over it. The
  // id put in names a source that the server does not list.
  auto kept = deserialize_prefs(read_file(prefs_file).value_or(""));
  ASSERT_TRUE(kept);
  kept->microphone = "alsa_input.gone";
  ASSERT_TRUE(write_file_atomic(prefs_file, serialize_prefs(*kept)));
  {
    auto app = make({"clipwright"});
    StartScreenState& s = scanned(*app);
    EXPECT_EQ(s.microphone, "default");
    EXPECT_TRUE(s.system_audio);
    EXPECT_EQ(s.notice.value_or(""), kKeptMicrophoneGone);
  }
  // The replacement is saved as well, so the next start finds a microphone that exists and has no
  // reason for the notice.
  EXPECT_EQ(deserialize_prefs(read_file(prefs_file).value_or(""))->microphone, "default");
}

TEST_F(AppTest, AppenderFailureReopens) {
  const fs::path open = package("Open", session::testing::red_then_blue(1, 1), 2000);
  const fs::path bare = temp / "Bare.clipwright";
  fs::copy(open, bare, fs::copy_options::recursive);
  // Without its recording the copy is still a project folder, but there is nothing in it to add.
  fs::remove_all(bare / "recording");
  auto [tx, rx] = make_channel<ImportMsg>();
  auto slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  std::stop_source stop;
  const Progress progress(stop.get_token());
  // Called directly, the appender runs on this thread and is finished when it returns, so the
  // message can be taken without waiting and the slot read without its lock.
  run_project_appender(AppenderJob{std::move(tx), open, bare, progress, 2000, slot, {}});
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<ImportMsg>(got));
  // The message reports success with the open project even though the add failed, so the editor
  // comes back. The reason travels apart from it, in the slot.
  EXPECT_EQ(std::get<ImportMsg>(got).result.value(), open);
  EXPECT_EQ(slot->second.value_or(""), "\u201cBare\u201d has no recording in it");
  {
    // A recording folder's name keeps the dots of its time.
    const fs::path dotted = temp / "Display 2026-12-29 01.19.30";
    fs::copy(bare, dotted, fs::copy_options::recursive);
    auto [dtx, drx] = make_channel<ImportMsg>();
    slot->second.reset();
    run_project_appender(AppenderJob{std::move(dtx), open, dotted, progress, 2000, slot, {}});
    EXPECT_EQ(slot->second.value_or(""), "\u201cDisplay 2026-12-29 01.19.30\u201d has no recording in it");
  }
  // Cancelled: the slot is left alone.
  slot->second.reset();
  // `progress` holds this source's token, so the next run sees the stop. A cancel is the user's
  // own wish and must leave no error text.
  stop.request_stop();
  auto [tx2, rx2] = make_channel<ImportMsg>();
  run_project_appender(AppenderJob{std::move(tx2), open, bare, progress, 2000, slot, {}});
  EXPECT_FALSE(slot->second);
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

// A green 64 x 36 clip of `seconds` at 30 fps, the video the appender tests add.
bool green_clip(const fs::path& file, int seconds) {
  // The clip differs from the project's recording in nothing that stops the two from being joined.
  // The result says whether ffmpeg succeeded, and callers assert it.
  return media::testing::ffmpeg({"-f", "lavfi", "-i",
                                 "color=c=green:s=64x36:r=30:d=" + std::to_string(seconds), "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()})
      .has_value();
}

TEST_F(AppTest, AppenderJoinsVideoAndTailIsCutLater) {
  const fs::path open = package("Long", session::testing::red_then_blue(30, 30), 60'000);
  ASSERT_FALSE(open.empty());
  const fs::path video = temp / "clip.mp4";
  ASSERT_TRUE(green_clip(video, 10));
  // Counted before the add, so that the test does not depend on how many slices a new project has.
  const std::size_t before = project::load_project_folder(open)->project.scenes.front().slices.size();
  auto [tx, rx] = make_channel<ImportMsg>();
  auto slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  std::stop_source stop;
  const Progress progress(stop.get_token());
  run_project_appender(AppenderJob{std::move(tx), open, video, progress, 60'000, slot, {}});
  EXPECT_FALSE(slot->second) << *slot->second;
  // The add is measured over the whole joined recording: 60,000 ms of the project plus 10,000 ms
  // of the clip.
  EXPECT_EQ(progress.total(), 70'000u);
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<ImportMsg>(got));
  EXPECT_EQ(std::get<ImportMsg>(got).result.value(), open);
  auto p = project::load_project_folder(open);
  ASSERT_TRUE(p);
  const auto& slices = p->project.scenes.front().slices;
  ASSERT_EQ(slices.size(), before + 1);
  EXPECT_NEAR(slices.back().source_end_ms - slices.back().source_start_ms, 10'000, 100);
  // The new slice starts where the old recording ends, about 60,000 ms in, which shows that the
  // clip was joined to the same file. The margins allow for ends that fall on frames.
  EXPECT_GE(slices.back().source_start_ms, 59'000);

  // The clip goes; at the next open the unused tail is cut off the recording.
  p->project.scenes.front().slices.pop_back();
  ASSERT_TRUE(project::save_project(*p));
  ASSERT_TRUE(project::unused_appended_start(*project::load_project_folder(open)).has_value());
  // Here it is called by hand on the folder; afterwards the same check must find no unused part.
  drop_unused_appended_video(open);
  EXPECT_FALSE(project::unused_appended_start(*project::load_project_folder(open)).has_value());
}

// An append whose save failed leaves the joined recording under the old project, whose one
// slice ends at the session's length: 1473.31 ms for a file of 44 frames at 30 fps.
TEST_F(AppTest, AFailedAppendOfAFractionalFrameSessionIsCutBack) {
  // 1 s and 14 / 30 s at 30 fps are 30 + 14 = 44 frames, or 1466.67 ms, so the session is 6.64 ms
  // longer than its file. The cut has to cope with an end that lies on no frame.
  const fs::path open = package("Fraction", session::testing::red_then_blue(1, 14.0 / 30), 1473.31);
  ASSERT_FALSE(open.empty());
  const std::string before = *read_file(open / "project.json");
  const fs::path video = temp / "clip.mp4";
  ASSERT_TRUE(green_clip(video, 1));
  auto [tx, rx] = make_channel<ImportMsg>();
  auto slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  run_project_appender(AppenderJob{std::move(tx), open, video, Progress{}, 1473.31, slot, {}});
  ASSERT_FALSE(slot->second) << *slot->second;
  // The recording is already joined at this point. Putting back the old project text leaves the
  // two out of step.
  ASSERT_TRUE(write_file_atomic(open / "project.json", before));  // as if the save had failed
  auto joined = project::load_project_folder(open);
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->project.scenes.front().slices.size(), 1u);
  // Compared exactly: the old slice must still end at the unrounded session length, since the
  // start of the unused part depends on it.
  EXPECT_DOUBLE_EQ(joined->project.scenes.front().slices.front().source_end_ms, 1473.31);
  drop_unused_appended_video(open);
  auto cut = project::load_project_folder(open);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(project::unused_appended_start(*cut).has_value());
  const auto file = project::find_recording_media(
      cut->recording_metadata->screen_recorder()->sessions.front(), project::recording_dir(*cut));
  // Two things are checked: that the search worked, and that it found a file.
  ASSERT_TRUE(file && *file);
  const auto screen = media::probe_media(**file);
  ASSERT_TRUE(screen);
  // With the 1 s clip still attached the file would last about 2,470 ms; under 1,600 it is back to
  // the old recording.
  EXPECT_LT(screen->duration_ms().value_or(0), 1600);
}

// A package whose last append was killed half way: opening it puts the
// recording back together first, and leaves no work folder.
TEST_F(AppTest, OpeningSettlesAnAppendCutShort) {
  const fs::path folder = package("Cut", session::testing::red_then_blue(1, 1), 2000);
  ASSERT_FALSE(folder.empty());
  const fs::path rec = folder / "recording";
  const std::string screen = "channel-1-display-0.mp4";
  ASSERT_TRUE(fs::exists(rec / screen));
  // Read before the folder is disturbed, to be compared with what is there after the repair.
  const std::string metadata = *read_file(rec / "metadata.json");
  // The swap's state after it moved the old screen aside.
  fs::create_directories(rec / ".swap" / "old");
  fs::create_directories(rec / ".append");
  // At this moment the recording has no screen file in its place. The old one exists only inside
  // ".swap", so clearing that folder without restoring it first would lose the video.
  fs::rename(rec / screen, rec / ".swap" / "old" / screen);
  ASSERT_TRUE(write_file_atomic(rec / ".swap" / "plan.json",
                                "{\"aside\":[\"" + screen + "\"],\"in\":[],\"copies\":[],\"folders\":[]}"));
  // The new metadata was prepared but not yet moved in. The repair goes back to the old state, so
  // this text must not end up as the recording's metadata.
  ASSERT_TRUE(write_file_atomic(rec / ".swap" / "metadata.json", "{\"new\": true}"));
  drop_unused_appended_video(folder);
  EXPECT_TRUE(fs::exists(rec / screen));
  EXPECT_FALSE(fs::exists(rec / ".swap"));
  EXPECT_FALSE(fs::exists(rec / ".append"));
  EXPECT_EQ(*read_file(rec / "metadata.json"), metadata);
  EXPECT_TRUE(project::load_project_folder(folder));
}

TEST_F(AppTest, QuittingMidImportLeavesNoHalfCopy) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  const fs::path copy = temp / "Big.screenstudio";
  fs::copy(folder, copy, fs::copy_options::recursive);
  // 64 MiB of padding make the copy take long enough for the App to be destroyed while it is still
  // at work.
  std::ofstream(copy / "recording" / "padding.bin") << std::string(64 << 20, 'x');
  cw::testing::ScopedEnv projects_home{"HOME", (temp / "home").string()};
  {
    auto app = make({"clipwright", copy.string()});
    frame(*app);
    ASSERT_TRUE(std::holds_alternative<screen::Opening>(app->screen));
  }  // the App cancels and joins its job here
  const fs::path dest = session::projects_dir();
  // With the error code a projects folder that was not yet made counts as empty. A name that
  // begins with a dot is what an unfinished copy would have.
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dest, ec))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();  // no half copy
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

TEST_F(AppTest, AppenderRefusesPausedRecording) {
  const fs::path recording = temp / "recordings" / "Paused";
  session::testing::RecordingPlan plan;
  // Two sessions are what a recording has that was paused and resumed, and the appender must
  // refuse to join a video to it.
  plan.sessions = {session::testing::SessionPlan{1000},
                   session::testing::SessionPlan{1000, 1'800'000'005'000, 5000}};
  session::testing::write_recording(recording, plan);
  // Puts a real video of 2 s in the place of the screen file, matching the two sessions of 1 s
  // each.
  ASSERT_TRUE(session::testing::red_then_blue(1, 1)(recording / "channel-1-display-0.mp4"));
  session::RecordingProjectOptions options;
  options.name = "Paused";
  options.projects_dir = projects;
  auto made = session::create_project_from_recording(recording, options);
  ASSERT_TRUE(made) << made.error().to_string();
  const fs::path video = temp / "clip.mp4";
  ASSERT_TRUE(green_clip(video, 1));
  auto [tx, rx] = make_channel<ImportMsg>();
  auto slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  run_project_appender(AppenderJob{std::move(tx), made->folder, video, Progress{}, 2000, slot, {}});
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<ImportMsg>(got));
  // Refused like any other failed add: the project opens again, and the reason is in the slot.
  EXPECT_EQ(std::get<ImportMsg>(got).result.value(), made->folder);  // reopened as it was
  EXPECT_NE(slot->second.value_or("").find("paused and resumed"), std::string::npos)
      << slot->second.value_or("");
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

TEST_F(AppTest, CloseNeverEndsARecording) {
  auto app = make({"clipwright"});
  RecordingState recording;
  // The phase is set by hand and no recorder is started, so the one minute of countdown only has
  // to outlast the single frame.
  recording.phase = phase::Countdown{60'000, std::chrono::steady_clock::now() + std::chrono::minutes(1)};
  app->screen = screen::Recording{std::move(recording)};
  frame(*app, true);
  // The close was cancelled, unlike on the start screen, and the recording is still the screen
  // shown.
  EXPECT_FALSE(closed);
  EXPECT_TRUE(std::holds_alternative<screen::Recording>(app->screen));
}

TEST_F(AppTest, RecordBeginsInTheSmallWindowAndADeviceRecordsNoSystemSoundOrInput) {
  auto app = make({"clipwright"});
  RecordingRequest request;
  request.kind = SourceKind::Device;
  request.device = "phone";
  // Both are switched on in the request, so the checks below show that they were turned off on the
  // way for this kind of source.
  request.system_audio = true;
  request.capture_input = true;
  request.countdown_ms = 60'000;
  ui::WindowFrame f;
  std::optional<SourceKey> open;
  app->apply_start_action(harness.ctx(), f, start_action::Record{request}, open);
  auto* rec = std::get_if<screen::Recording>(&app->screen);
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->state.choice.system_audio);
  EXPECT_FALSE(rec->state.choice.capture_input);
  EXPECT_TRUE(rec->state.output_dir.filename().string().starts_with("iPhone "));
  // The folder follows from XDG_DATA_HOME, which the fixture points into `temp`.
  EXPECT_EQ(rec->state.output_dir.parent_path(), temp / "data" / "Clipwright" / "Recordings");
  // Each size command overwrites the result, so it is the last size asked for that has to be 520 ×
  // 110.
  bool small = false;
  for (const auto& c : f.commands)
    if (const auto* size = std::get_if<ui::window_command::InnerSize>(&c))
      small = size->size == ui::Vec2{520, 110};
  EXPECT_TRUE(small);
}

TEST_F(AppTest, TheRecordingWindowIsShapedToThePillAndAFailedPauseText) {
  auto app = make({"clipwright"}, true);
  RecordingState recording;
  recording.phase = phase::Countdown{60'000, std::chrono::steady_clock::now() + std::chrono::minutes(1)};
  // Placed by hand, as if the text of a failed pause had been painted there.
  recording.error_rect = ui::Rect{{500, 800}, {700, 820}};
  app->screen = screen::Recording{std::move(recording)};
  frame(*app);
  ASSERT_FALSE(regions.empty());
  // The 296-point countdown pill, 32 points above the bottom, and the text's box.
  const std::vector<platform::RoundedRect> want{{572, 846, 868, 890, 20}, {500, 800, 700, 820, 0}};
  // The pill is centred in the 1440 points: (1440 − 296) / 2 = 572, and it ends at 868. The text's
  // box keeps its own place with square corners. Anything outside these rectangles would not be
  // part of the window.
  EXPECT_EQ(regions.back(), want);
}

TEST_F(AppTest, ThePillsTooltipShowsAboveItsButtonsInsideTheWindowsShape) {
  auto app = make({"clipwright"}, true);
  RecordingState recording;
  recording.phase = phase::Countdown{60'000, std::chrono::steady_clock::now() + std::chrono::minutes(1)};
  app->screen = screen::Recording{std::move(recording)};
  frame(*app);
  const ui::Rect pill = std::get<screen::Recording>(app->screen).state.bar_rect;
  // The pointer on the countdown's "Cancel" button at the pill's right.
  harness.move_to({pill.min.x + 256, pill.center().y});
  // The tip needs the pointer to rest on the button, and the window's shape can follow only once
  // the tip has a place; three frames are enough for both.
  for (int i = 0; i < 3; ++i) frame(*app);
  ASSERT_FALSE(last.output.tooltips.empty());
  const auto tips = ui::tooltip_areas(harness.ctx());
  ASSERT_EQ(tips.size(), 1u);
  const ui::Rect tip = tips[0];
  EXPECT_TRUE(tip.min.x >= 0 && tip.min.y >= 0 && tip.max.x <= 1440 && tip.max.y <= 900)
      << "inside the window";
  EXPECT_LE(tip.max.y, pill.center().y - 14) << "above the pill's buttons";
  // The window's shape takes the tip in, so it is not cut away.
  ASSERT_FALSE(regions.empty());
  bool shaped = false;
  // One rectangle of the latest shape has to hold the whole tip. Two that cover it between them
  // would not count here.
  for (const platform::RoundedRect& r : regions.back())
    shaped = shaped ||
             (r.left <= tip.min.x && r.top <= tip.min.y && r.right >= tip.max.x && r.bottom >= tip.max.y);
  EXPECT_TRUE(shaped);
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

TEST_F(AppTest, WindowMemoryKeptInThePrefsFolder) {
  const fs::path ini = temp / "config" / "Clipwright" / "imgui.ini";
  fs::create_directories(ini.parent_path());
  // A panel remembered by an earlier run, in a form the toolkit does not write.
  const std::string earlier = "; an earlier run\n[Window][Sidebar]\nPos=10,20\nSize=300,200\n";
  // Written before the App is made, so that it is there to be read at the start.
  ASSERT_TRUE(write_file_atomic(ini, earlier));
  auto app = make({"clipwright"});
  frame(*app);
  harness.advance(29);
  frame(*app);
  // After 29 s the file must be the same to the byte, including the comment line that a rewrite
  // would drop.
  EXPECT_EQ(cw::read_file(ini).value_or(""), earlier);
  // After 30 s the memory is written whole, through a new file.
  const fs::path before = temp / "before.ini";
  // The second name refers to the same stored file. Writing over it in place would show through
  // this link; a new file put under the old name leaves the link with the earlier text, which is
  // checked below.
  fs::create_hard_link(ini, before);
  // 29 + 1.5 = 30.5 s since the start, just past the limit.
  harness.advance(1.5);
  frame(*app);
  const std::string saved = cw::read_file(ini).value_or("");
  EXPECT_NE(saved.find("[Window][Sidebar]\nPos=10,20\nSize=300,200\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("; an earlier run"), std::string::npos);
  EXPECT_EQ(cw::read_file(before).value_or(""), earlier);
  // Unchanged memory is not written again; a change is, at exit.
  fs::remove(ini);
  harness.advance(31);
  frame(*app);
  EXPECT_FALSE(fs::exists(ini));
  // Adds a window to the memory without any time passing, so the save at exit is due to the change
  // and not to the clock. The earlier Sidebar entry has to be in that file too.
  harness.ctx().load_window_memory("[Window][Timeline]\nPos=0,600\nSize=1440,300\n");
  app->on_exit();
  const std::string at_exit = cw::read_file(ini).value_or("");
  EXPECT_NE(at_exit.find("[Window][Timeline]"), std::string::npos) << at_exit;
  EXPECT_NE(at_exit.find("[Window][Sidebar]"), std::string::npos) << at_exit;
}

}  // namespace
}  // namespace cw::studio
