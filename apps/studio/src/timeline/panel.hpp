// The timeline under an open session, as the editor shows it until the
// editor's own record takes the widget's host over: the session's project,
// a playhead, a selection and an undo stack of the panel's own.
//
// Threads: UI thread only (the session's device is current there).
#pragma once

#include <memory>
#include <vector>

#include "cw/session/session.hpp"
#include "timeline/timeline.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

class SessionTimelineHost : public TimelineHost {
 public:
  // `dirty` is set after every edit; both must outlive the host.
  SessionTimelineHost(session::ProjectSession& session, bool& dirty) : session_(&session), dirty_(&dirty) {}

  const project::Project& project() const override { return session_->package.project; }
  project::Project& project_for_edit() override { return session_->package.project; }
  std::span<const engine::ClipSegment> segments() const override { return session_->segments(); }
  double recording_length_ms() const override { return session_->sources.duration_ms; }
  RecordedAudio recorded_audio() const override;
  std::uint64_t revision() const override { return session_->revision; }
  bool background_music_resolves() const override;
  double playhead_ms() const override { return playhead_ms_; }
  void set_playhead_ms(double ms) override { playhead_ms_ = ms; }
  bool playing() const override { return false; }
  void set_playing(bool) override {}
  PreviewShared* preview_audio() override { return nullptr; }
  TimelineSelection& selection() override { return selection_; }
  void reveal_general_section() override {}
  void live_edit() override;
  void record_undo(project::Project snapshot) override;
  void push_undo() override;
  void after_edit() override;
  void set_status(std::string text) override { status_ = std::move(text); }
  void add_title_card(std::size_t) override;
  void delete_title_card(std::size_t) override;
  void transition_submenu(ui::Ui&, std::size_t) override {}
  void set_clip_speed(std::string_view, double) override;
  void reload_preview_audio() override {}

  [[nodiscard]] const std::vector<project::Project>& undo_stack() const { return undo_; }
  [[nodiscard]] const std::string& status() const { return status_; }

 private:
  session::ProjectSession* session_;
  bool* dirty_;
  double playhead_ms_ = 0;
  TimelineSelection selection_;
  std::vector<project::Project> undo_;
  std::string status_;
};

struct TimelinePanel {
  TimelinePanel(session::ProjectSession& session, bool& dirty) : host(session, dirty) {}
  TimelineState state;
  SessionTimelineHost host;
};

// The panel along the bottom of `area`.
void draw_timeline_panel(ui::Ui& ui, TimelinePanel& panel, const ui::Rect& area);

}  // namespace cw::studio
