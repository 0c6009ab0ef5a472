// A Ui: a region of the screen with a layout that places items one after
// another (top-down, left-to-right, right-to-left, centred, wrapping), with
// responses, ids numbered per parent, child regions, modal layers and the
// toolkit widgets the shared widgets build on.
//
// Threads: the UI thread, as its Context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cw/ui/context.hpp"
#include "cw/ui/geometry.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/style.hpp"
#include "cw/ui/text.hpp"

namespace cw::ui {

class Ui;

// A borrowed callable: the widgets' child regions take one per call, so it
// never allocates (the callable must outlive the call, as a lambda argument does).
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  FunctionRef(F&& f)  // NOLINT: implicit, like std::function
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};
using AddFn = FunctionRef<void(Ui&)>;

struct Response {
  Id id = 0;
  Rect rect;
  bool hovered = false;
  bool clicked = false;  // a primary click, or keyboard activation of the focused widget
  bool changed = false;
  bool has_focus = false;
  bool lost_focus = false;
  bool enabled = true;
  // A slider's gesture: it began this frame, is under way, or ended this frame.
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
};

enum class Direction : std::uint8_t { TopDown, LeftToRight, RightToLeft };
enum class Align : std::uint8_t { Min, Center };

struct Layout {
  Direction direction = Direction::TopDown;
  Align cross_align = Align::Min;
  bool wrap = false;
  float cross_size = 0;  // rows: the row's minimum height (items centred in it)
  static Layout top_down() { return {}; }
  static Layout left_to_right(Align a = Align::Center) { return {Direction::LeftToRight, a, false, 0}; }
  static Layout right_to_left(Align a = Align::Center) { return {Direction::RightToLeft, a, false, 0}; }
};

// A region of the screen with a layout that places items one after another.
class Ui {
 public:
  Ui(Context& ctx, Id id, Rect max_rect, Layout layout, bool enabled);

