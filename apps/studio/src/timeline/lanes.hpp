// What every lane of the timeline shares: the frame a lane draws in, the
// actions it hands back, the row of the lane table the view stacks, and the
// helpers of the lane painters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cw/project/tracks.hpp"
#include "cw/ui/color.hpp"
#include "cw/ui/context.hpp"
#include "cw/ui/geometry.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/pointer.hpp"
#include "timeline/axis.hpp"
#include "timeline/drags.hpp"
#include "timeline/selection.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

class TimelineHost;
struct TimelineState;

// One frame of the lanes: `widget` is the lanes' whole rectangle as
// scrolled (lane tops are y values in it), `id` the widget's id, `marks`
// the timeline times the effect drags snap to (every clip start, then the end).
struct LaneFrame {
  ui::Ui& ui;
  TimelineState& st;
  TimelineHost& host;
  ui::Rect widget;
  ui::Id id = 0;
  LaneGeometry geometry;
  std::span<const double> marks;
};

// The editor's commands a lane's menu row or double-click asks for.
struct AddChapterAt {
  double timeline_ms = 0;
};
struct RenameChapter {
  std::string id;
};
struct RemoveChapter {
  std::string id;
};
struct AddZoomAt {
  double source_ms = 0;
};
// A blur mask with the playhead moved there first.
struct AddMaskAt {
  double timeline_ms = 0;
};
// A title card placed before slice `index` (the slice count: at the end).
struct AddTitleCard {
  std::size_t index = 0;
};
struct DeleteTitleCard {
  std::size_t index = 0;
};
struct MoveToLayer {
  std::string key;
  std::int32_t step = 0;
};
struct SplitAudioClip {
  std::string id;
  double timeline_ms = 0;
  bool move_right_part_down = false;
};
struct SplitMusicClip {
  std::string id;
  double timeline_ms = 0;
};
struct SplitVoiceOverTake {
  std::string id;
  double timeline_ms = 0;
};
// Selects the one item and deletes the selection.
struct DeleteItem {
  Selection item;
};
struct RemoveMusic {};
struct RecordVoiceOver {};
// A press on a title or overlay: it becomes the selected layer.
struct SelectLayer {
  std::string id;
};
// A drag that begins on a title or overlay (its body or one end), with the
// clip as it was pressed and where in it the pointer took hold.
struct StartLayerGesture {
  project::Clip clip;
  DragMode kind = DragMode::Move;
  double grab_offset_ms = 0;
};
using LaneCommand =
    std::variant<AddChapterAt, RenameChapter, RemoveChapter, AddZoomAt, AddMaskAt, AddTitleCard,
                 DeleteTitleCard, MoveToLayer, SplitAudioClip, SplitMusicClip, SplitVoiceOverTake, DeleteItem,
                 RemoveMusic, RecordVoiceOver, SelectLayer, StartLayerGesture>;
using LaneCommands = std::vector<LaneCommand>;

// What a lane hands back to the view, applied once every lane has drawn:
// its commands in the order they were asked, then the time a click or
// scrub on it asked the playhead to go to.
struct LaneActions {
  std::optional<double> seek;
  LaneCommands commands;
};

// Hands `commands` to the host, in order.
void apply_lane_commands(TimelineHost& host, std::span<const LaneCommand> commands);

// A kind of lane as the view stacks it: its height in this frame (0 while
// the project shows nothing on it) and its drawer, called every frame with
// its top and height. The lanes lie under the ruler in table order; one
// drawn last paints over its neighbours (the chapter marks over the cut
// badges of the clip lane).
struct LaneKind {
  float (*height)(const TimelineState& state, const TimelineHost& host);
  LaneActions (*draw)(LaneFrame& frame, float top, float height);
  bool drawn_last = false;
};

// Where the first lane starts below the widget's top (the ruler's 26
// points and a gap).
inline constexpr float kLanesTop = 28;

// A press on a lane's free space: a double-click, a click or drag that
// seeks, or nothing (the release that ends a double-click is no click).
enum class FreeSpaceGesture : std::uint8_t { none, double_click, seek };
FreeSpaceGesture free_space_gesture(TimelineState& state, const ui::PointerResponse& r);

// Each channel (alpha too) times f, plus 0.5, clamped to 0..255 and truncated.
ui::Color scale_color(ui::Color c, float f);
// A lane item's box: fill at 26 % (42 % selected), outline at 75 % 1 point
// (full, 2 points selected) inside the rectangle, corners 8.
void paint_lane_item(const ui::Painter& painter, const ui::Rect& rect, ui::Color color, bool selected);
// The box's colours and outline width, for a lane to work out once for
// all its items.
struct LaneItemLook {
  ui::Color fill;
  ui::Stroke outline;
};
LaneItemLook lane_item_look(ui::Color color, bool selected);
void paint_lane_item(const ui::Painter& painter, const ui::Rect& rect, const LaneItemLook& look);

// The key of a lane's paint memo: the bytes of what its block shows, hashed
// in order. Two values with the same bytes paint the same.
class MemoKey {
 public:
  template <class T>
  MemoKey& add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "a value whose bytes say what it is");
    h_ = ui::hash_id(h_, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
    return *this;
  }
  MemoKey& add(std::string_view text) {
    add(text.size());
    h_ = ui::hash_id(h_, text);
    return *this;
  }
  MemoKey& add(const std::optional<std::string>& text) {
    add(text.has_value());
    return text ? add(std::string_view(*text)) : *this;
  }
  MemoKey& add(const std::optional<std::uint64_t>& revision) {
    add(revision.has_value());
    return add(revision.value_or(0));
  }
  MemoKey& add(const ui::Rect& r) { return add(r.min.x).add(r.min.y).add(r.max.x).add(r.max.y); }
  MemoKey& add(ui::Color c) { return add(c.r).add(c.g).add(c.b).add(c.a); }
  [[nodiscard]] std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x6c616e65;
};

// The waveform's peak index for a source time, or none for a time that is
// not a number. Negative times give the first peak.
std::optional<std::size_t> peak_index(double source_ms, double covered_ms, std::size_t count);
// A waveform's height for a peak amplitude, as a share of the most: a 50 dB
// scale, on which speech is seen and silence still shows 4 %.
double waveform_level(double amplitude);

}  // namespace cw::studio
