// The recording screens without a recorder: names, the area, window ids,
// the timer, the end of a frame, the countdown pill and the camera's answer.
#include <gtest/gtest.h>

#include "cw/testing/files.hpp"
#include "cw/ui/harness.hpp"
#include "start/camera_bubble.hpp"
#include "start/recorder.hpp"
#include "start/recording_hud.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::Rect;
using ui::Vec2;

// std::tm counts years from 1900 and months from 0, so 125, 2 and 7 read as 2025-03-07. The kind
// picks the label alone; the date and time follow in the same form for each.
TEST(RecordingNames, LabelAndLocalTime) {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  const std::pair<SourceKind, const char*> cases[] = {
      {SourceKind::Display, "Display 2025-03-07 14.05.09"},
      {SourceKind::Window, "Window 2025-03-07 14.05.09"},
      {SourceKind::Area, "Area 2025-03-07 14.05.09"},
      {SourceKind::Device, "iPhone 2025-03-07 14.05.09"},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(recording_name(kind, t), want);
  EXPECT_EQ(folder_name_text("/r/Display 2025-03-07 14.05.09"), "Display 2025-03-07 14.05.09");
  // The byte ff cannot occur in UTF-8, so it comes back as U+FFFD, whose bytes are ef bf bd. A
  // folder name from disk can thus be shown whatever bytes it holds.
  EXPECT_EQ(folder_name_text(fs::path("/r/bad\xff")), "bad\xef\xbf\xbd");
  // The root path has no last component, which gives no name rather than an empty one.
  EXPECT_EQ(folder_name_text("/"), std::nullopt);
  EXPECT_EQ(default_recording_name(), "Recording");
}

TEST(RecordingStart, NamesTheFolderAndCountsDown) {
  cw::testing::TempFolder temp;
  RecordingRequest choice;
  choice.kind = SourceKind::Area;
  choice.countdown_ms = 3000;
  // Read before the call, since the end of the countdown is worked out inside it. Only a lower
  // bound holds then, and a slow machine cannot fail it.
  const auto before = std::chrono::steady_clock::now();
  RecordingState s = start_recording(choice, temp.path());
  EXPECT_EQ(s.output_dir.parent_path(), temp.path());
  // The name comes from the real clock, so just the label and the century can be compared.
  EXPECT_TRUE(s.output_dir.filename().string().starts_with("Area 20"));
  EXPECT_FALSE(fs::exists(s.output_dir));  // made by the recorder
  EXPECT_FALSE(s.camera);
  const auto& cd = std::get<phase::Countdown>(s.phase);
  EXPECT_EQ(cd.total_ms, 3000u);
  EXPECT_GE(cd.ends_at, before + std::chrono::milliseconds(3000));
  EXPECT_EQ(s.choice, choice);
  // No frame has been drawn yet. recording_hud sets the pill's rectangle when it draws, and until
  // then min.x stays at kInf.
  EXPECT_EQ(s.bar_rect.min.x, kInf);
}

TEST(RecordingStart, AreaClippedToTheDisplay) {
  platform::DisplayInfo d;
  d.x = 0;
  d.y = 0;
  d.width = 1920;
  d.height = 1080;
  struct Case {
    RequestRegion region;
    recording::Rect want;
  };
  // Cutting keeps the part on the display: 1800 + 400 ends at 2200, past 1920, which leaves 120,
  // and -50 + 250 leaves 200 from x = 0 rather than a shifted 250. The smallest extent is 32, so 5
  // × 31 grows to 32 × 32. Fractions round to the nearest pixel, 20.6 to 21.
  const Case cases[] = {
      {{300, 200, 600, 400}, {300, 200, 600, 400}},
      {{1800, 1000, 400, 400}, {1800, 1000, 120, 80}},  // cut at the display's edge
      {{-50, -20, 250, 120}, {0, 0, 200, 100}},
      {{10, 10, 5, 31}, {10, 10, 32, 32}},         // widened from the left and top
      {{10.4, 20.6, 101, 77}, {10, 21, 100, 76}},  // odd extents go down to even
  };
  for (const auto& c : cases) {
    const auto got = clip_area(c.region, d);
    EXPECT_EQ(got, c.want) << c.region.x << "," << c.region.y;
  }
}

// The whole text must be a decimal number, with at most a plus before it. 4294967295 is the
// largest 32-bit id; one more is refused and does not wrap round to 0.
TEST(RecordingStart, WindowIds) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"+42", 42},
      {"42", 42},
      {"4294967295", 4294967295u},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"4294967296", std::nullopt},
      {"4 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_window_id(text), want) << text;
}

