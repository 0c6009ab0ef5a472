// The voice-over bar in the harness, over an editor without a project: its
// place, drag and window memory, the take's warnings and the meter. The
// bar's meter here opens nothing: a keeper with an in-test opener stands
// in the editor's place for it.
#include <gtest/gtest.h>

#include <bit>
#include <mutex>
#include <thread>

#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "editor_screen/microphone_menu.hpp"
#include "editor_screen/voice_over_bar.hpp"

namespace cw::studio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const ui::Rect area{{0, 0}, {1000, 600}};

void set_level(MicLevel& cell, float v) {
  cell.store(std::bit_cast<std::uint32_t>(v));
}

class VoiceOverBar : public ::testing::Test {
 protected:
  void SetUp() override {
    e.voice_bar_open = true;
    e.mic_list = std::vector<AudioDeviceInfo>{};
    // The meter of every device is this one cell, opened at once.
    auto keeper = std::make_shared<MicMeterKeeper>(
        std::function<void()>{}, [this](const std::string& device, const Progress&) {
          std::lock_guard lock(opened_mutex);
          opened.push_back(device);
          return std::optional<MicMeter>(MicMeter{nullptr, device, level});
        });
    e.mic_monitor = keeper;
    e.bar_meter = keeper;
  }
  ui::testing::FrameRecord frame() {
    return harness.frame([&](ui::Ui& root) { voice_over_bar(root, e, area); });
  }
  // The bar's face: the 512 × 44 rectangle in the overlay fill.
  std::optional<ui::Rect> face(const ui::testing::FrameRecord& f) const {
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
      const ui::Rect r{s->points[0], s->points[1]};
      if (s->color == ui::active_palette()[ui::Role::overlay] && r.width() == 512 && r.height() == 44)
        return r;
    }
    return std::nullopt;
  }
  // A take as the capture leaves it: started `age` ago, its counters given.
  void take(Clock::duration age, std::uint32_t voiced, std::optional<Clock::duration> clip_ago) {
    MicCapture c;
    c.label = "Desk Mic";
    c.started = Clock::now() - age;
    c.state = std::make_shared<SharedCapture>();
    c.state->state.voiced_windows = voiced;
    if (clip_ago) c.state->state.last_clip = Clock::now() - *clip_ago;
    c.level = level;
    c.sample_rate = 48000;
    e.recording = std::move(c);
  }

  // Frames until the bar's meter is open on `device` (the keeper opens it on a job).
  bool meter_opens(const std::string& device) {
    const auto give_up = Clock::now() + 30s;
    while (Clock::now() < give_up) {
      frame();
      auto keeper = e.bar_meter.lock();
      if (keeper && keeper->meter() && keeper->meter()->device == device) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::vector<std::string> opened_devices() {
    std::lock_guard lock(opened_mutex);
    return opened;
  }

  ui::testing::Harness harness{{1200, 700}};
  Editor e;
  std::mutex opened_mutex;
  std::shared_ptr<MicLevel> level = std::make_shared<MicLevel>(0);
  std::vector<std::string> opened;
};

TEST(VoiceOverBarPlace, CentresAreClampedOrCentredBySize) {
  struct Case {
    ui::Rect area;
    std::optional<ui::Vec2> stored;
    ui::Vec2 want;
  };
  const Case cases[] = {
      {area, std::nullopt, {500, 30}},
      {area, ui::Vec2{1, 1}, {740, 574}},
      {area, ui::Vec2{0.3f, 0.5f}, {300, 300}},
      {{{0, 0}, {520, 600}}, ui::Vec2{0.9f, 0.5f}, {260, 300}},  // 520 wide: centred
      {{{0, 0}, {1000, 52}}, ui::Vec2{0.9f, 0.9f}, {740, 26}},   // 52 high: centred
      {{{100, 50}, {1100, 650}}, std::nullopt, {600, 80}},
  };
  for (const Case& c : cases) {
    const ui::Vec2 got = voice_over_bar_centre(c.area, c.stored);
    EXPECT_EQ(got.x, c.want.x) << c.area.min.x << " " << c.area.width();
    EXPECT_EQ(got.y, c.want.y) << c.area.min.y << " " << c.area.height();
  }
}

TEST_F(VoiceOverBar, ADragStopsAtTheEdgeIsRememberedAndADoubleClickPutsItBack) {
  auto f = frame();
  ASSERT_TRUE(face(f));
  EXPECT_EQ(face(f)->center().x, 500);
  EXPECT_EQ(face(f)->center().y, 30);
  // Grabbed on the grip, dragged far to the right.
  harness.drag({250, 30}, {1190, 40}, 6, [&](ui::Ui& root) { voice_over_bar(root, e, area); });
  f = frame();
  EXPECT_EQ(face(f)->center().x, 740);
  EXPECT_FLOAT_EQ(face(f)->center().y, 40);
  ASSERT_TRUE(voice_over_bar_position(harness.ctx()));
  EXPECT_FLOAT_EQ(voice_over_bar_position(harness.ctx())->x, 0.74f);

  // A restart reads the place back from the window memory.
  const std::string memory = harness.ctx().window_memory();
  {
    ui::testing::Harness again{{1200, 700}, false};
    again.ctx().load_window_memory(memory);
    auto g = again.frame([&](ui::Ui& root) { voice_over_bar(root, e, area); });
    EXPECT_EQ(face(g)->center().x, 740);
  }

  harness.double_click({490, 40}, [&](ui::Ui& root) { voice_over_bar(root, e, area); });
  f = frame();
  EXPECT_EQ(face(f)->center().x, 500);
  EXPECT_FALSE(voice_over_bar_position(harness.ctx()));
  ui::testing::Harness again{{1200, 700}, false};
  again.ctx().load_window_memory(harness.ctx().window_memory());
  EXPECT_FALSE(voice_over_bar_position(again.ctx()));
}

TEST_F(VoiceOverBar, TheTakesLabelWarnsOfSilenceAndClipping) {
  struct Case {
    const char* name;
    Clock::duration age;
    std::uint32_t voiced;
    std::optional<Clock::duration> clip_ago;
    std::string text;
    bool danger;
  };
  const Case cases[] = {
      {"a silent take under 2 s", 1500ms, 0, std::nullopt, "Desk Mic", false},
      {"a silent take past 2 s", 2500ms, 0, std::nullopt, "No sound from Desk Mic", true},
      {"a voiced take", 5s, 4, std::nullopt, "Desk Mic", false},
      {"a clip a second ago", 5s, 0, 1s, "Too loud: lower the input volume", true},
      {"a clip two seconds ago", 5s, 9, 2s, "Desk Mic", false},
  };
  const ui::Palette p = ui::active_palette();
  for (const Case& c : cases) {
    take(c.age, c.voiced, c.clip_ago);
    e.level_history.assign(20, 0.5f);
    e.last_level_sample = harness.time();  // no new reading this frame
    const auto f = frame();
    const ui::Shape* label = f.text(c.text);
    ASSERT_TRUE(label) << c.name;
    EXPECT_EQ(label->color, p[c.danger ? ui::Role::danger : ui::Role::overlay_text]) << c.name;
    // The meter's bars go red with the clipping warning and only then.
    std::size_t red = 0, green = 0;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
      if (s->points[1].x - s->points[0].x != 3) continue;
      red += s->color == p[ui::Role::danger];
      green += s->color == p[ui::Role::success];
    }
    const bool loud = c.text.starts_with("Too loud");
    EXPECT_EQ(red, loud ? 14u : 0u) << c.name;
    EXPECT_EQ(green, loud ? 0u : 14u) << c.name;
    EXPECT_TRUE(f.text("Stop")) << c.name;
    EXPECT_FALSE(f.text("Record")) << c.name;
    EXPECT_LE(*f.output.repaint_after, 0.05) << c.name;
  }
}

