// The export window in the real program, reached through the editor's top
// bar with real X input: its Export button, the progress bar while the job
// runs, and Escape ending it. Then the whole road: a display recorded from
// the start bar, opened in the editor and exported to an MP4.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/export/export_job.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/test_window.hpp"
#include "cw/ui/harness.hpp"
#include "export/export_window.hpp"
#include "fixtures.hpp"
#include "pieces/prefs.hpp"
#include "pipe_tone.hpp"
#include "presented_frames.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;
using testing::colour_box;

// The editor's full window.
constexpr int kEditorW = 1440, kEditorH = 900;

class ExportProgram : public testing::ProgramWindowTest {
 protected:
  const ui::Palette& p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);

  // Presses the top bar's Export button (36 × 32 at 12 from the top, left of
  // the sidebar toggle and its margins) and waits for the window's Export
  // button in the accent; its box on the screen.
  std::optional<Geometry> open_export_window() {
    const Geometry g = window_geometry();
    const auto press = [&] { testing::click_at(g.x + kEditorW - 16 - 30 - 8 - 6 - 18, g.y + 12 + 16); };
    // The window's card is centred: its last accent box is the Export button.
    // The card fits its content over its first frames, so the button is
    // taken once it has kept its place. A press that came while the project
    // was still opening met no top bar: it is pressed again while nothing shows.
    const Geometry card = export_card();
    std::optional<Geometry> button, before;
    auto pressed_at = std::chrono::steady_clock::now();
    press();
    const bool kept = eventually(
        [&] {
          before = std::exchange(button, export_button(card));
          if (!button && !before && std::chrono::steady_clock::now() - pressed_at > std::chrono::seconds(3)) {
            press();
            pressed_at = std::chrono::steady_clock::now();
          }
          return button && before && button->x == before->x && button->y == before->y &&
                 button->h == before->h;
        },
        std::chrono::seconds(30));
    return kept ? button : std::nullopt;
  }
  // The first row of the card (top down) that is the progress bar: the
  // accent from its left end, then the track; its extent on the screen.
  static std::optional<Geometry> progress_bar(const Geometry& card) {
    const ui::Color track = ui::Color::from_rgba_hex(0x363847ff);
    const ui::Color accent = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::accent];
    const std::string rgb = testing::screen_rgb(card);
    if (rgb.empty()) return std::nullopt;
    for (int y = 0; y < card.h; ++y) {
      int x = 0;
      while (x < card.w && !testing::rgb_at(rgb, card.w, x, y).near(accent, 0)) ++x;
      const int start = x;
      while (x < card.w && testing::rgb_at(rgb, card.w, x, y).near(accent, 0)) ++x;
      const int filled = x - start;
      // A fill ending within a pixel leaves one pixel of both.
      if (x < card.w && !testing::rgb_at(rgb, card.w, x, y).near(track, 0)) ++x;
      const int track_from = x;
      while (x < card.w && testing::rgb_at(rgb, card.w, x, y).near(track, 0)) ++x;
      if (filled >= 1 && x - start >= 400 && x - track_from >= 1)
        return Geometry{card.x + start, card.y + y, x - start, 1};
    }
    return std::nullopt;
  }
  // The primary button: the lowest run of rows within the card with 20 or
  // more accent pixels (28 to 40 high); its box on the screen.
  std::optional<Geometry> export_button(const Geometry& card) const {
    const ui::Color accent = p[ui::Role::accent];
    return lowest_button_of_colour(card, accent.r, accent.g, accent.b);
  }
  // The progress view's Cancel: the lowest button in the raised surface.
  std::optional<Geometry> cancel_button(const Geometry& card) const {
    const ui::Color fill = p[ui::Role::surface_hover];
    return lowest_button_of_colour(card, fill.r, fill.g, fill.b);
  }
  // The export window's card on the screen.
  [[nodiscard]] Geometry export_card() const {
    const Geometry g = window_geometry();
    return Geometry{g.x + kEditorW / 2 - 242, g.y + 40, 484, kEditorH - 80};
  }
  // The accent's part of the progress bar (its first row), in pixels; none
  // while no bar shows.
  static std::optional<int> bar_fill(const Geometry& card) {
    const auto bar = progress_bar(card);
    if (!bar) return std::nullopt;
    const ui::Color accent = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::accent];
    const std::string rgb = testing::screen_rgb(*bar);
    int filled = 0;
    while (filled < bar->w && testing::rgb_at(rgb, bar->w, filled, 0).near(accent, 0)) ++filled;
    return filled;
  }
};

