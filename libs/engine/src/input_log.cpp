#include "cw/engine/input_log.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include "cw/core/float_order.hpp"

namespace cw::engine {
namespace {

using project::InputEvent;

enum class ButtonEdge : std::uint8_t { none, press, release };

// Called for every event: the length picks the one name a type could be.
ButtonEdge edge_of(std::string_view type) {
  switch (type.size()) {
    case 7:
      return type == "mouseUp" ? ButtonEdge::release : ButtonEdge::none;
    case 9:
      return type == "mouseDown" ? ButtonEdge::press : ButtonEdge::none;
    case 12:
      return type == "rightMouseUp" ? ButtonEdge::release : ButtonEdge::none;
    case 14:
      return type == "rightMouseDown" ? ButtonEdge::press : ButtonEdge::none;
    default:
      return ButtonEdge::none;
  }
}

struct Origin {
  double x = 0;
  double y = 0;
};

// The captured area's origin over time: the latest bounds move at or before
// a time, else the display's own corner.
class OriginTimeline {
 public:
  OriginTimeline(const project::Rect& display, std::span<const project::BoundsMove> moves)
      : fallback_{display.x, display.y}, moves_(moves) {
    auto by_time = [](const project::BoundsMove& a, const project::BoundsMove& b) {
      return total_less(a.t, b.t);
    };
    if (!std::is_sorted(moves_.begin(), moves_.end(), by_time)) {
      sorted_.assign(moves.begin(), moves.end());
      std::stable_sort(sorted_.begin(), sorted_.end(), by_time);
      moves_ = sorted_;
    }
    spans_exact_ = std::none_of(moves_.begin(), moves_.end(),
                                [](const project::BoundsMove& m) { return std::isnan(m.t); });
  }

  // Events come mostly in time order, so the last answer is kept with the
  // times it holds for. Without NaN times the moves are split cleanly by
  // any time, which makes that span exact.
  Origin at(double process_time_ms) {
    if (lo_ <= process_time_ms && process_time_ms < hi_) return last_;
    auto it = std::upper_bound(moves_.begin(), moves_.end(), process_time_ms,
                               [](double t, const project::BoundsMove& m) { return t < m.t; });
    Origin found = it == moves_.begin() ? fallback_ : Origin{std::prev(it)->x, std::prev(it)->y};
    if (spans_exact_) {
      last_ = found;
      lo_ = it == moves_.begin() ? -infinity : std::prev(it)->t;
      hi_ = it == moves_.end() ? infinity : it->t;
    }
    return found;
  }