TEST_F(VoiceOverBar, TheMeterFollowsTheChoiceAndItsHistoryAdvancesEveryFiftyMilliseconds) {
  set_level(*level, 0.1f);  // -20 dBFS: 60 %
  ASSERT_TRUE(meter_opens("default"));
  EXPECT_EQ(opened_devices(), std::vector<std::string>{"default"});
  ASSERT_EQ(e.level_history.size(), 1u);  // the frames above are all at one instant
  harness.advance(0.03);
  frame();
  EXPECT_EQ(e.level_history.size(), 1u);
  for (int i = 0; i < 40; ++i) {
    harness.advance(0.0501);
    frame();
  }
  EXPECT_EQ(e.level_history.size(), 32u);
  EXPECT_NEAR(e.level_history.back(), 0.6f, 1e-4);

  e.mic_choice = AudioDeviceInfo{"usb-mic", "USB Mic", false};
  ASSERT_TRUE(meter_opens("usb-mic"));
  EXPECT_EQ(opened_devices().back(), "usb-mic");
  EXPECT_TRUE(frame().text("USB Mic"));
}

TEST_F(VoiceOverBar, AShortHistoryLeavesTheLeftBarsFaint) {
  set_level(*level, 1.0f);
  ASSERT_TRUE(meter_opens("default"));
  harness.advance(0.06);
  const auto f = frame();
  ASSERT_EQ(e.level_history.size(), 2u);
  const ui::Palette p = ui::active_palette();
  std::vector<ui::Color> bars;
  for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
    if (s->points[1].x - s->points[0].x == 3) bars.push_back(s->color);
  ASSERT_EQ(bars.size(), 14u);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(bars[i], ui::contrast_wash(p, 60)) << i;
  EXPECT_EQ(bars[13], p[ui::Role::success]);
}

TEST_F(VoiceOverBar, TheMicrophoneDropDownIsWideAndCloseClosesTheBar) {
  auto f = frame();
  EXPECT_TRUE(f.text("System default"));
  EXPECT_TRUE(f.text("Record"));
  // The label area: from 104 past the bar's left to 8 before the record button.
  harness.click({400, 30}, [&](ui::Ui& root) { voice_over_bar(root, e, area); });
  f = frame();
  ASSERT_TRUE(e.mic_list);  // listed again by the click
  const ui::Shape* row = f.text(microphone_choices(*e.mic_list).front().name);
  ASSERT_TRUE(row);
  // The drop-down's body is at least 260 wide, or as wide as the label area.
  for (const float anchor : {100.0f, 300.0f}) {
    ui::Rect used;
    harness.frame([&](ui::Ui& root) {
      used = root.scope(ui::Layout::top_down(),
                        [&](ui::Ui& body) { voice_over_microphone_popup(body, e, anchor); });
    });
    EXPECT_GE(used.width(), std::max(260.0f, anchor));
    EXPECT_LT(used.width(), std::max(260.0f, anchor) + 40);  // no wider than asked for these short rows
  }
  harness.key(ui::Key::Escape, true);
  frame();
  harness.key(ui::Key::Escape, false);
  // The close button: 36 to 8 before the bar's right edge.
  harness.click({734, 30}, [&](ui::Ui& root) { voice_over_bar(root, e, area); });
  EXPECT_FALSE(e.voice_bar_open);
}

}  // namespace
}  // namespace cw::studio
