// The clip's context menu and the timeline's value submenus. Every body runs
// each frame while its menu is open and reads the project afresh, so a row
// never acts on a slice or item that an earlier action removed.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "audio/preview_audio.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/slices.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/audio_lanes.hpp"
#include "timeline/timeline.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/widgets.hpp"
#include "timeline/clip_trim.hpp"
#include "timeline/menu_commit.hpp"

namespace cw::studio {
namespace {

using project::ProjectResult;

// Writes through front(), so the project must hold at least one scene. The void result is the
// shape edits::commit gets from the other edits here, which lets a row pass a freshly computed
// list in one expression.
ProjectResult<void> replace_slices(project::Project& p, engine::SliceList slices) {
  p.scenes.front().slices = std::move(slices);
  return {};
}

// Shared by the video clip and detached audio clip speed menus. The numbers are playback rates:
// for a slice, speed 2 is a time_scale of 0.5.
constexpr std::array<double, 11> kSpeeds{0.5, 0.75, 1, 1.2, 1.4, 1.6, 1.8, 2, 3, 4, 8};

std::string times_label(double v) {
  return media::shortest_decimal(v) + "×";
}
std::string percent_label(double v) {
  return fmt::format("{:.0f}%", v * 100);
}

// One check row per value; `choose` runs for the chosen one, then the menu closes.
template <std::size_t N, class Label, class Choose>
void value_rows(ui::Ui& menu, const std::array<double, N>& values, double current, double tolerance,
                Label&& label, Choose&& choose) {
  for (double v : values) {
    // The tolerance absorbs rounding such as that of 1 / time_scale. A current value between the
    // steps, say a speed of 1.3, checks no row. The checked row can still be clicked, so `choose`
    // must cope with the value already in force.
    if (ui::menu_check_item(menu, std::fabs(current - v) < tolerance, label(v)).clicked) {
      choose(v);
      ui::close_menu(menu);
    }
  }
}

// Title cards are left out, so that a project with one recording clip and two cards counts as one
// and its last footage cannot be deleted from the menu.
std::size_t recording_clip_count(std::span<const project::Slice> slices) {
  return static_cast<std::size_t>(
      std::count_if(slices.begin(), slices.end(), [](const project::Slice& s) { return !s.cw_card; }));
}

}  // namespace

// A title card gets only its transition and delete rows; a recorded clip gets the full list.
// Adding and deleting cards is queued in `out` for the caller to carry out, while the other edits
// are committed at once through host.apply.
void clip_context_menu(ui::Ui& menu, TimelineHost& host, std::size_t index, double menu_time_ms,
                       LaneCommands& out) {
  if (host.project().scenes.empty()) return;
  // Rows read a copy of the slices taken now; actions re-check the project.
  const std::vector<project::Slice> slices = host.project().scenes.front().slices;
  // The index was fixed when the menu opened, so it may lie past the end once clips have been
  // deleted or merged; the menu then draws nothing.
  if (index >= slices.size()) return;
  // Refers into the local copy, so it stays valid for the rest of this frame even after a row has
  // replaced the project's slice list.
  const project::Slice& slice = slices[index];
  if (slice.cw_card) {
    host.transition_submenu(menu, index);
    ui::menu_separator(menu);
    if (ui::menu_entry(menu, "Delete title card").clicked) {
      out.push_back(DeleteTitleCard{index});
      ui::close_menu(menu);
    }
    return;
  }

  if (ui::menu_entry(menu, "Add title card before").clicked) {
    // The number is the place the card is to take: for clip 2, "before" asks for place 2 and
    // "after" for place 3.
    out.push_back(AddTitleCard{index});
    ui::close_menu(menu);
  }
  if (ui::menu_entry(menu, "Add title card after").clicked) {
    out.push_back(AddTitleCard{index + 1});
    ui::close_menu(menu);
  }
  ui::menu_separator(menu);

  const RecordedAudio audio = host.recorded_audio();
  if (audio.any()) {
    // The presence of this key alone decides whether the audio counts as detached, so exactly one
    // of the detach and relink rows is shown.
    const bool detached = host.project().scenes.front().extras.contains("cwAudioClips");
    if (!detached) {
      if (ui::menu_entry(menu, "Detach audio", true,
                         "Move the audio to its own track to split, move, trim or speed it up separately")
              .clicked) {
        detach_recorded_audio(host, audio, "Audio detached: edit it on its own track");
        ui::close_menu(menu);
      }
    } else if (ui::menu_entry(menu, "Relink audio to video").clicked) {
      relink_recorded_audio(host);
      ui::close_menu(menu);
    }
    ui::menu_separator(menu);
  }

  if (ui::menu_entry(menu, "Split here").clicked) {
    engine::SliceList split = engine::split_slice_at(slices, menu_time_ms);
    // A time too near the clip's edges splits nothing: no step, no status.
    if (split != slices && host.apply(edits::commit(host.document(), [&](project::Project& p) {
          return replace_slices(p, std::move(split));
        })))
      host.set_status("Split");
    ui::close_menu(menu);
  }
  host.transition_submenu(menu, index);
  // The row is greyed out rather than hidden when this is the only recorded clip.
  if (ui::menu_entry(menu, "Delete", recording_clip_count(slices) > 1).clicked) {
    host.selection().clip.reset();
    if (host.apply(edits::commit(host.document(), [&](project::Project& p) {
          return replace_slices(p, engine::remove_slice(slices, index));
        })))
      host.set_status("Deleted clip");
    ui::close_menu(menu);
  }
  // time_scale is timeline milliseconds per recorded millisecond, so speed is its reciprocal: 0.5
  // shows as "2×".
  const double speed = 1 / slice.time_scale;
  ui::submenu(menu, fmt::format("Speed ({}×)", media::shortest_decimal(speed)),
              [&](ui::Ui& sub) { clip_speed_menu(sub, speed, host, index); });

  // The member pointer lets both checkboxes share one body. The edit changes the flag on the
  // project's own slice instead of storing the copied list, and checks the index again there.
  // Unlike the rows above it does not call close_menu, so both flags can be switched in one visit.
  auto flag_row = [&](std::string_view label, bool project::Slice::*flag) {
    bool value = slice.*flag;
    if (ui::menu_checkbox(menu, label, value).changed)
      host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
        auto& s = p.scenes.front().slices;
        if (index < s.size()) s[index].*flag = value;
        return {};
      }));
  };
  flag_row("Hide cursor", &project::Slice::hide_cursor);
  flag_row("Disable smooth cursor", &project::Slice::disable_smooth_mouse_movement);
  ui::menu_separator(menu);

  // Two clips can merge only if the recording runs on between them, because a slice holds a single
  // source range. An end of 5000 with a next start of 5000.4 qualifies; a next start of 5200 does
  // not, as merging would bring back 200 ms that were cut.
  const bool mergeable = index + 1 < slices.size() && !slices[index + 1].cw_card &&
                         std::fabs(slices[index + 1].source_start_ms - slice.source_end_ms) < 1;
  if (ui::menu_entry(menu, "Merge with next", mergeable).clicked) {
    if (host.apply(edits::commit(host.document(), [&](project::Project& p) {
          return replace_slices(p, engine::merge_with_next_slice(slices, index));
        })))
      host.set_status("Merged clips");
    ui::close_menu(menu);
  }
  // These are the same bounds an edge drag gets, so a reset reaches as far as dragging both edges
  // outwards would.
  const TrimBounds untrimmed = clip_trim_bounds(slices, index, host.recording_length_ms());
  // Trims are stored in whole milliseconds, so an edge may sit up to half a millisecond off its
  // bound and still be fully extended: a bound of 5000.4 with an edge at 5000 differs by 0.4 and
  // leaves the row disabled.
  const bool trimmed = std::fabs(untrimmed.lower_ms - slice.source_start_ms) > 0.5 ||
                       std::fabs(untrimmed.upper_ms - slice.source_end_ms) > 0.5;
  if (ui::menu_entry(menu, "Reset trim", trimmed,
                     "Extend the clip back to the neighbouring clips / recording bounds")
          .clicked) {
    if (host.apply(edits::commit(host.document(), [&](project::Project& p) {
          return replace_slices(
              p, engine::set_slice_source_range(slices, index, untrimmed.lower_ms, untrimmed.upper_ms));
        })))
      host.set_status("Trim reset");
    ui::close_menu(menu);
  }
}

