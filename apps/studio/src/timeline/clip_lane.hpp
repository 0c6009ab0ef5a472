// The clip lane: one box per segment with its label, the recording's
// waveform while its sound was never detached, transition badges, cut
// markers, the trim handles and the clip's context menu with its value
// submenus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "timeline/lanes.hpp"

namespace cw::studio {

// The recording's audio peaks as the waveform cache holds them.
struct RecordingPeaks {
  std::vector<float> peaks;  // 0..1
  double covered_ms = 0;     // source length the peaks cover
  // The recorded channel the peaks are of (0 microphone, 1 system audio),
  // and whether the build has delivered them or failed.
  std::uint8_t channel = 0;
  bool ready = false;
  bool failed = false;
};

struct ClipLaneState {
  RecordingPeaks recording_peaks;
  // The clip whose context menu is open.
  std::optional<std::uint64_t> menu_slice;
};

inline constexpr float kClipLaneHeight = 78;

float clip_lane_height(const TimelineState& state, const TimelineHost& host);
// Paints and handles the clip lane; a click or scrub seeks.
LaneActions clip_lane(LaneFrame& frame, float top, float height);

// The body of a clip's context menu for slice `index` at timeline time
// `menu_time_ms`; draws nothing when the index names no slice.
void clip_context_menu(ui::Ui& menu, TimelineHost& host, std::size_t index, double menu_time_ms,
                       LaneCommands& out);
void clip_box_menu(ui::Ui& menu, TimelineHost& host, std::size_t index, double menu_time_ms,
                   LaneCommands& out);

// The value submenus: one check row per value, the current one checked;
// a choice stores it with one undo step and closes the menu.
void audio_clip_volume_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id);
void audio_clip_speed_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id);
// edge 0: fade-in, 1: fade-out.
void music_fade_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id,
                     std::uint8_t edge);
void music_volume_menu(ui::Ui& menu, double current, TimelineHost& host);
void voice_over_volume_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view take_id);
void clip_speed_menu(ui::Ui& menu, double current, TimelineHost& host, std::size_t slice_index);
void zoom_level_menu(ui::Ui& menu, double current, TimelineHost& host, std::size_t zoom_index);

}  // namespace cw::studio
