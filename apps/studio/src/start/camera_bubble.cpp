/*
 * Turns the open camera's frames into a texture and draws it as a rounded square in a small window
 * of its own. The step collects the result of the opening, uploads a new picture and settles the
 * position, all kept in CameraPreview. The show function reads that state as const, so a frame
 * that steps first shows the newest picture, and a press on the picture is passed on as a window
 * move.
 */
#include "start/camera_bubble.hpp"

#include <algorithm>
#include <cmath>

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/textures.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Role;
using ui::Vec2;

Rect centre_square_uv(int width, int height) {
  // The aspect ratio gives the cut: 1920 × 1080 keeps u from 0.219 to 0.781 at full height, and a
  // square picture keeps everything. A height of 0 counts as 1 to avoid the division by zero.
  const float a = static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
  if (a >= 1) return Rect{{0.5f - 0.5f / a, 0}, {0.5f + 0.5f / a, 1}};
  return Rect{{0, 0.5f - a / 2}, {1, 0.5f + a / 2}};
}

Vec2 bubble_position(std::optional<Vec2> monitor) {
  if (!monitor) return {40, 580};
  // A monitor 1080 points high gives y = 1080 - 180 - 140 = 760; one lower than 320 is held at 0,
  // so the top edge stays on it.
  return {40, std::max(monitor->y - kBubbleSize - 140, 0.0f)};
}

void camera_bubble_step(CameraPreview& p, ui::Context& ctx, std::optional<Vec2> monitor) {
  if (p.opening) {
    auto got = p.opening->try_recv();
    if (auto* answer = std::get_if<CameraOpenResult>(&got)) {
      if (auto* camera = std::get_if<recording::CameraRecorder>(answer))
        p.camera = std::move(*camera);
      else
        p.error = std::get<std::string>(std::move(*answer));
      // Dropping the receiver ends the polling; while no answer has come it stays, and the next
      // frame asks again.
      p.opening.reset();
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      p.error = "the camera could not be opened";
      p.opening.reset();
    }
  }
  if (p.camera) {
    const std::uint64_t serial = p.camera->feed()->frames.load();
    // The count is read before the picture, so a frame arriving in between is at worst converted
    // twice, not missed.
    if (serial != p.last_frame) {
      p.last_frame = serial;
      const recording::CameraFrame frame = p.camera->frame();
      if (frame.bytes) {
        // Only the centre square shows: convert and upload just that.
        recording::camera_frame_centre_to_rgba(frame, kBubbleMaxSide, true, p.picture);
        const recording::RgbaImage& rgba = p.picture;
        const image::ImageView view{rgba.width, rgba.height, rgba.pixels};
        p.texture = ui::upload_or_update_image(ctx, p.texture, "camera-bubble", view, {.linear = true});
        p.texture_width = static_cast<int>(rgba.width);
        p.texture_height = static_cast<int>(rgba.height);
      }
    }
  }
  // New camera frames cause no input event, so the next look at the feed is asked for here, about
  // 30 times a second.
  ctx.request_repaint_after(0.033);
  if (!p.bubble_pos) p.bubble_pos = bubble_position(monitor);
}

ui::OsWindowOptions bubble_window_spec(Vec2 position) {
  ui::OsWindowOptions options;
  options.title = "Camera";
  options.position = position;
  options.size = {kBubbleSize, kBubbleSize};
  options.decorated = false;
  options.transparent = true;
  options.focus_on_show = false;
  options.above = true;
  // Must agree with the painter, which draws a square of 180 - 4 = 176 points with a radius of
  // round(26.4) = 26.
  options.rounded_side = kBubbleSize - 4;
  options.rounded_radius = std::round(0.15f * (kBubbleSize - 4));
  return options;
}

void show_camera_bubble(const CameraPreview& preview, ui::WindowFrame& frame) {
  frame.show(kBubbleWindowId, bubble_window_spec(preview.bubble_pos.value_or(bubble_position(std::nullopt))),
             [&](ui::Ui& ui, ui::OsWindowFrame& window) {
               if (camera_bubble_painter(ui, preview)) window.start_move = true;
             });
}

bool camera_bubble_painter(ui::Ui& ui, const CameraPreview& p) {
  const Rect area = ui.clip_rect();
  const auto r = ui.interact(area, ui.make_id("camera-bubble"), ui::Sense::Click);
  const ui::Painter painter = ui.painter();
  const ui::Palette pal = ui::active_palette();
  const float s = std::min(area.width(), area.height()) - 4;
  const Rect sq = Rect::from_center_size(area.center(), {s, s});
  const float radius = std::clamp(std::round(0.15f * s), 0.0f, 255.0f);
  if (!p.texture) {
    painter.rect_filled(sq, radius, pal[Role::overlay]);
    paint_icon(painter, Rect::from_center_size(sq.center(), {36, 36}), ui::Icon::Camera,
               p.opening ? pal[Role::text_muted] : pal[Role::danger]);
  } else {
    painter.image_uv(*p.texture, sq, centre_square_uv(p.texture_width, p.texture_height), radius);
  }
  // 2 points wide, inside the edge.
  const Rect inner{{sq.min.x + 1, sq.min.y + 1}, {sq.max.x - 1, sq.max.y - 1}};
  painter.rect_stroke(inner, std::max(radius - 1, 0.0f), {2, pal[Role::overlay_border]});
  ui::Context& ctx = ui.ctx();
  // The press itself counts, not the finished click, since the window has to follow the pointer
  // while the button is still down.
  return r.hovered && ctx.button_pressed(0);
}

}  // namespace cw::studio