void audio_clip_volume_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id) {
  constexpr std::array<double, 7> values{0, 0.25, 0.5, 0.75, 1, 1.5, 2};
  value_rows(menu, values, current, 0.000001, percent_label, [&](double v) {
    host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
      project::Scene& scene = p.scenes.front();
      auto lists = scene.read_lists(project::SceneLists::audio_clips_list);
      // A list that cannot be read fails the edit, so it is never overwritten with a partial one.
      // A missing list, below, counts as success with nothing changed.
      if (!lists) return std::unexpected(lists.error());
      if (!lists->audio_clips) return {};
      auto& clips = *lists->audio_clips;
      auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == clip_id; });
      if (it != clips.end()) it->volume = v;
      return scene.set_audio_clips(std::move(clips));
    }));
  });
}

void audio_clip_speed_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id) {
  value_rows(menu, kSpeeds, current, 0.000001, times_label,
             [&](double v) { host.set_clip_speed(clip_id, v); });
}

void music_fade_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id,
                     std::uint8_t edge) {
  // Milliseconds; the label turns 500 into "0.5 s" and 0 into "Off".
  constexpr std::array<double, 5> values{0, 500, 1000, 2000, 3000};
  auto label = [](double v) -> std::string {
    if (v == 0) return "Off";
    return fmt::format("{} s", media::shortest_decimal(v / 1000));
  };
  // The tolerance is a whole millisecond here, so a stored fade of 999.6 still checks "1 s".
  value_rows(menu, values, current, 1, label, [&](double v) {
    const project::Project& now = host.project();
    if (now.scenes.empty()) return;
    const project::Scene& scene = now.scenes.front();
    // The clip list is read and changed before the commit starts, so an unreadable list is
    // reported in the status line and an unknown id ends quietly, neither reaching host.apply.
    auto lists = scene.read_lists(engine::lane_lists);
    if (!lists) {
      host.set_status(lists.error().to_string());
      return;
    }
    const engine::Timeline timeline(
        std::vector<engine::ClipSegment>(host.segments().begin(), host.segments().end()));
    // The clips are derived from the stored lists, the audio settings and the current timeline
    // together, and the whole resulting list is then stored, not just the clip whose fade changed.
    std::vector<project::MusicClip> clips = engine::music_clips(*lists, now.config.audio, timeline);
    auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == clip_id; });
    if (it == clips.end()) return;
    (edge == 0 ? it->fade_in_ms : it->fade_out_ms) = v;
    host.apply(edits::commit(host.document(), [&](project::Project& p) {
      return p.scenes.front().set_music_clips(std::move(clips));
    }));
  });
}

