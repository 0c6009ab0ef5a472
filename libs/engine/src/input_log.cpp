#include "cw/engine/input_log.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "cw/core/float_order.hpp"

namespace cw::engine {
namespace {

using project::InputEvent;

enum class ButtonEdge : std::uint8_t { none, press, release };

ButtonEdge edge_of(std::string_view type) {
  if (type == "mouseDown" || type == "rightMouseDown") return ButtonEdge::press;
  if (type == "mouseUp" || type == "rightMouseUp") return ButtonEdge::release;
  return ButtonEdge::none;
}

struct Origin {
  double x = 0;
  double y = 0;
};

// The captured area's origin over time: the latest bounds move at or before
// a time, else the display's own corner.
class OriginTimeline {
 public:
  OriginTimeline(const project::Rect& display, std::span<const BoundsMove> moves)
      : fallback_{display.x, display.y}, moves_(moves) {
    auto by_time = [](const BoundsMove& a, const BoundsMove& b) {
      return total_less(a.process_time_ms, b.process_time_ms);
    };
    if (!std::is_sorted(moves_.begin(), moves_.end(), by_time)) {
      sorted_.assign(moves.begin(), moves.end());
      std::stable_sort(sorted_.begin(), sorted_.end(), by_time);
      moves_ = sorted_;
    }
  }

  [[nodiscard]] Origin at(double process_time_ms) const {
    auto it = std::upper_bound(moves_.begin(), moves_.end(), process_time_ms,
                               [](double t, const BoundsMove& m) { return t < m.process_time_ms; });
    if (it == moves_.begin()) return fallback_;
    --it;
    return {it->x, it->y};
  }

 private:
  Origin fallback_;
  std::span<const BoundsMove> moves_;
  std::vector<BoundsMove> sorted_;
};

struct MoveRecord {
  CursorMove move;
  ButtonEdge edge = ButtonEdge::none;
};

// Finds or appends a cursor id; sessions use a handful of ids, mostly the
// same one many times in a row, so the last hit is tried first.
class CursorIds {
 public:
  explicit CursorIds(std::vector<std::string>& ids) : ids_(ids) {}

  std::uint64_t index_of(std::string_view id) {
    if (last_ < ids_.size() && ids_[last_] == id) return last_;
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] == id) return last_ = i;
    ids_.emplace_back(id);
    return last_ = ids_.size() - 1;
  }

 private:
  std::vector<std::string>& ids_;
  std::size_t last_ = 0;
};

bool has_position(const InputEvent& e) {
  return e.x && e.y;
}

double manhattan(const CursorMove& a, const CursorMove& b) {
  return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// Drops spikes: a move far from both of the next two records, and the
// release that belongs to a dropped press.
void remove_shake(std::vector<MoveRecord>& records, double threshold) {
  std::size_t n = records.size();
  std::size_t kept = 0;
  bool pending_release = false;
  for (std::size_t i = 0; i < n; ++i) {
    const MoveRecord& r = records[i];
    if (pending_release && r.edge == ButtonEdge::release) {
      pending_release = false;
      continue;
    }
    if (i + 2 < n && manhattan(r.move, records[i + 1].move) > threshold &&
        manhattan(r.move, records[i + 2].move) > threshold) {
      if (r.edge == ButtonEdge::press) pending_release = true;
      continue;
    }
    // Compares with records not yet walked, so survivors are moved only
    // into places already read.
    records[kept++] = r;
  }
  records.resize(kept);
}

bool by_time(const MoveRecord& a, const MoveRecord& b) {
  return total_less(a.move.t_ms, b.move.t_ms);
}

}  // namespace

InputLog build_input_log(const InputSession& s) {
  InputLog log;
  OriginTimeline origin(s.display_bounds, s.bounds_moves);
  double start = s.start_process_time_ms;

  // Cursor moves: the move list, then the clicks that carry a position.
  std::vector<MoveRecord> records;
  records.reserve(s.mouse_moves.size() + s.mouse_clicks.size());
  CursorIds ids(log.cursor_ids);
  auto add_move = [&](const InputEvent& e) {
    if (!has_position(e)) return;
    Origin o = origin.at(e.process_time_ms);
    std::string_view id = e.cursor_id ? std::string_view(*e.cursor_id) : std::string_view("arrow");
    records.push_back(
        {{*e.x - o.x, *e.y - o.y, ids.index_of(id), e.process_time_ms - start}, edge_of(e.type)});
  };
  for (const auto& e : s.mouse_moves) add_move(e);
  auto from_clicks = static_cast<std::ptrdiff_t>(records.size());
  for (const auto& e : s.mouse_clicks) add_move(e);

  // Each file is written in time order, so the two runs are merged rather
  // than sorted; a merge keeps moves before clicks at equal times, as a
  // stable sort of the joined list would.
  auto mid = records.begin() + from_clicks;
  if (std::is_sorted(records.begin(), mid, by_time) && std::is_sorted(mid, records.end(), by_time))
    std::inplace_merge(records.begin(), mid, records.end(), by_time);
  else
    std::stable_sort(records.begin(), records.end(), by_time);

  if (s.shake_threshold_px > 0) remove_shake(records, s.shake_threshold_px);
  log.moves.reserve(records.size());
  for (const auto& r : records) log.moves.push_back(r.move);

  log.clicks.reserve(s.mouse_clicks.size());
  for (const auto& e : s.mouse_clicks) {
    if (!has_position(e)) continue;
    Origin o = origin.at(e.process_time_ms);
    bool is_down = e.type == "mouseDown" || e.type == "rightMouseDown";
    bool is_right = e.button == "right" || e.type.starts_with("right");
    log.clicks.push_back({e.process_time_ms - start, *e.x - o.x, *e.y - o.y, is_down, is_right});
  }

  double width = s.display_bounds.width;
  double height = s.display_bounds.height;
  for (const auto& e : s.keystrokes) {
    if (e.caret_x && e.caret_y) {
      Origin o = origin.at(e.process_time_ms);
      double x = *e.caret_x - o.x;
      double y = *e.caret_y - o.y;
      if (x >= 0 && x <= width && y >= 0 && y <= height)
        log.carets.push_back({e.process_time_ms - start, x, y});
    }
    if (e.type == "keyDown") {
      double t = e.process_time_ms - start;
      log.key_down_times.push_back(t);
      log.key_presses.push_back(
          {e.active_modifiers, e.character, e.key_code, t, e.is_a_repeat.value_or(false)});
    }
  }
  std::stable_sort(log.carets.begin(), log.carets.end(),
                   [](const CaretSpot& a, const CaretSpot& b) { return total_less(a.t_ms, b.t_ms); });
  return log;
}

}  // namespace cw::engine