TEST_F(ExportProgram, TopBarExportOpensTheWindowAndEscapeCancels) {
  // Long enough that frames are still being written when Escape comes.
  const fs::path folder =
      package("Demo", session::testing::red_then_blue(10, 10), 20000, session::testing::plain_full_frame);
  start({folder.string()}, kEditorW, kEditorH);
  const auto button = open_export_window();
  ASSERT_TRUE(button);
  testing::grab_screen("/tmp/export_settings.png");
  activate();
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  // The progress bar: a row of the card that is the accent's fill from its
  // left, then the track #363847 to its right, at least 400 points long.
  const Geometry card = export_card();
  std::optional<Geometry> bar;
  const bool running = eventually([&] {
    bar = progress_bar(card);
    return bar.has_value();
  });
  testing::grab_screen("/tmp/export_progress.png");
  ASSERT_TRUE(running) << (bar ? fmt::format("{}x{}+{}+{}", bar->w, bar->h, bar->x, bar->y) : "no track");
  EXPECT_GE(bar->w, 400);
  const fs::path output = temp / "home" / "Clipwright Projects" / "Demo.mp4";
  EXPECT_FALSE(fs::exists(output));
  key("Escape");
  // The window closes: no bar, no Export button, and nothing at the output path.
  EXPECT_TRUE(eventually([&] { return !progress_bar(card) && !export_button(card); }));
  EXPECT_FALSE(fs::exists(output));
  close();
  EXPECT_TRUE(eventually([&] { return window_geometry().w == 1200; }));
  close();
  EXPECT_EQ(finish(), 0);
}

// An export aimed at the package's own recording (CW_EXPORT_OUT): the
// window's failure view says why, in the danger colour, and the recording
// is left as it was; so too for a package whose folder lost its suffix,
// which opens all the same.
TEST_F(ExportProgram, AnExportOntoThePackagesRecordingShowsWhyItIsRefused) {
  for (const char* renamed : {"", "Demo"}) {
    SCOPED_TRACE(renamed);
    fs::path folder = package(std::string("Demo") + renamed, session::testing::red_then_blue(1, 1), 2000,
                              session::testing::plain_full_frame);
    if (*renamed != '\0') {
      const fs::path plain = folder.parent_path() / renamed;
      fs::rename(folder, plain);
      folder = plain;
    }
    const fs::path recording = folder / "recording" / "channel-1-display-0.mp4";
    const std::string recorded = read_file(recording).value_or("");
    ASSERT_FALSE(recorded.empty());
    cw::testing::ScopedEnv out("CW_EXPORT_OUT", recording.string());
    start({folder.string()}, kEditorW, kEditorH);
    const auto button = open_export_window();
    ASSERT_TRUE(button);
    activate();
    testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
    // The failure view: its heading in the danger colour, then its Close button.
    const Geometry card = export_card();
    const bool failed =
        eventually([&] { return colour_box(card, p[ui::Role::danger], 8) && export_button(card); });
    testing::grab_screen(*renamed != '\0' ? "/tmp/export_into_renamed_package.png"
                                          : "/tmp/export_into_package.png");
    ASSERT_TRUE(failed) << "no failure view";
    EXPECT_EQ(read_file(recording).value_or(""), recorded);
    proc->kill();
    (void)finish();
  }
}

// Where the settings page's controls lie in the editor's window, as the
// page lays itself out headless over the same package, fonts and services;
// each after the clicks before it (MP4 → GIF → MP4 → Advanced).
struct PagePlaces {
  ui::Vec2 gif, mp4, advanced, cancel;
};
PagePlaces page_places(session::ProjectSession& session, const fs::path& folder) {
  ui::reset_palette_slots();
  ui::testing::Harness h({kEditorW, kEditorH});
  h.ctx().set_fonts(shell_font_files());
  ExportDialog dialog;
  dialog.settings_open = true;
  ExportProject project;
  project.folder = folder;
  project.name = "Demo";
  project.session = &session;
  const ShareServices services = program_share_services();
  auto draw = [&](ui::Ui& root) { update_export_window(root, dialog, project, services); };
  ui::testing::FrameRecord f;
  const auto at = [&](std::string_view label, bool last) {
    for (int i = 0; i < 4; ++i) f = h.frame(draw);
    const ui::Shape* found = nullptr;
    for (const ui::Shape* t : f.texts())
      if (t->text == label && (last || found == nullptr)) found = t;
    EXPECT_NE(found, nullptr) << label;
    return found != nullptr ? found->points[0] + ui::Vec2{4, found->font_size / 2} : ui::Vec2{};
  };
  PagePlaces out;
  out.gif = at("GIF", false);
  h.click(out.gif, draw);
  out.mp4 = at("MP4", false);
  h.click(out.mp4, draw);
  out.advanced = at("Advanced", false);
  h.click(out.advanced, draw);
  out.cancel = at("Cancel", true);
  return out;
}

