// The audio section of the timeline: stacked lanes under the clip lane with
// the recording's detached sound, the voice-over takes and the music, each
// item a box with its waveform and label, its trim handles, its drag and
// its context menu; the empty lanes scrub and open the section's menu.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/project.hpp"
#include "cw/project/voice_overs.hpp"
#include "cw/ui/paint_memo.hpp"
#include "timeline/drags.hpp"
#include "timeline/host.hpp"
#include "timeline/lanes.hpp"

namespace cw::studio {

inline constexpr float kAudioLanePitch = 48;
inline constexpr float kAudioLaneHeight = 44;

// The audio lanes' view of the first scene, parsed once per project change:
// the stored detached clips and music, the lane items and the recording's
// parts. `key` is the host's revision with the audio drags' own writes.
struct AudioLaneView {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> key;
  std::uint8_t channels = 0;  // 1 microphone, 2 system audio
  project::SceneLists lists;
  std::vector<project::AudioClip> items;
  std::vector<engine::LaneItem> parts;
  std::uint32_t lanes_in_use = 1;
  engine::Timeline timeline;
  // The lane of each take and music item ("vo:", "mu:" keys).
  std::map<std::string, std::uint32_t, std::less<>> item_layers;
  // Each part's start and end in lane time, for the axis at `lane_ms_axis`.
  std::vector<std::pair<double, double>> part_lane_ms;
  std::optional<std::uint64_t> lane_ms_axis;
  // With the parts in order of their starts, the largest end up to each:
  // a frame bisects to the parts that reach the view (empty otherwise).
  std::vector<double> part_reach_ms;
  // The takes as placed, and the music with its fades.
  std::vector<engine::PlacedVoiceOver> takes;
  std::vector<project::MusicClip> music;
  std::vector<project::MusicFades> fades;
  // Each part's widget id under `part_ids_base`, made with the lane times.
  std::vector<ui::Id> part_ids;
  ui::Id part_ids_base = 0;
};

// Peaks of a decoded take or music file and the file's decoded length.
struct AudioPeaks {
  std::vector<float> peaks;
  double length_ms = 0;
};

struct AudioLaneState {
  std::optional<DetachedAudioDrag> detached_drag;
  std::optional<AudioDrag> item_drag;
  // Whether the background music file resolves, as checked at `music_revision`.
  std::optional<std::uint64_t> music_revision;
  bool music_present = false;
  // Waveform peaks of decoded takes (by audio key) and music files (by file
  // name), emptied when the preview audio reloads; those still being made
  // on the host's task runner.
  std::map<std::string, AudioPeaks, std::less<>> voice_peaks;
  std::map<std::string, AudioPeaks, std::less<>> music_peaks;
  std::map<std::string, Receiver<AudioPeaks>, std::less<>> voice_peaks_made;
  std::map<std::string, Receiver<AudioPeaks>, std::less<>> music_peaks_made;
  std::optional<std::uint64_t> peaks_generation;
  // The item whose context menu is open ("vo:", "mu:" or a detached clip's
  // id; empty: the lanes' own menu).
  std::optional<std::string> menu_key;
  AudioLaneView view;
  std::uint64_t edits = 0;  // grows with every live write of a take or music drag
  // The recording's detached clips as painted in the last idle frame.
  ui::PaintMemo parts_memo;
};

// The section's place on screen for one frame.
struct AudioLanesArea {
  ui::Rect lanes_rect;  // the visible lane area
  float lanes_top = 0;  // y of the first audio lane
  std::uint32_t lane_count = 1;
  LaneGeometry geometry;
  std::uint64_t id = 0;  // the widget's id
};

// The section's height: its lanes while the project has sound to show, else 0.
float audio_lane_height(const TimelineState& state, const TimelineHost& host);
LaneActions audio_lane(LaneFrame& frame, float top, float height);

// The audio section: lane backgrounds, the detached recording clips, then
// the music and voice-over items, the empty lanes' scrub and menus. A click
// sets `out.seek`; the menus' commands go to `out.commands`.
void audio_lanes(ui::Ui& ui, TimelineState& state, TimelineHost& host, const AudioLanesArea& area,
                 LaneActions& out);

// The two audio drags of this frame (after the effect drag).
void apply_audio_drags(ui::Ui& ui, TimelineState& state, TimelineHost& host, const LaneGeometry& g,
                       float lanes_top);

// The audio lanes' view, rebuilt when the project changed since it was made.
AudioLaneView& audio_lane_view(TimelineState& state, const TimelineHost& host);
// Whether the view is of the project as it is now.
bool audio_lane_view_fresh(const TimelineState& state, const TimelineHost& host);

// The lane count the audio section shows: the items' lanes, and while a move
// runs one more than at its press.
std::uint32_t shown_audio_lanes(const TimelineState& state, std::uint32_t lanes_in_use);

// The key under which the preview sound holds a take's decoded audio.
std::string take_audio_key(std::string_view file_name, double boost_db);

// The menus of the audio section (outside any item), of a detached clip,
// of a voice-over take, of a music clip, and the two layer rows of a take's
// or music clip's menu.
// The editor's commands their rows ask for go to `out`.
void audio_section_menu(ui::Ui& menu, TimelineHost& host, const RecordedAudio& channels, bool detached,
                        LaneCommands& out);
void audio_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view clip_id, double menu_time_ms,
                     LaneCommands& out);
void voice_over_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view take_id, double menu_time_ms,
                          LaneCommands& out);
void music_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view clip_id, double menu_time_ms,
                     LaneCommands& out);
void move_clip_layer_menu(ui::Ui& menu, TimelineHost& host, std::string_view key, LaneCommands& out);

}  // namespace cw::studio
