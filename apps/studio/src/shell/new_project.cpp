/*
 * Draws the New project screen afresh each frame and reports what the user did as at most one
 * intent. The link is the only state kept between frames: new_project_screen reads it from the
 * context's memory, lets the text field edit it and stores it again at the end. The layout is
 * computed by hand from the centre of the drop zone, with put_in_rect placing each widget.
 * choose_video_file stands apart from the drawing, because it waits for the chooser's answer.
 */
#include "shell/new_project.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cw/core/unicode.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Role;
using ui::Vec2;

namespace {

constexpr std::string_view link_memory_key = new_project_link_key;

// A dashed line from a to b: 8-point dashes, 6-point gaps.
void dashed(const ui::Painter& painter, Vec2 a, Vec2 b, ui::Stroke stroke) {
  // A zero length would divide by zero in the direction below. The step of 14 is dash plus gap,
  // and the last dash is cut at the end: a line of 20 gets dashes 0 to 8 and 14 to 20.
  const float length = std::hypot(b.x - a.x, b.y - a.y);
  if (length <= 0) return;
  const Vec2 dir{(b.x - a.x) / length, (b.y - a.y) / length};
  for (float t = 0; t < length; t += 14) {
    const float end = std::min(t + 8, length);
    painter.line(a + dir * t, a + dir * end, stroke);
  }
}

// The default wrap width is so large that text stays on one line unless the caller gives a width.
void centred_text(ui::Ui& ui, std::string_view text, float size, ui::Color color, Vec2 centre,
                  float wrap = 1e6f) {
  const auto galley = ui.ctx().layout(text, size, ui::FontKind::Proportional, wrap, ui::Wrap::Words);
  ui.painter().text(centre - galley.size * 0.5f, galley, color);
}

// A button that fills its rectangle.
ui::Response filled_button(ui::Ui& ui, std::string_view label, bool primary, const Rect& rect) {
  const auto p = ui::active_palette();
  ui::Response r;
  // The button's response leaves the child through `r`, so the caller can test the click in the
  // same frame. The minimum size is the whole rectangle, which makes a short label fill it.
  put_in_rect(ui, rect, [&](ui::Ui& child) {
    ui::Ui::ButtonLook look{
        .text = label,
        .text_size = 14,
        .text_color = primary ? ui::kWhite : p[Role::text],
        .fill = primary ? (child.is_enabled() ? p[Role::accent] : p[Role::surface_hover])
                        : p[Role::surface_hover],
        .outline = primary ? ui::Stroke{}
                           : ui::Stroke{1, child.is_enabled() ? p[Role::text_faint] : p[Role::border]},
        .min_size = rect.size(),
        .rounding = 4};
    r = child.button(look);
  });
  return r;
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, std::string> choose_video_file(
    std::uint64_t x11_window, std::stop_token stop, const platform::ChooserFallback& own) {
  platform::FileChooserRequest request;
  // The desktop portal names an X11 parent window by its id in hexadecimal: 0x3a00007 becomes
  // "x11:3a00007". With 0 the parent stays unset.
  if (x11_window != 0) request.parent_window = fmt::format("x11:{:x}", x11_window);
  request.filter = platform::FileFilter{
      "Video", {"*.mov", "*.mp4", "*.m4v"}, {"video/quicktime", "video/mp4", "video/x-m4v"}};
  request.title = "Choose a video";
  auto chosen = platform::choose_file(request, std::nullopt, std::move(stop), own);
  // A failure becomes the error text, while a cancelled chooser is a success holding an empty
  // optional. Callers must test both levels.
  if (!chosen) return std::unexpected(chosen.error().to_string());
  return *chosen;
}

Rect new_project_drop_zone(const Rect& screen) {
  // At least 60 points stay free on each side. A 1280 × 720 screen gets the full 640 × 440, and a
  // 700 × 500 one gets 580 × 380.
  const Vec2 size{std::min(screen.width() - 120, 640.0f), std::min(screen.height() - 120, 440.0f)};
  return Rect::from_center_size(screen.center(), size);
}

void put_in_rect(ui::Ui& ui, const Rect& rect, ui::AddFn add) {
  ui.child(rect, ui::Layout::top_down(), std::move(add));
}

std::optional<NewProjectIntent> new_project_screen(ui::Ui& root, const recording::LoomSettings& loom) {
  namespace in = new_project_intent;
  ui::Context& ctx = root.ctx();
  const auto p = ui::active_palette();
  const Rect r = root.clip_rect();
  std::string link = ctx.memory_get<std::string>(link_memory_key)
                         ? *ctx.memory_get<std::string>(link_memory_key)
                         : std::string();
  // Judged before the field takes this frame's typing. The Import button uses this value, so it
  // follows an edit one frame later; the link is parsed again below before anything is submitted.
  const bool valid_at_start = recording::parse_loom_link(link, loom).has_value();
  std::optional<NewProjectIntent> intent;
  bool submit = false;

  const auto painter = root.painter();
  // The window is cleared to `bg` already: a fill of the whole window would
  // cost the renderer a full-screen pass each frame.
  const Rect z = new_project_drop_zone(r);
  const ui::Stroke edge{1.5f, p[Role::border]};
  dashed(painter, z.min, {z.max.x, z.min.y}, edge);
  dashed(painter, {z.max.x, z.min.y}, z.max, edge);
  dashed(painter, z.max, {z.min.x, z.max.y}, edge);
  dashed(painter, {z.min.x, z.max.y}, z.min, edge);

  const float cx = z.center().x;
  // The content hangs from y0: the buttons start at 124, the link field at 220 and the note at
  // 266. The 141 is about half the whole height, which centres the block in the zone.
  const float y0 = z.center().y - 141;
  ui::paint_icon(painter, Rect::from_center_size({cx, y0 + 17}, {34, 34}), ui::Icon{45}, p[Role::text_muted]);
  centred_text(root, "Drop a screencast or video here", 18, p[Role::text], {cx, y0 + 63});
  centred_text(root, "A .mov, .mp4 or .m4v becomes a new project you can edit", 13, p[Role::text_muted],
               {cx, y0 + 92});

  // The column keeps 24 points to each side of the zone and stops at 400. At 400 the two buttons
  // are 196 wide with a gap of 8, and the link row is a field of 296, a gap of 8 and a button of
  // 96.
  const float w = std::min(z.width() - 48, 400.0f);
  const float left = cx - w / 2;
  const float y3 = y0 + 124;
  const float half = (w - 8) / 2;
  if (filled_button(root, "Choose a video\u2026", true, Rect::from_min_size({left, y3}, {half, 36})).clicked)
    intent = in::ChooseVideo{};
  if (filled_button(root, "Back to projects", false, Rect::from_min_size({left + half + 8, y3}, {half, 36}))
          .clicked)
    intent = in::BackToProjects{};

  // Laid out only to learn its width, so text and size must match the call below. Each rule stops
  // 10 points short of the words.
  const auto divider = ctx.layout("or import from Loom", 12.5f);
  const float dy = y3 + 73;
  centred_text(root, "or import from Loom", 12.5f, p[Role::text_muted], {cx, dy});
  painter.line({left, dy}, {cx - (divider.size.x / 2 + 10), dy}, {1, p[Role::border]});
  painter.line({cx + (divider.size.x / 2 + 10), dy}, {left + w, dy}, {1, p[Role::border]});

  const float y5 = y3 + 96;
  put_in_rect(root, Rect::from_min_size({left, y5}, {w - 104, 36}), [&](ui::Ui& field) {
    const auto edit = ui::text_field(field, link, "https://www." + loom.site_domain + "/share/\u2026");
    // Enter can take the focus from the field in the same frame, so a field that has just lost it
    // counts too.
    if ((edit.has_focus || edit.lost_focus) && ctx.key_pressed(ui::Key::Enter)) submit = true;
  });
  put_in_rect(root, Rect::from_min_size({left + w - 96, y5}, {96, 36}), [&](ui::Ui& cell) {
    cell.set_enabled(valid_at_start);
    const auto button =
        filled_button(cell, "Import", false, Rect::from_min_size({left + w - 96, y5}, {96, 36}));
    cell.hover_text(button, "Download the Loom video and make a project of it");
    if (button.clicked && valid_at_start) submit = true;
  });

  const std::string trimmed(unicode::trim_white_space(link));
  const bool valid = recording::parse_loom_link(link, loom).has_value();
  // An empty field is no mistake, so it shows the plain note instead of the red one.
  const bool fine = trimmed.empty() || valid;
  const std::string note = fine ? "Public Loom videos only. Their camera bubble stays in the picture."
                                : "That is not a Loom video link. Copy it from Share in Loom.";
  const auto galley = ctx.layout(note, 12, ui::FontKind::Proportional, w, ui::Wrap::Words);
  painter.text({cx - galley.size.x / 2, y5 + 46}, galley, fine ? p[Role::text_faint] : p[Role::danger]);

  // Comes after the buttons, so an import replaces an intent they set in the same frame. The fresh
  // `valid` counts here, since the text may have changed since the frame began.
  if (valid && submit) intent = in::ImportLink{trimmed};
  // The move empties `link`, so this must stay after its last use; `trimmed` holds its own copy.
  ctx.memory_put(link_memory_key, std::move(link));
  return intent;
}

}  // namespace cw::studio
