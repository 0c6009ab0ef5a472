// Placing items in a Ui: the next rectangle in the layout's direction, the
// space taken, sensing, and child regions.
#include <algorithm>

#include "context_impl.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/layout.hpp"
#include "toolkit.hpp"

namespace cw::ui {

// The cursor starts in the corner the layout grows from, the top right for RightToLeft. used_
// begins as an empty rectangle there and means nothing until any_ is set.
Ui::Ui(Context& ctx, Id id, Rect max_rect, Layout layout, bool enabled)
    : ctx_(&ctx),
      id_(id),
      max_(max_rect),
      clip_(max_rect),
      layout_(layout),
      enabled_(enabled),
      spacing_x_(ctx.style().item_spacing.x),
      spacing_y_(ctx.style().item_spacing.y) {
  cursor_ = layout.direction == Direction::RightToLeft ? Vec2{max_.max.x, max_.min.y} : max_.min;
  used_ = {cursor_, cursor_};
}

Painter Ui::painter() const {
  return Painter(ctx_, ImGui::GetWindowDrawList(), ctx_->shape_log());
}

// What is left from the cursor on. TopDown reports the full width, as each item starts a new line.
// The result is negative once items have passed the edge.
Vec2 Ui::available_size() const {
  switch (layout_.direction) {
    case Direction::TopDown:
      return {max_.width(), max_.max.y - cursor_.y};
    case Direction::LeftToRight:
      return {max_.max.x - cursor_.x, max_.max.y - cursor_.y};
    case Direction::RightToLeft:
      return {cursor_.x - max_.min.x, max_.max.y - cursor_.y};
  }
  return {};
}

// Only computes where an item of this size would go. The cursor moves in take(), so two calls in a
// row give the same rectangle.
Rect Ui::place(Vec2 size) const {
  Vec2 c = cursor_;
  const bool row = layout_.direction != Direction::TopDown;
  // An item too wide for any row stays on an empty one, since row_items_ must be above 0 to wrap.
  // With a right edge of 100, a cursor at 80 and a width of 30, the item goes to the left edge,
  // one row extent plus spacing further down.
  if (row && layout_.wrap && row_items_ > 0 && c.x + size.x > max_.max.x) {
    c.x = max_.min.x;
    c.y += row_extent_ + spacing_y_;
  }
  switch (layout_.direction) {
    case Direction::TopDown: {
      float x = layout_.cross_align == Align::Center ? max_.min.x + (max_.width() - size.x) / 2 : max_.min.x;
      return Rect::from_min_size({x, c.y}, size);
    }
    case Direction::LeftToRight:
    case Direction::RightToLeft: {
      float y = c.y;
      // A row of 24 puts an item of 16 down by 4; a taller item starts at the row's top, not above
      // it.
      if (layout_.cross_align == Align::Center) y += std::max(0.0f, (layout_.cross_size - size.y) / 2);
      float x = layout_.direction == Direction::LeftToRight ? c.x : c.x - size.x;
      return Rect::from_min_size({x, y}, size);
    }
  }
  return {};
}

Rect Ui::next_rect(Vec2 size) const {
  return place(size);
}

// Grows the used area by r and moves the cursor past it. The first rectangle replaces used_,
// because the starting point at the cursor may lie outside a centred item.
void Ui::take(const Rect& r) {
  used_ = any_ ? Rect{{std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y)},
                      {std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y)}}
               : r;
  any_ = true;
  switch (layout_.direction) {
    case Direction::TopDown:
      cursor_.y = r.max.y + spacing_y_;
      break;
    case Direction::LeftToRight:
    case Direction::RightToLeft:
      // place() cannot record that it wrapped, so a new row is recognised by an item that starts
      // below the current one.
      if (layout_.wrap && r.min.y > cursor_.y + row_extent_) {
        // Takes the centring from place() off again to find the row's top: an item of 16 at y = 32
        // in a row of 24 gives 28.
        cursor_.y = r.min.y - (layout_.cross_align == Align::Center
                                   ? std::max(0.0f, (layout_.cross_size - r.height()) / 2)
                                   : 0.0f);
        row_extent_ = 0;
        row_items_ = 0;
      }
      cursor_.x = layout_.direction == Direction::LeftToRight ? r.max.x + spacing_x_ : r.min.x - spacing_x_;
      row_extent_ = std::max({row_extent_, r.max.y - cursor_.y, layout_.cross_size});
      ++row_items_;
      break;
  }
}

void Ui::advance(const Rect& r) {
  take(r);
}

// Moves only the cursor. Space after the last item is therefore not part of used_, and a scope
// does not report it to its parent.
void Ui::add_space(float amount) {
  switch (layout_.direction) {
    case Direction::TopDown:
      cursor_.y += amount;
      break;
    case Direction::LeftToRight:
      cursor_.x += amount;
      break;
    case Direction::RightToLeft:
      cursor_.x -= amount;
      break;
  }
}

Response Ui::allocate_exact_size(Vec2 size, Sense sense) {
  Rect r = place(size);
  take(r);
  return interact(r, next_auto_id(), sense);
}

