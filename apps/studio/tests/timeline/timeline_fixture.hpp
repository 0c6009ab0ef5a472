// The timeline tests' editor: the project of a fixture package made the way
// a finished recording becomes one, held with its timeline, playhead,
// selection, undo stack and a real preview-audio state, behind the
// widget's host interface.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/preview_audio.hpp"
#include "cw/project/store.hpp"
#include "cw/session/project_from_recording.hpp"
#include "timeline/timeline.hpp"
#include "cw/ui/harness.hpp"
#include "recording_fixture.hpp"

namespace cw::studio::testing {

namespace fs = std::filesystem;

// The project of one fixture package, made once per test program.
inline const project::Project& fixture_project() {
  static const project::Project project = [] {
    static session::testing::TempFolder temp;
    const fs::path recording = temp / "recordings" / "timeline";
    session::testing::RecordingPlan plan;
    plan.sessions = {session::testing::SessionPlan{60000}};
    session::testing::write_recording(recording, plan);
    session::testing::write_test_video(recording / "channel-1-display-0.mp4");
    session::RecordingProjectOptions options;
    options.name = "timeline";
    options.projects_dir = temp / "Projects";
    auto made = session::create_project_from_recording(recording, options);
    EXPECT_TRUE(made) << (made ? "" : made.error().to_string());
    return made ? made->project : project::Project{};
  }();
  return project;
}

// A recording slice over source start..end at `speed`.
inline project::Slice clip(double start_ms, double end_ms, double speed = 1, std::string id = {}) {
  project::Slice s;
  s.id = id.empty() ? "s" + std::to_string(static_cast<long long>(start_ms)) : std::move(id);
  s.source_start_ms = start_ms;
  s.source_end_ms = end_ms;
  s.time_scale = 1 / speed;
  return s;
}
inline project::Slice card(double duration_ms) {
  project::Slice s;
  s.id = "card";
  s.cw_card = project::Card{duration_ms};
  return s;
}

// Kept in place: its document holds its own project.
class TestHost : public TimelineHost {
 public:
  explicit TestHost(std::vector<project::Slice> slices = {}) : proj(fixture_project()) {
    if (!slices.empty()) proj.scenes.front().slices = std::move(slices);
    refresh();
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  project::Project proj;
  edits::Document doc = edits::Document::over(proj);
  engine::Timeline timeline;
  double recording_ms = 60000;
  RecordedAudio audio;
  std::uint64_t rev = 1;
  bool music = false;
  mutable int music_checks = 0;
  double playhead = 0;
  bool is_playing = false;
  PreviewShared shared;
  Selection sel;
  int general_reveals = 0;
  std::vector<project::Project>& undo = doc.history.undo;
  int live_edits = 0;
  int after_edits = 0;
  std::string status;
  std::vector<std::string> calls;
  TaskRunner* runner = nullptr;  // none: the widget makes its peaks in the frame

  void refresh() {
    timeline = engine::Timeline(proj.scenes.front().slices);
    ++rev;
  }
  [[nodiscard]] const project::Scene& scene() const { return proj.scenes.front(); }

  const project::Project& project() const override { return proj; }
  project::Project& project_for_edit() override { return proj; }
  std::span<const engine::ClipSegment> segments() const override { return timeline.segments(); }
  double recording_length_ms() const override { return recording_ms; }
  RecordedAudio recorded_audio() const override { return audio; }
  std::uint64_t revision() const override { return rev; }
  bool background_music_resolves() const override {
    ++music_checks;
    return music;
  }
  double playhead_ms() const override { return playhead; }
  void set_playhead_ms(double ms) override { playhead = ms; }
  bool playing() const override { return is_playing; }
  void set_playing(bool p) override { is_playing = p; }
  PreviewShared* preview_audio() override { return &shared; }
  Selection& selection() override { return sel; }
  void reveal_general_section() override { ++general_reveals; }
  void live_edit() override {
    refresh();
    ++live_edits;
  }
  edits::Document& document() override { return doc; }
  // As the editor: the after-edit work when the project changed, the sound
  // decoded again when asked, then the status.
  bool apply(const edits::Result& result) override {
    if (result.changed()) {
      refresh();
      ++after_edits;
    }
    if (result.refresh == edits::Refresh::sound) reload_preview_audio();
    if (!result.status.empty()) status = result.status;
    return result.changed();
  }
  void set_status(std::string text) override { status = std::move(text); }
  TaskRunner* tasks() override { return runner; }
  void add_title_card(std::size_t index) override {
    calls.push_back("add_title_card " + std::to_string(index));
  }
  void delete_title_card(std::size_t index) override {
    calls.push_back("delete_title_card " + std::to_string(index));
  }
  void transition_submenu(ui::Ui&, std::size_t) override {}
  void set_clip_speed(std::string_view id, double speed) override {
    calls.push_back("set_clip_speed " + std::string(id) + " " + std::to_string(speed));
  }
  void reload_preview_audio() override { calls.push_back("reload_preview_audio"); }
};

inline const ui::Shape* shape_at(const ui::testing::FrameRecord& f, ui::ShapeKind kind, ui::Color color) {
  for (const auto& s : f.shapes)
    if (s.kind == kind && s.color == color) return &s;
  return nullptr;
}

// A lane menu's body as the view runs it: the commands its rows ask for are
// applied to `host` once it has drawn.
template <class Body>
auto applied_menu(TimelineHost& host, Body body) {
  return [&host, body](ui::Ui& ui) {
    LaneCommands out;
    body(ui, out);
    apply_lane_commands(host, out);
  };
}

}  // namespace cw::studio::testing