// The window's Export row keeps its place on the screen whatever the page
// shows: GIF (fewer options), MP4 with the Advanced section open, and the
// page opened again (it keeps the section open). A click where Export
// first showed, after the page opened again, starts the export.
TEST_F(ExportProgram, TheExportRowKeepsItsPlace) {
  const fs::path folder =
      package("Demo", session::testing::red_then_blue(10, 10), 20000, session::testing::plain_full_frame);
  session::ProjectSession session = open(folder);
  const PagePlaces places = page_places(session, folder);
  start({folder.string()}, kEditorW, kEditorH);
  ASSERT_TRUE(editor_shows_red());
  const Geometry g = window_geometry();
  const Geometry card{g.x + kEditorW / 2 - 242, g.y + 12, 484, kEditorH - 24};
  const auto rest_at = [](int x, int y) {
    tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  };
  const auto click_place = [&](ui::Vec2 at) {
    rest_at(g.x + static_cast<int>(at.x), g.y + static_cast<int>(at.y));
    tool("xdotool", {"click", "1"});
  };
  // The Export button once it has kept its box for a while (the card may
  // take frames to fit); none when it never settles.
  const auto settled_button = [&]() -> std::optional<Geometry> {
    std::optional<Geometry> last;
    int same = 0;
    const bool kept = eventually([&] {
      const auto now = export_button(card);
      same = now && last && now->x == last->x && now->y == last->y && now->w == last->w && now->h == last->h
                 ? same + 1
                 : 0;
      last = now;
      return same >= 6;
    });
    return kept ? last : std::nullopt;
  };
  const auto text = [](const std::optional<Geometry>& b) {
    return b ? fmt::format("{}x{}+{}+{}", b->w, b->h, b->x, b->y) : std::string("none");
  };
  // The top bar's Export button (36 × 32 at 12 from the top, left of the sidebar toggle).
  const auto open_page = [&] {
    rest_at(g.x + kEditorW - 16 - 30 - 8 - 6 - 18, g.y + 12 + 16);
    tool("xdotool", {"click", "1"});
  };
  open_page();
  const auto first = settled_button();
  ASSERT_TRUE(first) << "no Export button";
  testing::grab_screen("/tmp/export_row_mp4.png");

  click_place(places.gif);
  const auto gif = settled_button();
  testing::grab_screen("/tmp/export_row_gif.png");
  EXPECT_EQ(text(gif), text(first)) << "GIF moved the Export row";

  click_place(places.mp4);
  click_place(places.advanced);
  const auto advanced = settled_button();
  testing::grab_screen("/tmp/export_row_advanced.png");
  EXPECT_EQ(text(advanced), text(first)) << "the Advanced section moved the Export row";

  click_place(places.cancel);
  EXPECT_TRUE(eventually([&] { return !export_button(card); })) << "Cancel left the page open";
  open_page();
  const auto again = settled_button();
  testing::grab_screen("/tmp/export_row_reopened.png");
  EXPECT_EQ(text(again), text(first)) << "the page opened again with its Export row elsewhere";

  // Where Export first showed: the export starts (its progress bar shows), and Escape ends it.
  rest_at(first->x + first->w / 2, first->y + first->h / 2);
  tool("xdotool", {"click", "1"});
  EXPECT_TRUE(eventually([&] { return progress_bar(card).has_value(); }))
      << "the click where Export first showed started no export";
  testing::grab_screen("/tmp/export_row_started.png");
  key("Escape");
  EXPECT_TRUE(eventually([&] { return !progress_bar(card) && !export_button(card); }));
  proc->kill();
}

