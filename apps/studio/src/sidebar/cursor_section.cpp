/*
 * Draws the cursor controls from top to bottom and turns their use into edits of the project's
 * configuration. The style tiles are painted by hand and committed here, while the other controls
 * go through the config_ helpers with a small lambda that writes the new value. Tile pictures come
 * from the recording's own arrow or from a cursor set, and both routes end in a texture held in
 * the context's memory, so loading happens when a tile first asks for it. The configuration is
 * fetched from the editor again between groups, since a control drawn earlier in the frame may
 * have edited it.
 */
#include "sidebar/cursor_section.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/project/store.hpp"
#include "cw/session/cursor_sets.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/textures.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/look_controls.hpp"

namespace cw::studio {

namespace {

// Compared with the file's size before anything is decoded: 4 × 2^20 = 4194304 bytes, and a file
// of exactly that size still passes.
constexpr std::uintmax_t max_arrow_bytes = 4u << 20;
// Shared by the toggle that switches hiding on and the slider that tunes it, so both agree; keep
// it within the slider's 500 to 5000.
constexpr double hide_delay_ms = 2000;

ui::Color pal(ui::Role r) {
  return ui::active_palette()[r];
}

// The texture under `source`, made by `make` the first time it is asked for.
template <class Make>
std::optional<TileImage> cached_texture(ui::Context& ctx, std::string_view source, Make make) {
  // The prefix and separator keep these entries apart from others in the same memory. `held` tells
  // whether an entry exists, not whether it has an image: a failed load is stored as an empty
  // optional and returned without running `make` again. A file that appears or changes later is
  // therefore not noticed while its entry is held.
  const std::string key = "cursor-tile\x1f" + std::string(source);
  if (auto* held = ctx.memory_get<std::optional<TileImage>>(key)) return *held;
  return ctx.memory_put<std::optional<TileImage>>(key, make());
}

// The pixel size travels with the texture because the tiles need it to keep the picture's aspect.
std::optional<TileImage> upload(ui::Context& ctx, std::string_view name, const image::ImageView& img) {
  const std::optional<ui::TextureId> tex = ui::upload_image(ctx, name, img);
  if (!tex) return std::nullopt;
  return TileImage{*tex, {static_cast<float>(img.width), static_cast<float>(img.height)}};
}

std::optional<TileImage> set_texture(ui::Context& ctx, std::string_view id) {
  const std::string source = "bytes://cursor-set-" + std::string(id) + ".png";
  return cached_texture(ctx, source, [&]() -> std::optional<TileImage> {
    const std::optional<session::CursorSetImage> img = session::cursor_set_image(id, "arrow");
    // Four bytes are needed per pixel, so 32 × 32 asks for 4096; a shorter buffer is refused
    // before the upload relies on the stated size. The first factor is widened so that the product
    // is worked out in size_t.
    if (!img || img->rgba.size() < std::size_t{img->pixel_width} * img->pixel_height * 4) return std::nullopt;
    return upload(ctx, source, {img->pixel_width, img->pixel_height, img->rgba});
  });
}

// Fits `size` into a `box` keeping its aspect, centred.
ui::Rect fit(const ui::Rect& box, ui::Vec2 size) {
  if (size.x <= 0 || size.y <= 0) return box;
  // The smaller ratio lets both sides fit: 64 × 32 in a 28 × 28 box has ratios 0.4375 and 0.875
  // and becomes 28 × 14. Images smaller than the box are enlarged by the same rule.
  const float s = std::min(box.width() / size.x, box.height() / size.y);
  return ui::Rect::from_center_size(box.center(), {size.x * s, size.y * s});
}

// Draws the style tiles; gives the id of a clicked tile.
std::optional<std::string_view> style_tiles(Editor& e, ui::Ui& ui) {
  // The view refers to an id in the constant cursor_styles table, so it stays valid after the
  // return.
  std::optional<std::string_view> chosen;
  const std::filesystem::path arrow = project::recording_dir(e.session->package) / "cursors" / "arrow.png";
  const std::size_t current = current_cursor_style(e.project().config.cursor.set.id);
  ui.horizontal_wrapped([&](ui::Ui& row) {
    row.set_item_spacing_x(8);
    for (std::size_t i = 0; i < cursor_styles.size(); ++i) {
      const CursorStyle& style = cursor_styles[i];
      // The first tile shows the arrow saved with this recording; the others show the arrow of
      // their set.
      const std::optional<TileImage> tex =
          i == 0 ? recording_arrow_texture(row.ctx(), arrow) : set_texture(row.ctx(), style.id);
      const ui::Response r = row.allocate_exact_size({72, 66}, ui::Sense::Click);
      const bool is_current = i == current;
      const ui::Painter painter = row.painter();
      painter.rect_filled(r.rect, 4,
                          pal(is_current  ? ui::Role::surface_hover
                              : r.hovered ? ui::Role::surface
                                          : ui::Role::panel));
      painter.rect_stroke(
          r.rect, 4,
          is_current ? ui::Stroke{1.5f, pal(ui::Role::accent)} : ui::Stroke{1, pal(ui::Role::border)});
      const ui::Rect box = ui::Rect::from_center_size({r.rect.center().x, r.rect.min.y + 26}, {28, 28});
      // A tile without a texture stays usable: it gets the cursor icon, inset by 4 on each side to
      // 20 × 20.
      if (tex)
        painter.image(tex->texture, fit(box, tex->size));
      else
        ui::paint_icon(painter, {{box.min.x + 4, box.min.y + 4}, {box.max.x - 4, box.max.y - 4}},
                       ui::Icon::Cursor, pal(ui::Role::text));
      const ui::Galley g = row.ctx().layout(style.label, 11);
      painter.text({r.rect.center().x - g.size.x / 2, r.rect.max.y - 11 - g.size.y / 2}, g,
                   pal(is_current ? ui::Role::text : ui::Role::text_muted));
      if (r.clicked) chosen = style.id;
    }
  });
  return chosen;
}

}  // namespace

std::size_t current_cursor_style(std::string_view set_id) {
  for (std::size_t i = 0; i < cursor_styles.size(); ++i)
    if (cursor_styles[i].id == set_id) return i;
  return 0;
}

std::optional<TileImage> recording_arrow_texture(ui::Context& ctx, const std::filesystem::path& path) {
  return cached_texture(ctx, path.string(), [&]() -> std::optional<TileImage> {
    // This comes before the size query because file_size follows links by itself, while a link
    // must be refused here.
    if (entry_kind(path, Links::NoFollow) != EntryKind::File) return std::nullopt;
    std::error_code ec;
    if (const std::uintmax_t n = std::filesystem::file_size(path, ec); ec || n > max_arrow_bytes)
      return std::nullopt;
    // The pixel limit is needed besides the byte limit, since a small compressed file can unpack
    // to a very large image.
    image::Result<image::Image> img =
        image::decode_image_file(path, Links::NoFollow, {.max_pixels = 4096 * 4096});
    if (!img || img->width == 0 || img->height == 0) return std::nullopt;
    if (img->width > 64 || img->height > 64) {
      // One scale for both sides keeps the aspect: 256 × 100 gives 0.25 and 64 × 25. The whole
      // part may be 0 for a thin image, as with 640 × 4, where 4 × 0.1 is cut to 0, so each side
      // is held to at least 1.
      const float s = std::min(64.0f / img->width, 64.0f / img->height);
      auto fitted = image::resize_triangle(*img, std::max(1u, static_cast<std::uint32_t>(img->width * s)),
                                           std::max(1u, static_cast<std::uint32_t>(img->height * s)));
      if (!fitted) return std::nullopt;
      img = std::move(fitted);
    }
    return upload(ctx, path.string(), *img);
  });
}

void cursor_section(Editor& e, ui::Ui& ui) {
  const project::Config& c = e.project().config;
  ui::field_heading(ui, "Cursor");
  config_toggle(e, ui, "Hide cursor", "", c.cursor.hide,
                [](project::Config& k, bool v) { k.cursor.hide = v; });
  config_slider(e, ui, "Cursor size", c.cursor.size, 16, 128, 48, "",
                [](project::Config& k, double v) { k.cursor.size = v; });

  ui::field_heading(ui, "Cursor style");
  // An id that matches no tile stays in the project until a tile is clicked; drawing the tiles
  // changes nothing by itself.
  if (const std::optional<std::string_view> id = style_tiles(e, ui))
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            p.config.cursor.set.id = std::string(*id);
                            return {};
                          }),
            frame_time(ui));

  const project::Config& now = e.project().config;
  config_toggle(e, ui, "Always use pointer cursor", "Don't change cursor, even if selecting text, etc.",
                now.cursor.always_use_default,
                [](project::Config& k, bool v) { k.cursor.always_use_default = v; });
  config_toggle(e, ui, "Hide cursor if not moving", "", now.cursor.hide_not_moving_after_ms.has_value(),
                [](project::Config& k, bool v) {
                  // An empty optional is the off state, so switching off drops a tuned delay and
                  // switching on again starts from 2000.
                  k.cursor.hide_not_moving_after_ms = v ? std::optional<double>(hide_delay_ms) : std::nullopt;
                });
  if (const std::optional<double> delay = e.project().config.cursor.hide_not_moving_after_ms)
    config_slider(e, ui, "Hide not moving cursor after", *delay, 500, 5000, hide_delay_ms, " ms",
                  [](project::Config& k, double v) { k.cursor.hide_not_moving_after_ms = v; });

  const project::Config& cfg = e.project().config;
  ui::field_heading(ui, "Click effect");
  static const std::array<std::string, 3> effects = {"None", "Circle", "Ripple"};
  // The order of these tests must match `effects` and the branches of the write below. Picking an
  // effect stores a freshly made one, so settings of the effect it replaces are not carried over.
  const std::size_t effect =
      !cfg.cursor.click_effect                                                                ? 0
      : std::holds_alternative<project::ClickEffect::Circle>(cfg.cursor.click_effect->effect) ? 1
                                                                                              : 2;
  config_choice(e, ui, effect, effects, [](project::Config& k, std::size_t i) {
    if (i == 0)
      k.cursor.click_effect.reset();
    else if (i == 1)
      k.cursor.click_effect = project::ClickEffect{project::ClickEffect::Circle{}};
    else
      k.cursor.click_effect = project::ClickEffect{project::ClickEffect::Ripple{}};
  });

  ui::field_heading(ui, "Click sound");
  static const std::array<std::string, 3> sounds = {"None", "Magic Mouse™", "MX Master™"};
  static constexpr std::array<std::string_view, 2> sound_ids = {"apple-magic-mouse", "logitech-mx-master"};
  const std::optional<std::string>& stored = e.project().config.audio.click_sound_effect;
  // No stored sound and an id that is not listed both show as "None"; the unlisted id is kept
  // until a choice is made.
  const std::size_t sound = stored == sound_ids[0] ? 1 : stored == sound_ids[1] ? 2 : 0;
  config_choice(e, ui, sound, sounds, [](project::Config& k, std::size_t i) {
    // `sound_ids` has no entry for "None", hence the shift by one: choice 2 stores sound_ids[1].
    k.audio.click_sound_effect = i == 0 ? std::nullopt : std::optional<std::string>(sound_ids[i - 1]);
  });
  config_slider(e, ui, "Click sound volume", e.project().config.audio.click_sound_effect_volume, 0, 1, 0.25,
                "", [](project::Config& k, double v) { k.audio.click_sound_effect_volume = v; });

  ui::field_heading(ui, "Rotation");
  config_slider(e, ui, "Rotate cursor", e.project().config.cursor.base_rotation, -180, 180, 0, "°",
                [](project::Config& k, double v) { k.cursor.base_rotation = v; });
  static const std::array<std::string, 2> modes = {"Tilt", "Follow"};
  // Any mode other than "velocity" shows as "Follow", and only a choice writes one of the two
  // names back.
  config_choice(e, ui, e.project().config.cursor.rotation_mode == "velocity" ? 0 : 1, modes,
                [](project::Config& k, std::size_t i) {
                  k.cursor.rotation_mode = i == 0 ? "velocity" : "directional";
                });
  config_slider(e, ui, "Tilt amount", e.project().config.cursor.rotate_on_x_movement_ratio, 0, 2, 0.5, "",
                [](project::Config& k, double v) { k.cursor.rotate_on_x_movement_ratio = v; });

  ui::collapsible_section(ui, "Advanced", [&](ui::Ui& body) {
    config_slider(e, body, "Stop cursor movement at the end of the video",
                  e.project().config.cursor.stop_movement_in_last_part_ms, 0, 5000, 0, " ms",
                  [](project::Config& k, double v) { k.cursor.stop_movement_in_last_part_ms = v; });
    config_slider(e, body, "Remove cursor shakes", e.project().config.cursor.remove_shake_treshold, 100, 2000,
                  500, "", [](project::Config& k, double v) { k.cursor.remove_shake_treshold = v; });
    config_toggle(e, body, "Optimize cursor changes", "", e.project().config.cursor.optimize_original_types,
                  [](project::Config& k, bool v) { k.cursor.optimize_original_types = v; });
  });
}

}  // namespace cw::studio