// Senses a rectangle without taking space for it, so it also serves areas placed by hand.
Response Ui::interact(const Rect& rect, Id id, Sense sense, bool allow_overlap) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  ImGuiContext& g = *GImGui;
  const ImGuiID iid = imgui_id(id);
  const ImRect bb(im(rect.min), im(rect.max));
  const bool pointer_in = ImGui::IsMouseHoveringRect(bb.Min, bb.Max, true) && ImGui::IsWindowHovered();
  if (sense == Sense::Click) {
    // The visible part of the control, noted before enabled_ is tested, so disabled ones are
    // listed too. Those wholly outside the clip are left out.
    const Rect shown{{std::max(rect.min.x, clip_.min.x), std::max(rect.min.y, clip_.min.y)},
                     {std::min(rect.max.x, clip_.max.x), std::min(rect.max.y, clip_.max.y)}};
    if (shown.min.x < shown.max.x && shown.min.y < shown.max.y) ctx_->impl_->controls.push_back(shown);
  }
  if (sense == Sense::Click && enabled_) {
    ImGui::ItemAdd(bb, iid);
    // A press held over several frames stays active only when kept alive.
    if (g.ActiveId == iid) ImGui::KeepAliveID(iid);
    bool hovered = false;
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(bb, iid, &hovered, &held,
                                      allow_overlap ? ImGuiButtonFlags_AllowItemOverlap : 0);
    if (allow_overlap) ImGui::SetItemAllowOverlap();
    r.hovered = hovered;
    // NavId can stay on an item after the mouse takes over, so it counts as focus only while the
    // highlight is shown.
    r.has_focus = g.ActiveId == iid || (g.NavId == iid && !g.NavDisableHighlight);
    ImGui::RenderNavHighlight(bb, iid);
  } else {
    // Reached by disabled controls and those that do not sense clicks. They do not light up while
    // another item is held.
    r.hovered = pointer_in && (g.ActiveId == 0 || g.ActiveId == iid);
  }
  return r;
}

// Runs `add` in a child Ui over the remaining space, then takes what the child used as one item of
// this layout. A given width is kept even when the content is narrower.
Rect Ui::scope(Layout layout, AddFn add, std::optional<float> width) {
  Rect region;
  switch (layout_.direction) {
    case Direction::TopDown:
      region = {cursor_, max_.max};
      break;
    case Direction::LeftToRight:
      region = {cursor_, max_.max};
      break;
    case Direction::RightToLeft:
      region = {{max_.min.x, cursor_.y}, {cursor_.x, max_.max.y}};
      break;
  }
  if (width) {
    if (layout_.direction == Direction::RightToLeft)
      region.min.x = region.max.x - *width;
    else
      region.max.x = region.min.x + *width;
  }
  // A row inside a row without a height of its own gets the parent's, so that both centre their
  // items alike.
  if (layout.direction != Direction::TopDown && layout.cross_size <= 0 &&
      layout_.direction != Direction::TopDown)
    layout.cross_size = std::max(layout_.cross_size, any_ ? used_.height() : 0.0f);
  Ui child(*ctx_, next_auto_id(), region, layout, enabled_);
  // The constructor set the clip to `region`, but a scope does not clip, so the parent's applies.
  child.clip_ = clip_;
  child.in_modal_ = in_modal_;
  add(child);
  // An empty scope without a width takes no space, not even the spacing between items.
  if (!child.any_ && !width) return {child.cursor_, child.cursor_};
  Rect used = child.any_ ? child.used_ : Rect{region.min, region.min};
  if (width) {
    used.min.x = region.min.x;
    used.max.x = region.max.x;
  }
  if (layout.direction != Direction::TopDown)
    used.max.y = std::max(used.max.y, used.min.y + layout.cross_size);
  take(used);
  return used;
}

Rect Ui::horizontal(AddFn add) {
  Layout l = layout_.direction == Direction::RightToLeft ? Layout::right_to_left() : Layout::left_to_right();
  l.cross_size = style().interact_size.y;
  return scope(l, add);
}

// Runs left to right even inside a right-to-left parent, unlike horizontal().
Rect Ui::horizontal_wrapped(AddFn add) {
  Layout l = Layout::left_to_right();
  l.wrap = true;
  l.cross_size = style().interact_size.y;
  return scope(l, add);
}

// Takes all of `rect`, however little the child draws. The inner block ends the clip before the
// parent goes on.
void Ui::child(const Rect& rect, Layout layout, AddFn add) {
  Ui c(*ctx_, next_auto_id(), rect, layout, enabled_);
  c.in_modal_ = in_modal_;
  {
    // What the child draws and senses stays inside its rectangle.
    const PainterClip clip(c, rect);
    c.clip_ = clip.rect();
    add(c);
  }
  take(rect);
}

// `over` runs first but ends up on top, so `under` can use what it found out, such as the size of
// the content.
void Ui::paint_under(FunctionRef<void()> over, FunctionRef<void()> under) {
  // The layer's draw list in two channels: the later one is shown on top.
  ImDrawList* list = ImGui::GetWindowDrawList();
  // ImGui does not support nested splits of one draw list, so neither callback may call
  // paint_under on the same list.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  over();
  list->ChannelsSetCurrent(0);
  under();
  list->ChannelsMerge();
}

// Also works for disabled controls, for which interact() still sets hovered.
void Ui::hover_text(const Response& r, std::string_view text) {
  if (r.hovered) ctx_->show_tooltip(text, r.rect);
}

}  // namespace cw::ui