 private:
  Origin fallback_;
  std::span<const project::BoundsMove> moves_;
  std::vector<project::BoundsMove> sorted_;
  static constexpr double infinity = std::numeric_limits<double>::infinity();
  bool spans_exact_ = false;
  Origin last_;
  double lo_ = infinity;  // empty span
  double hi_ = -infinity;
};

// Equality of two short texts without a call: cursor ids are a few bytes
// long and compared once per move.
bool same_text(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const char* p = a.data();
  const char* q = b.data();
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// Finds or appends a cursor id; sessions use a handful of ids, mostly the
// same one many times in a row, so the last hit is tried first.
class CursorIds {
 public:
  explicit CursorIds(std::vector<std::string>& ids) : ids_(ids) {}

  [[gnu::always_inline]] std::uint64_t index_of(std::string_view id) {
    if (!ids_.empty() && same_text(last_id_, id)) return last_;
    return find_or_add(id);
  }

 private:
  [[gnu::noinline]] std::uint64_t find_or_add(std::string_view id) {
    std::size_t i = 0;
    while (i < ids_.size() && ids_[i] != id) ++i;
    if (i == ids_.size()) ids_.emplace_back(id);
    // Once the list has grown, its texts may live elsewhere.
    last_ = i;
    last_id_ = ids_[i];
    return i;
  }

  std::vector<std::string>& ids_;
  std::size_t last_ = 0;
  std::string_view last_id_;
};

bool has_position(const InputEvent& e) {
  return e.x && e.y;
}

double manhattan(const CursorMove& a, const CursorMove& b) {
  return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

constexpr std::size_t no_click = static_cast<std::size_t>(-1);

// Takes the cursor moves in time order and drops spikes as they come: a move
// far from both of the next two moves, and the release that belongs to a
// dropped press. A move is decided once the two after it have come, so that
// the moves are written once and not walked again.
class ShakeFilter {
 public:
  // A threshold of 0 or less keeps every move.
  ShakeFilter(std::vector<CursorMove>& out, double threshold, std::size_t clicks)
      : out_(out), threshold_(threshold), click_places_(clicks, no_click) {}

  // `click` is the index of the click the move came from, or no_click.
  [[gnu::always_inline]] void add(const CursorMove& m, ButtonEdge edge, std::size_t click) {
    if (waiting_ == 2) decide(first_, &m);
    first_ = second_;
    second_ = {m, edge, click};
    if (waiting_ < 2) ++waiting_;
  }
  void finish() {
    if (waiting_ == 2) decide(first_, nullptr);
    if (waiting_ >= 1) decide(second_, nullptr);
    waiting_ = 0;
  }
  // Where each click's move went, or no_click when it was dropped.
  [[nodiscard]] const std::vector<std::size_t>& click_places() const { return click_places_; }

 private:
  struct Waiting {
    CursorMove move;
    ButtonEdge edge = ButtonEdge::none;
    std::size_t click = no_click;
  };

  // Keeps or drops `w`, given the move after the next one (the next one is
  // second_); the last two moves have none and can only lose a release.
  [[gnu::always_inline]] void decide(const Waiting& w, const CursorMove* after_next) {
    if (pending_release_ && w.edge == ButtonEdge::release) {
      pending_release_ = false;
      return;
    }
    if (after_next && threshold_ > 0 && manhattan(w.move, second_.move) > threshold_ &&
        manhattan(w.move, *after_next) > threshold_) {
      if (w.edge == ButtonEdge::press) pending_release_ = true;
      return;
    }
    if (w.click != no_click) click_places_[w.click] = out_.size();
    out_.push_back(w.move);
  }

  std::vector<CursorMove>& out_;
  double threshold_;
  std::vector<std::size_t> click_places_;
  // The moves still to be decided: first_ then second_ when two wait,
  // second_ alone when one does.
  Waiting first_;
  Waiting second_;
  std::size_t waiting_ = 0;
  bool pending_release_ = false;
};

std::string_view cursor_of(const InputEvent& e) {
  return e.cursor_id ? std::string_view(*e.cursor_id) : std::string_view("arrow");
}

// The clicks that carry a position, with their records.
struct PlacedClicks {
  std::vector<const InputEvent*> events;
  std::vector<CursorMove> records;
};

// Both runs in time order: the few clicks are merged in while the moves are
// read. Gives false, having written nothing that counts, when a move is out
// of time order.
template <typename RecordOf>
bool merge_sorted_runs(const InputSession& s, const PlacedClicks& clicks, RecordOf& record_of,
                       InputLog& log) {
  CursorIds ids(log.cursor_ids);
  ShakeFilter filter(log.moves, s.shake_threshold_px, clicks.events.size());
  std::size_t next_click = 0;
  auto put_click = [&] {
    filter.add(clicks.records[next_click], edge_of(clicks.events[next_click]->type), next_click);
    ++next_click;
  };
  double last_t = 0;
  bool first = true;
  // The log needs a few fields spread over three cache lines of each event:
  // they are fetched some events ahead, as the loop itself is too busy for
  // the hardware to run far enough ahead on its own.
  constexpr std::size_t ahead = 24;
  const InputEvent* events = s.mouse_moves.data();
  const std::size_t event_count = s.mouse_moves.size();
  for (std::size_t i = 0; i < event_count; ++i) {
    if (i + ahead < event_count) {
      const InputEvent& later = events[i + ahead];
      __builtin_prefetch(&later.cursor_id);
      __builtin_prefetch(&later.type);
      __builtin_prefetch(&later.x);
      __builtin_prefetch(reinterpret_cast<const char*>(&later.y + 1) - 1);
    }
    const InputEvent& e = events[i];
    if (!has_position(e)) continue;
    CursorMove m = record_of(e);
    m.cursor = ids.index_of(cursor_of(e));
    if (!first && total_less(m.t_ms, last_t)) return false;
    first = false;
    last_t = m.t_ms;
    while (next_click < clicks.events.size() && total_less(clicks.records[next_click].t_ms, m.t_ms))
      put_click();
    filter.add(m, edge_of(e.type), no_click);
  }
  while (next_click < clicks.events.size()) put_click();
  filter.finish();
  // Cursor ids are numbered moves first, then clicks, dropped ones too.
  for (std::size_t i = 0; i < clicks.events.size(); ++i) {
    std::uint64_t cursor = ids.index_of(cursor_of(*clicks.events[i]));
    if (filter.click_places()[i] != no_click) log.moves[filter.click_places()[i]].cursor = cursor;
  }
  return true;
}

// Any order: the moves as read, then the clicks, sorted as a stable sort
// does.
template <typename RecordOf>
void sort_runs(const InputSession& s, const PlacedClicks& clicks, RecordOf& record_of, InputLog& log) {
  CursorIds ids(log.cursor_ids);
  std::vector<CursorMove> moves;
  std::vector<ButtonEdge> edges;
  moves.reserve(s.mouse_moves.size() + clicks.events.size());
  edges.reserve(moves.capacity());
  for (const auto& e : s.mouse_moves) {
    if (!has_position(e)) continue;
    CursorMove m = record_of(e);
    m.cursor = ids.index_of(cursor_of(e));
    moves.push_back(m);
    edges.push_back(edge_of(e.type));
  }
  for (std::size_t i = 0; i < clicks.events.size(); ++i) {
    CursorMove m = clicks.records[i];
    m.cursor = ids.index_of(cursor_of(*clicks.events[i]));
    moves.push_back(m);
    edges.push_back(edge_of(clicks.events[i]->type));
  }
  std::vector<std::size_t> index(moves.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::stable_sort(index.begin(), index.end(),
                   [&](std::size_t a, std::size_t b) { return total_less(moves[a].t_ms, moves[b].t_ms); });
  ShakeFilter filter(log.moves, s.shake_threshold_px, 0);
  for (std::size_t i : index) filter.add(moves[i], edges[i], no_click);
  filter.finish();
}

}  // namespace

InputLog build_input_log(const InputSession& s) {
  InputLog log;
  OriginTimeline origin(s.display_bounds, s.bounds_moves);
  double start = s.start_process_time_ms;

  // Cursor moves: the move list and the clicks that carry a position, in
  // time order, moves before clicks at equal times (as a stable sort of the
  // moves followed by the clicks would give); cursor ids are numbered moves
  // first, then clicks. Each file is written in time order, which is the
  // common case.
  auto record_of = [&](const InputEvent& e) {
    Origin o = origin.at(e.process_time_ms);
    return CursorMove{*e.x - o.x, *e.y - o.y, 0, e.process_time_ms - start};
  };
  PlacedClicks clicks;
  for (const auto& e : s.mouse_clicks) {
    if (!has_position(e)) continue;
    clicks.events.push_back(&e);
    clicks.records.push_back(record_of(e));
  }
  bool in_order = true;
  for (std::size_t i = 1; i < clicks.records.size() && in_order; ++i)
    in_order = !total_less(clicks.records[i].t_ms, clicks.records[i - 1].t_ms);
  log.moves.reserve(s.mouse_moves.size() + clicks.events.size());
  if (!in_order || !merge_sorted_runs(s, clicks, record_of, log)) {
    log.moves.clear();
    log.cursor_ids.clear();
    sort_runs(s, clicks, record_of, log);
  }

  log.clicks.reserve(s.mouse_clicks.size());
  for (const auto& e : s.mouse_clicks) {
    if (!has_position(e)) continue;
    Origin o = origin.at(e.process_time_ms);
    bool is_down = edge_of(e.type) == ButtonEdge::press;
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