// Waits up to `seconds` for what a long job makes (an export, a recording's end).
bool within(int seconds, const std::function<bool()>& ok) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ok();
}

// While the export runs the window draws for a new whole percent (and for
// input), not at its full rate beside the export: counted from outside,
// the frames it puts on the screen from the press of Export until the
// video is in place stay within the hundred percents and a few more for
// the press, the save and the last message, however long the export
// takes. The bar visibly moves on the way. The package's picture, which
// the export's save renews, is drawn once the export has ended, not beside
// it. A real click on Cancel in a second export ends it, writing nothing.
TEST_F(ExportProgram, DuringAnExportTheWindowDrawsForItsProgress) {
  // 20 s at the window's 60 fps: 1,200 frames of 1080p, some seconds of work.
  const fs::path folder =
      package("Demo", session::testing::red_then_blue(10, 10), 20000, session::testing::plain_full_frame);
  start({folder.string()}, kEditorW, kEditorH);
  const fs::path output = temp / "home" / "Clipwright Projects" / "Demo.mp4";
  const fs::path picture = folder / "QuickLook" / "Preview.png";
  const auto picture_time = [&]() -> std::optional<fs::file_time_type> {
    std::error_code ec;
    const auto t = fs::last_write_time(picture, ec);
    return ec ? std::nullopt : std::optional(t);
  };
  auto button = open_export_window();
  ASSERT_TRUE(button);
  const auto picture_before = picture_time();
  activate();
  testing::PresentedFrames frames(window);
  ASSERT_TRUE(frames.ok()) << "no damage reports from the X server";
  const Geometry card = export_card();
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  const std::uint64_t at_press = frames.count();
  std::optional<int> first;
  const bool moved = within(120, [&] {
    const auto now = bar_fill(card);
    if (now && !first) first = now;
    return now && *now >= *first + 20;
  });
  testing::grab_screen("/tmp/export_progress_moving.png");
  EXPECT_TRUE(moved) << "the bar stayed at " << first.value_or(-1) << " pixels";
  ASSERT_TRUE(within(300, [&] { return fs::exists(output); })) << output;
  const std::uint64_t drawn = frames.count() - at_press;
  std::fprintf(stderr, "%llu frames from the press until the video was in place\n",
               static_cast<unsigned long long>(drawn));
  EXPECT_LE(drawn, 101u + 30u);
  EXPECT_EQ(picture_time(), picture_before) << "the picture was drawn beside the export";
  EXPECT_TRUE(eventually([&] { return picture_time() && picture_time() != picture_before; }))
      << "no picture after the export";
  // The result view's Done.
  auto done = export_button(card);
  ASSERT_TRUE(eventually([&] {
    done = export_button(card);
    return done.has_value() && done->y < button->y;
  }));
  testing::grab_screen("/tmp/export_result_after_frames.png");
  testing::click_at(done->x + done->w / 2, done->y + done->h / 2);
  ASSERT_TRUE(eventually([&] { return !export_button(card); }));

  // A second export, cancelled with the pointer on its Cancel button.
  fs::remove(output);
  button = open_export_window();
  ASSERT_TRUE(button);
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  std::optional<Geometry> cancel;
  ASSERT_TRUE(within(60, [&] {
    cancel = bar_fill(card) ? cancel_button(card) : std::nullopt;
    return cancel.has_value();
  }));
  x11_look::tool("xdotool", {"mousemove", std::to_string(cancel->x + cancel->w / 2),
                             std::to_string(cancel->y + cancel->h / 2)});
  // The pointer rests on the button before the press.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  testing::grab_screen("/tmp/export_cancel_hovered.png");
  x11_look::tool("xdotool", {"click", "1"});
  EXPECT_TRUE(eventually([&] { return !progress_bar(card) && !cancel_button(card) && !export_button(card); }));
  EXPECT_FALSE(fs::exists(output));
  close();
  EXPECT_TRUE(eventually([&] { return window_geometry().w == 1200; }));
  close();
  EXPECT_EQ(finish(), 0);
}