// One state is changed step by step, so each expectation depends on the assignments above it and
// the steps cannot be reordered freely.
TEST(RecordingStart, OptionsFromTheChoice) {
  std::vector<platform::DisplayInfo> displays(2);
  displays[0].id = 3;
  displays[0].width = 800;
  displays[0].height = 600;
  // The primary display stands second in the list, so a fallback that simply took the first would
  // give 3 and fail.
  displays[1].id = 5;
  displays[1].is_primary = true;
  displays[1].width = 1920;
  displays[1].height = 1080;
  RecordingState s;
  s.output_dir = "/r/Display x";
  s.choice.kind = SourceKind::Display;
  s.choice.display = "9";  // none: the primary
  s.choice.microphone = "mic";
  s.choice.capture_input = true;
  auto o = recorder_options(s, displays, {7, 8});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->target, recording::CaptureTarget(recording::CaptureTarget::Display{5}));
  EXPECT_EQ(o->excluded_window_ids, (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(o->version, "clipwright-0.1.70");
  EXPECT_EQ(o->fps, 60u);
  // The single capture_input choice turns on both pointer tracking and keystrokes.
  EXPECT_TRUE(o->track_input && o->capture_keystrokes);
  EXPECT_EQ(o->microphone, "mic");
  displays[1].is_primary = false;  // no primary: the first
  EXPECT_EQ(recorder_options(s, displays, {})->target,
            recording::CaptureTarget(recording::CaptureTarget::Display{3}));
  // A window is recorded as the area it covers on its display, so the target is an Area. This
  // region lies inside display 5 and has even extents, so it arrives unchanged.
  s.choice.kind = SourceKind::Window;
  s.choice.display = "5";
  s.choice.region = RequestRegion{100, 100, 640, 360};
  EXPECT_EQ(recorder_options(s, displays, {})->target,
            recording::CaptureTarget(recording::CaptureTarget::Area{5, {100, 100, 640, 360}}));
  s.choice.kind = SourceKind::Device;
  EXPECT_EQ(recorder_options(s, displays, {}).error(), "no iPhone or iPad chosen");
  // The kind is still Device here, so this also fixes the order of the checks: a missing display
  // is reported before a missing device.
  EXPECT_EQ(recorder_options(s, {}, {}).error(), "no display found");
}

// Milliseconds are cut down to whole seconds, so 59'999 still reads 0:59, and negative times read
// as zero. Minutes do not roll over into hours: 3'600'000 ms is 3600 s, shown as 60:00.
TEST(RecordingHud, TimerText) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"}, {-20, "0:00"}, {999, "0:00"}, {59'999, "0:59"}, {65'000, "1:05"}, {3'600'000, "60:00"},
  };
  for (const auto& [ms, want] : cases) EXPECT_EQ(timer_text(ms), want) << ms;
}

// Delete wins over everything, then starting over, then finishing. Escape by itself means finish,
// so the recording is kept, and it does not override a restart in the same frame.
TEST(RecordingHud, EscapePrecedence) {
  struct Case {
    bool del, escape, restart, finish;
    HudEnd want;
  };
  const Case cases[] = {
      {true, true, true, true, HudEnd::Delete},      {false, true, true, false, HudEnd::StartOver},
      {false, true, false, false, HudEnd::Finish},   {false, true, false, true, HudEnd::Finish},
      {false, false, true, true, HudEnd::StartOver}, {false, false, false, true, HudEnd::Finish},
      {false, false, false, false, HudEnd::None},
  };
  for (const auto& c : cases) EXPECT_EQ(hud_end(c.del, c.escape, c.restart, c.finish), c.want);
}

