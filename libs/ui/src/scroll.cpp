// Scroll areas: a clipped child whose origin moves by the kept offset; the
// content's length is measured as it is drawn and bounds the next offset.
#include "cw/ui/scroll.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cw/ui/clip.hpp"
#include "cw/ui/palette.hpp"
#include "toolkit.hpp"

namespace cw::ui {

namespace {

struct ScrollMemory {
  float offset = 0;
  float content = 0;
  std::optional<float> wanted;
};

constexpr float kWheelStep = 40;

float along(ScrollAxis axis, Vec2 v) {
  return axis == ScrollAxis::Horizontal ? v.x : v.y;
}

}  // namespace

struct ScrollAccess {
  static ScrollView make(ScrollAxis axis, const Rect& visible, float offset) {
    ScrollView v;
    v.axis_ = axis;
    v.visible_ = visible;
    v.offset_ = offset;
    return v;
  }
  static std::optional<float> wanted(const ScrollView& v) { return v.wanted_; }
};

void ScrollView::scroll_to_start(const Rect& item) {
  wanted_ = offset_ + (along(axis_, item.min) - along(axis_, visible_.min));
}

void ScrollView::scroll_into_view(const Rect& item) {
  const float start = along(axis_, item.min) - along(axis_, visible_.min);
  const float end = along(axis_, item.max) - along(axis_, visible_.max);
  const bool longer = along(axis_, item.max - item.min) > along(axis_, visible_.size());
  if (start < 0 || longer)
    wanted_ = offset_ + start;
  else if (end > 0)
    wanted_ = offset_ + end;
}

ScrollOutput scroll_area(Ui& ui, std::string_view name, ScrollAxis axis, Vec2 size,
                         FunctionRef<void(Ui&, ScrollView&)> add, const ScrollOptions& options) {
  Context& ctx = ui.ctx();
  const Vec2 avail = ui.available_size();
  if (size.x <= 0) size.x = avail.x;
  if (size.y <= 0) size.y = avail.y;
  const Id id = ui.make_id(name);
  const std::string key = fmt::format("cw.scroll.{}", id);
  ScrollMemory mem;
  if (auto* kept = ctx.memory_get<ScrollMemory>(key)) mem = *kept;
  const Response area = ui.allocate_exact_size(size, Sense::Hover);
  const float visible = along(axis, area.rect.size());
  if (mem.wanted) mem.offset = *mem.wanted;
  mem.wanted.reset();
  if (area.hovered && ctx.input().wheel != 0) mem.offset -= ctx.input().wheel * kWheelStep;
  mem.offset = std::clamp(mem.offset, 0.0f, std::max(mem.content - visible, 0.0f));

  // While the content is longer (as last measured) its bar takes a strip
  // along the far edge, which the content leaves free.
  const Style& st = ui.style();
  const float gutter = st.scroll_floating_width + 2 * st.scroll_outer_margin;
  const bool had_bar = mem.content > visible + 0.5f;
  Rect content_rect = area.rect;
  Rect bar;
  if (axis == ScrollAxis::Horizontal) {
    content_rect.min.x -= mem.offset;
    content_rect.max.x = content_rect.min.x + 1e6f;
    if (had_bar) {
      content_rect.max.y = std::max(content_rect.min.y, area.rect.max.y - gutter);
      bar = {{area.rect.min.x, content_rect.max.y}, area.rect.max};
    }
  } else {
    content_rect.min.y -= mem.offset;
    content_rect.max.y = content_rect.min.y + 1e6f;
    if (had_bar) {
      content_rect.max.x = std::max(content_rect.min.x, area.rect.max.x - gutter);
      bar = {{content_rect.max.x, area.rect.min.y}, area.rect.max};
    }
  }
  ScrollView view = ScrollAccess::make(axis, area.rect, mem.offset);
  Ui content(ctx, id, content_rect,
             axis == ScrollAxis::Horizontal ? Layout::left_to_right(Align::Min) : Layout::top_down(),
             ui.is_enabled());
  content.take_input_of(ui);
  {
    PainterClip clip(ui, area.rect);
    add(content, view);
  }
  const Rect used = content.min_rect();
  const float seen_content = mem.content;
  mem.content = std::max(along(axis, used.max - content_rect.min), 0.0f);
  ScrollOutput out{area.rect, mem.content, visible, mem.offset, bar};
  // The content's width follows the bar: a change shows from the next frame.
  if ((mem.content > visible + 0.5f) != had_bar) ctx.request_repaint();

  // A thin bar shows where the view is while the content is longer.
  if (mem.content > visible + 0.5f) {
    const float frac = visible / mem.content;
    const float travel = visible * (1 - frac);
    const float pos = mem.content > visible ? mem.offset / (mem.content - visible) * travel : 0;
    const float w = st.scroll_floating_width;
    Rect handle =
        axis == ScrollAxis::Horizontal
            ? Rect{{area.rect.min.x + pos, area.rect.max.y - w - st.scroll_outer_margin},
                   {area.rect.min.x + pos + visible * frac, area.rect.max.y - st.scroll_outer_margin}}
            : Rect{{area.rect.max.x - w - st.scroll_outer_margin, area.rect.min.y + pos},
                   {area.rect.max.x - st.scroll_outer_margin, area.rect.min.y + pos + visible * frac}};
    const Palette p = active_palette();
    ui.painter().rect_filled(handle, w / 2, contrast_wash(p, area.hovered ? 90 : 40));
  }
  // At the end of what was shown (wheel and clamp of this frame included):
  // the end of the new content is shown from the next frame.
  if (options.stick_to_end && !ScrollAccess::wanted(view) &&
      mem.offset >= std::max(seen_content - visible, 0.0f) - 0.5f) {
    const float end = std::max(mem.content - visible, 0.0f);
    if (end != mem.offset) {
      mem.offset = end;
      ctx.request_repaint();
    }
  }
  if (auto wanted = ScrollAccess::wanted(view)) {
    mem.wanted = *wanted;
    ctx.request_repaint();
  }
  ctx.memory_put(key, mem);
  return out;
}

}  // namespace cw::ui