// A stream's or the format's field from ffprobe's answer.
const json::Value* probe_field(const json::Value& probe, std::string_view codec_type, std::string_view key) {
  const json::Value* streams = probe.get("streams");
  if (codec_type.empty()) {
    const json::Value* format = probe.get("format");
    return format != nullptr ? format->get(key) : nullptr;
  }
  if (streams == nullptr || !streams->is_array()) return nullptr;
  for (const json::Value& stream : streams->as_array()) {
    const json::Value* type = stream.get("codec_type");
    if (type != nullptr && type->is_string() && type->as_string() == codec_type) return stream.get(key);
  }
  return nullptr;
}
std::string probe_text(const json::Value& probe, std::string_view codec_type, std::string_view key) {
  const json::Value* v = probe_field(probe, codec_type, key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}
double probe_number(const json::Value& probe, std::string_view codec_type, std::string_view key) {
  const json::Value* v = probe_field(probe, codec_type, key);
  if (v == nullptr) return -1;
  if (v->is_string()) return std::strtod(v->as_string().c_str(), nullptr);
  return v->as_number();
}

// The program's main job with real X input only: the start bar's Display
// tile records a moving window and a tone for about 5 s, the pill finishes
// it, the editor opens the new project and its Export writes an MP4.
TEST_F(ExportProgram, RecordedDisplayExportsToAnMp4) {
  CW_REQUIRE_PULSEAUDIO();
  keep_log = false;
  std::optional<testing::PipeTone> tone(std::in_place, 0.5);
  ASSERT_TRUE(tone->ok());
  cw::testing::ScopedEnv mic("CW_TEST_MIC", "Pipe");
  cw::testing::TestWindow moving({"--title", "Moving", "--position", "300,200", "--size", "800x450",
                                  "--animate", "30", "--colors", "yes"});
  ASSERT_TRUE(moving.ready()) << moving.failure();
  start({}, 1200, 720);
  const auto bar = settled_bar();
  ASSERT_TRUE(bar);
  testing::click_at(bar->x + 98, bar->y + 31);  // the Display tile
  // The countdown, then the recording pill (247 or 269 points on half-point edges).
  std::optional<Geometry> pill;
  ASSERT_TRUE(within(30, [&] {
    pill = shape();
    return pill && (pill->w == 248 || pill->w == 270);
  }));
  // The recording's length, not a wait for anything.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  testing::click_at(pill->x + 22, pill->y + 22);  // its finish square
  ASSERT_TRUE(within(60, [&] {
    const Geometry g = window_geometry();
    return g.w == kEditorW && g.h == kEditorH;
  }));
  fs::path package;
  ASSERT_TRUE(within(30, [&] {
    const Prefs prefs = load_prefs();
    if (prefs.recent.empty()) return false;
    package = prefs.recent.front();
    return true;
  }));
  const auto button = open_export_window();
  ASSERT_TRUE(button);
  activate();
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  const fs::path output = temp / "home" / "Clipwright Projects" / (package.stem().string() + ".mp4");
  ASSERT_TRUE(within(180, [&] { return fs::exists(output); })) << output;
  testing::grab_screen("/tmp/export_road_done.png");

  auto probe = media::testing::ffprobe_json(output, {"-show_streams", "-show_format"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe_text(*probe, "video", "codec_name"), "h264");
  EXPECT_EQ(probe_number(*probe, "video", "width"), 1920);
  EXPECT_EQ(probe_number(*probe, "video", "height"), 1080);
  EXPECT_EQ(probe_text(*probe, "audio", "codec_name"), "aac");
  // The recorded duration, as the new project's timeline holds it.
  auto session = open(package);
  const double recorded_s = exporter::timeline_end_ms(session.segments()) / 1000;
  const double exported_s = probe_number(*probe, "video", "duration");
  EXPECT_GT(recorded_s, 4.0);
  EXPECT_NEAR(exported_s, recorded_s, 2.0 / 60);
  proc->kill();  // a just-made project asks whether to keep it on leaving
  // Nothing records the microphone now, so the sound server reads no more of
  // the tone's pipe: it is drained here until the tone's writer has stopped.
  const int fifo = ::open(std::getenv("CW_TEST_PIPE_SOURCE"), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::jthread drain([fifo](std::stop_token stop) {
    std::array<char, 4096> buf{};
    while (!stop.stop_requested())
      if (::read(fifo, buf.data(), buf.size()) <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  tone.reset();
  drain.request_stop();
  drain.join();
  if (fifo >= 0) ::close(fifo);
}

}  // namespace
}  // namespace cw::studio