  [[nodiscard]] Context& ctx() const { return *ctx_; }
  [[nodiscard]] Id id() const { return id_; }
  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] bool is_enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled && enabled_; }
  [[nodiscard]] Painter painter() const;
  [[nodiscard]] const Style& style() const { return ctx_->style(); }
  [[nodiscard]] Rect clip_rect() const { return clip_; }
  // The opaque colour this Ui's area is known to show where nothing of its
  // own has been drawn yet: the cleared window for the root, a panel's fill
  // for the panel's content; unknown elsewhere (children do not inherit it,
  // as what their parent drew under them is not known). A widget that would
  // fill its rect with that colour can leave it (see shows_ground).
  [[nodiscard]] std::optional<Color> ground() const { return ground_; }
  void set_ground(std::optional<Color> ground) { ground_ = ground; }
  // Whether a fill of `color` over this Ui's area can be left out because
  // the area shows that colour already; the frame then says it relies on
  // the window's clear, which the ground may come from.
  bool shows_ground(Color color) const {
    if (ground_ != color) return false;
    ctx_->rely_on_cleared();
    return true;
  }
  void set_item_spacing_x(float s) { spacing_x_ = s; }
  void set_item_spacing_y(float s) { spacing_y_ = s; }

  // The id the next automatically numbered widget gets; next_auto_id() takes it.
  [[nodiscard]] Id peek_auto_id() const { return hash_id(id_, counter_); }
  Id next_auto_id() { return hash_id(id_, counter_++); }
  [[nodiscard]] Id make_id(std::string_view salt) const { return hash_id(id_, salt); }

  // Space left in the layout direction (and the region's other side).
  [[nodiscard]] Vec2 available_size() const;
  // The rectangle that an item of `size` would take next.
  [[nodiscard]] Rect next_rect(Vec2 size) const;
  void add_space(float amount);
  // Reserves exactly `size` at the next place and senses it under a new id.
  Response allocate_exact_size(Vec2 size, Sense sense);
  // Senses `rect` (anywhere) under `id` without moving the layout.
  // With `allow_overlap`, an item added later over this one takes the hover.
  Response interact(const Rect& rect, Id id, Sense sense, bool allow_overlap = false);
  // Marks `rect` as used without sensing it.
  void advance(const Rect& rect);
  // The rectangle used so far.
  [[nodiscard]] Rect min_rect() const { return used_; }

  // A child region of the whole remaining space with its own layout; the
  // space it used is taken from this Ui.
  // With a width, the child is that wide (and takes all of it).
  Rect scope(Layout layout, AddFn add, std::optional<float> width = std::nullopt);
  Rect horizontal(AddFn add);          // left-to-right, centred, 24 high
  Rect horizontal_wrapped(AddFn add);  // wrapping, one interactive row high
  // A child at an exact rectangle, taken from this Ui whole; what it draws
  // and senses is cut to the rectangle.
  void child(const Rect& rect, Layout layout, AddFn add);

  // Runs `over`, then `under`, and shows what `under` painted beneath what
  // `over` painted: a frame sized from the content it holds is painted
  // once the content is laid out. Both paint on this Ui's layer.
  void paint_under(FunctionRef<void()> over, FunctionRef<void()> under);

  // Hover text for a response.
  void hover_text(const Response& r, std::string_view text);

  // A modal layer over the whole window, above everything else the frame
  // draws. While it is shown (called every frame it stays open), widgets
  // outside it get neither pointer nor keyboard input, from the frame after
  // it first shows. `add` draws its content (a backdrop, a card) on a Ui
  // covering the window. `name` tells modals apart; one that a frame does
  // not show is closed at the frame's end.
  void modal(std::string_view name, AddFn add);
  // Whether a modal shown by the previous frame keeps input from this Ui.
  [[nodiscard]] bool input_blocked() const;
  // A Ui made apart from `parent` for content it holds (a scroll area's)
  // takes input as `parent` does: inside a modal when `parent` is.
  void take_input_of(const Ui& parent) { in_modal_ = parent.in_modal_; }
  // A key that went down this frame, unless a modal keeps it from this Ui.
  [[nodiscard]] bool key_pressed(Key k) const { return !input_blocked() && ctx_->key_pressed(k); }

  // Toolkit widgets the shared widgets build on.
  struct ButtonLook {
    std::string_view text;
    float text_size = 14;
    Color text_color;
    Color fill;
    Stroke outline;
    Vec2 min_size;
    float rounding = 4;
    bool frame = true;  // fill and outline drawn in every state
    bool fade_when_disabled = true;
    bool allow_overlap = false;
  };
  Response button(const ButtonLook& look);
  // A label: wrapping at the available width unless `wrap` is None.
  Response label(std::string_view text, float size, Color color, Wrap wrap = Wrap::Words,
                 FontKind font = FontKind::Proportional);
  struct TextEditLook {
    std::string_view hint;
    Color hint_color;
    Color text_color;
    float text_size = 14;
    bool read_only = false;
    // Multi-line: at most this many rows high (0: as high as its text). Text
    // past them is clipped to the box and scrolled: the caret stays in view
    // and the wheel over the box scrolls it.
    unsigned max_rows = 0;
  };
  // Single-line text edit of `text` in `rect`, under `id`: one row, centred
  // in the rect's height, clipped to it and scrolled sideways to keep the
  // caret in view; Enter or Escape ends the edit, keeping the text.
  Response text_edit_line(Id id, const Rect& rect, std::string& text, const TextEditLook& look);
  // Multi-line edit that wraps within `width`; lays out its own rows (the
  // string gets no breaks it did not have). Height: max(rows, lines) rows,
  // held to look.max_rows when it is set.
  Response text_edit_multiline(Id id, Vec2 pos, float width, unsigned rows, std::string& text,
                               const TextEditLook& look);
  // Height of one row of text_edit_multiline at `size`.
  [[nodiscard]] float text_row_height(float size) const;
  struct SliderRange {
    double min = 0;
    double max = 1;
    std::string_view suffix;
    float width = 200;
  };
  Response slider(double& value, const SliderRange& range);

  [[nodiscard]] Vec2 cursor() const { return cursor_; }

 private:
  void take(const Rect& r);
  Rect place(Vec2 size) const;

  Context* ctx_;
  Id id_;
  Rect max_;
  Rect clip_;
  Layout layout_;
  bool enabled_;
  std::uint64_t counter_ = 0;
  bool in_modal_ = false;
  std::optional<Color> ground_;
  Vec2 cursor_;           // next item's corner (top-left; top-right for right-to-left)
  float row_extent_ = 0;  // rows: the current line's height
  std::size_t row_items_ = 0;
  Rect used_;
  bool any_ = false;
  float spacing_x_;
  float spacing_y_;
};

}  // namespace cw::ui