// A recording screen in its countdown, as start_recording leaves it.
RecordingState counting_down(std::uint64_t ms) {
  RecordingState s;
  // The end is fixed when the state is made, so counting_down(0) is already over at the first
  // frame drawn.
  s.phase = phase::Countdown{ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)};
  return s;
}

TEST(RecordingHud, CountdownPillAndItsCancel) {
  ui::testing::Harness h({520, 110});
  ui::WindowFrame wf;
  // A minute is long enough that the countdown cannot run out during the test. The text below is
  // still 60 a few milliseconds in, because the remaining seconds are rounded up.
  RecordingState s = counting_down(60'000);
  HudOutcome out;
  auto f = h.frame([&](ui::Ui& ui) { out = recording_hud(s, ui, wf); });
  EXPECT_TRUE(std::holds_alternative<hud_outcome::Nothing>(out));
  EXPECT_FLOAT_EQ(s.bar_rect.width(), 296);
  EXPECT_FLOAT_EQ(s.bar_rect.height(), 44);
  EXPECT_FLOAT_EQ(s.bar_rect.center().x, 260);
  EXPECT_FLOAT_EQ(s.bar_rect.center().y, 110 - 32);
  EXPECT_NE(f.text("60"), nullptr);
  EXPECT_NE(f.text("Recording starts\u2026"), nullptr);
  EXPECT_NE(f.text("Cancel"), nullptr);
  // Escape leaves without a message, as Cancel does.
  auto keep_first = [&](ui::Ui& ui) {
    // A tap or click can run this body for more than one frame. Plain assignment would let a later
    // Nothing replace the Back that the test looks for.
    const HudOutcome o = recording_hud(s, ui, wf);
    if (!std::holds_alternative<hud_outcome::Nothing>(o)) out = o;
  };
  f = h.tap(ui::Key::Escape, keep_first);
  ASSERT_TRUE(std::holds_alternative<hud_outcome::Back>(out));
  EXPECT_FALSE(std::get<hud_outcome::Back>(out).message);
  // The state is made afresh and the outcome cleared, so the next Back can come from the click
  // alone. The click lands at x = 368, the middle of 336 … 400.
  s = counting_down(60'000);
  out = {};
  // Cancel spans L + 224 … L + 288 of the pill, L = 260 − 148.
  h.click({112 + 256, 78}, keep_first);
  EXPECT_TRUE(std::holds_alternative<hud_outcome::Back>(out));
  // The finishing pill.
  s.phase = phase::Finishing{};
  f = h.frame([&](ui::Ui& ui) { out = recording_hud(s, ui, wf); });
  EXPECT_FLOAT_EQ(s.bar_rect.width(), 156);
  EXPECT_NE(f.text("Finishing\u2026"), nullptr);
}

TEST(RecordingHud, CameraAnswers) {
  ui::testing::Harness h({520, 110});
  ui::WindowFrame wf;
  struct Case {
    std::optional<std::string> failure;  // none: the channel closes unanswered
    std::string want;
  };
  const Case cases[] = {
      {"could not open camera X: no such camera", "Camera: could not open camera X: no such camera"},
      {std::nullopt, "Camera: the camera could not be opened"},
  };
  for (const auto& c : cases) {
    // The countdown is over from the start, so the camera's answer is all that holds the screen
    // back.
    RecordingState s = counting_down(0);
    auto [tx, rx] = make_channel<CameraOpenResult>(std::nullopt);
    s.camera.emplace();
    s.camera->opening = std::move(rx);
    HudOutcome out;
    // Over but the camera is still opening: the pill waits, with 0.
    auto f = h.frame([&](ui::Ui& ui) { out = recording_hud(s, ui, wf); });
    EXPECT_TRUE(std::holds_alternative<hud_outcome::Nothing>(out));
    EXPECT_NE(f.text("Starting camera\u2026"), nullptr);
    EXPECT_NE(f.text("0"), nullptr);
    EXPECT_TRUE(std::holds_alternative<phase::Countdown>(s.phase));
    // In the else branch the sender moves into a local that dies at the end of that statement.
    // This closes the channel without an answer, as when the opening thread ends early.
    if (c.failure)
      (void)tx.send(CameraOpenResult(*c.failure));
    else
      auto gone = std::move(tx);
    // One frame is enough, since the answer is looked for at each frame. The error leaves the
    // screen with a message, unlike Cancel.
    h.frame([&](ui::Ui& ui) { out = recording_hud(s, ui, wf); });
    ASSERT_TRUE(std::holds_alternative<hud_outcome::Back>(out));
    EXPECT_EQ(std::get<hud_outcome::Back>(out).message, c.want);
  }
}

TEST(CameraBubble, PlaceAndCentreSquare) {
  // The bubble sits 40 from the left with its top 320 above the monitor's bottom: 1080 - 320 =
  // 760. At a height of 300 that would be -20 and is held at 0. Without a monitor size the result
  // is that of a height of 900.
  EXPECT_EQ(bubble_position(Vec2{1920, 1080}), (Vec2{40, 760}));
  EXPECT_EQ(bubble_position(Vec2{800, 300}), (Vec2{40, 0}));
  EXPECT_EQ(bubble_position(std::nullopt), (Vec2{40, 580}));
  // The square is as wide as the picture is high, so (640 - 360) / 2 = 140 px are left off at each
  // side. The result is in texture coordinates, from 0 to 1.
  const auto land = centre_square_uv(640, 360);
  EXPECT_FLOAT_EQ(land.min.x * 640, 140);
  EXPECT_FLOAT_EQ(land.max.x * 640, 500);
  EXPECT_EQ(land.min.y, 0);
  EXPECT_EQ(land.max.y, 1);
  const auto portrait = centre_square_uv(360, 640);
  EXPECT_FLOAT_EQ(portrait.min.y * 640, 140);
  EXPECT_FLOAT_EQ(portrait.max.y * 640, 500);
  // A height of 0 counts as 1, which avoids an empty square: 1 of 10 px wide is 0.1, so the right
  // edge is 0.5 + 0.05.
  EXPECT_EQ(centre_square_uv(10, 0).max.x, 0.55f);
}

TEST(CameraBubble, IconWhileOpeningThenRed) {
  ui::testing::Harness h({180, 180});
  CameraPreview p;
  auto [tx, rx] = make_channel<CameraOpenResult>(std::nullopt);
  p.opening = std::move(rx);
  auto f = h.frame([&](ui::Ui& ui) { camera_bubble_painter(ui, p); });
  const auto fills = f.of_kind(ui::ShapeKind::RectFilled);
  ASSERT_FALSE(fills.empty());
  // The bubble is inset by 2 px on each side of its 180 px window.
  EXPECT_EQ(fills[0]->points[0], (Vec2{2, 2}));
  EXPECT_EQ(fills[0]->points[1], (Vec2{178, 178}));
  EXPECT_EQ(fills[0]->radius, 26);
  EXPECT_EQ(fills[0]->color, ui::active_palette()[ui::Role::overlay]);
  // The painter goes by the preview's fields, so a texture id and its size are enough to show a
  // picture without a camera.
  p.opening.reset();
  p.texture = 9;
  p.texture_width = 640;
  p.texture_height = 360;
  f = h.frame([&](ui::Ui& ui) { camera_bubble_painter(ui, p); });
  const auto images = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->texture, 9u);
  ASSERT_EQ(images[0]->points.size(), 4u);
  // Points 2 and 3 of an image shape carry its texture coordinates, so this is the left edge of
  // the centre square.
  EXPECT_FLOAT_EQ(images[0]->points[2].x * 640, 140);
  EXPECT_EQ(images[0]->radius, 26);
}

}  // namespace
}  // namespace cw::studio