void music_volume_menu(ui::Ui& menu, double current, TimelineHost& host) {
  constexpr std::array<double, 7> values{0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 1};
  // The level belongs to the project's audio settings, not to one music clip. Choosing it also
  // clears the mute, or the new level would stay silent.
  value_rows(menu, values, current, 0.000001, percent_label, [&](double v) {
    if (host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
          p.config.audio.background_audio_volume = v;
          p.config.audio.mute_background_audio = false;
          // Success here lets host.apply decide whether the preview audio is reloaded.
          return {};
        })))
      host.reload_preview_audio();
  });
}

void voice_over_volume_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view take_id) {
  constexpr std::array<double, 6> values{0.5, 0.75, 1, 1.25, 1.5, 2};
  value_rows(menu, values, current, 0.000001, percent_label, [&](double v) {
    host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
      auto& takes = p.scenes.front().voice_overs;
      auto it = std::find_if(takes.begin(), takes.end(), [&](const auto& t) { return t.id == take_id; });
      if (it != takes.end()) {
        it->volume = v;
        // Choosing a volume also switches a disabled take back on, as choosing a music volume does
        // with the mute. An unknown id changes no take.
        it->is_disabled = false;
      }
      return {};
    }));
  });
}

void clip_speed_menu(ui::Ui& menu, double current, TimelineHost& host, std::size_t slice_index) {
  value_rows(menu, kSpeeds, current, 0.000001, times_label, [&](double v) {
    // Clicking the speed already in force must not commit an edit or move the playhead.
    if (std::fabs(current - v) < 0.000001) return;
    // Taken before the commit, because the new speed changes the segments and with them the
    // recorded moment found at the playhead's timeline position.
    const std::optional<double> source = engine::timeline_to_source(host.segments(), host.playhead_ms());
    if (!host.apply(edits::commit(host.document(), [&](project::Project& p) {
          return replace_slices(p, engine::set_slice_speed(p.scenes.front().slices, slice_index, v));
        })))
      return;
    // Keep the playhead on the same moment of the recording.
    if (!source) return;
    const std::span<const engine::ClipSegment> segs = host.segments();
    // The range is half-open, so a moment exactly on a cut belongs to the segment that starts
    // there, not to the one that ends there.
    auto it = std::find_if(segs.begin(), segs.end(), [&](const engine::ClipSegment& s) {
      return s.source_start_ms <= *source && *source < s.source_end_ms;
    });
    if (it == segs.end()) return;
    // For example, a segment starting at source 10000 and timeline 4000 with the playhead at
    // source 12000: at speed 1 the playhead stood at 6000, at speed 2 it becomes 2000 × 0.5 + 4000
    // = 5000.
    const double t = (*source - it->source_start_ms) * it->time_scale + it->timeline_start_ms;
    host.set_playhead_ms(std::clamp(t, 0.0, segs.back().timeline_end_ms));
    if (PreviewShared* shared = host.preview_audio()) {
      // The position, the callback mark and the playing flag change under one lock, so that no
      // holder of the mutex sees the new position with the old mark. Playback is only ever
      // switched on here, never off.
      std::lock_guard lock(shared->mutex);
      shared->position_ms = host.playhead_ms();
      shared->last_callback.reset();
      if (host.playing()) shared->playing = true;
    }
  });
}

void zoom_level_menu(ui::Ui& menu, double current, TimelineHost& host, std::size_t zoom_index) {
  constexpr std::array<double, 6> values{1.25, 1.5, 2, 2.5, 3, 4};
  value_rows(menu, values, current, 0.000001, times_label, [&](double v) {
    if (std::fabs(current - v) < 0.000001) return;
    const project::Project& now = host.project();
    // Checked before the commit because the edit below indexes the zoom without a check of its
    // own.
    if (now.scenes.empty() || zoom_index >= now.scenes.front().zooms.size()) return;
    host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
      p.scenes.front().zooms[zoom_index].zoom = v;
      return {};
    }));
  });
}

}  // namespace cw::studio
