/*
 * Runs the area and window pickers from start to finished recording request. A start function
 * chooses the display and stores the caller's request in a picker; run_pickers, called once per
 * frame, then shows the overlay and acts on its outcome. An area completes the request at once,
 * while a window is first raised and its frame read again on later calls. The backdrop texture
 * belongs to the picker and has to be freed before the picker is reset or replaced.
 */
#include "start/area_select_pickers.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

#include "cw/platform/displays.hpp"
#include "cw/platform/pixels.hpp"
#include "cw/platform/window_hints.hpp"
#include "cw/ui/textures.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Vec2;

namespace {

// How many frames a raised window's frame is looked for before the
// overlay's own is used.
constexpr int kRaiseTries = 8;

// Accepts an empty slot, and clears the handle even when the context has no texture store.
void free_texture(ui::Context& ctx, std::optional<ui::TextureId>& texture) {
  if (texture && ctx.textures() != nullptr) ctx.textures()->free(*texture);
  texture.reset();
}

ui::OsWindowOptions overlay_spec(const char* title, const Rect& display) {
  ui::OsWindowOptions options;
  options.title = title;
  options.position = display.min;
  options.size = display.size();
  options.decorated = false;
  options.transparent = true;
  options.focus_on_show = true;  // Escape reaches the overlay
  options.above = true;
  return options;
}

}  // namespace

std::optional<std::pair<Rect, std::uint32_t>> picking_display(
    std::span<const platform::DisplayInfo> displays) {
  if (displays.empty()) return std::nullopt;
  // The first display stands in when none is marked as primary.
  const platform::DisplayInfo* d = &displays.front();
  for (const auto& x : displays)
    if (x.is_primary) {
      d = &x;
      break;
    }
  // Turns position and size into corners: x = -1920 with a width of 1920 spans -1920 to 0.
  const Rect r{{static_cast<float>(d->x), static_cast<float>(d->y)},
               {static_cast<float>(d->x + d->width), static_cast<float>(d->y + d->height)}};
  return std::pair{r, d->id};
}

void start_area_picking(Pickers& p, ui::Context& ctx, RecordingRequest request,
                        std::span<const platform::DisplayInfo> displays) {
  auto display = picking_display(displays);
  // Checked before anything is freed or replaced, so without a display a pick already under way
  // stays as it is.
  if (!display) return;
  if (p.area) free_texture(ctx, p.area->backdrop);
  request.display = std::to_string(display->second);
  p.area = AreaPicker{};
  p.area->display_rect = display->first;
  p.area->display_id = display->second;
  p.area->request = std::move(request);
}

void start_window_picking(Pickers& p, ui::Context& ctx, RecordingRequest request,
                          std::span<const platform::DisplayInfo> displays) {
  auto display = picking_display(displays);
  if (!display) return;
  if (p.window) free_texture(ctx, p.window->backdrop);
  request.display = std::to_string(display->second);
  // The window list is read here, once per pick, and handed to the picker together with the
  // display's rectangle.
  p.window = window_picker_setup(display->first, platform::list_windows(true));
  p.window->request = std::move(request);
}

std::optional<ui::TextureId> load_screen_backdrop(ui::Context& ctx, const Rect& display) {
  // Converting NaN or an out-of-range float to an integer is undefined, so NaN becomes 0 and the
  // rest is clamped first; the cast then drops the fraction.
  auto whole = [](float v) {
    return std::isnan(v) ? 0 : static_cast<std::int32_t>(std::clamp<double>(v, -2147483648.0, 2147483647.0));
  };
  auto shot = platform::capture_screen_rect(whole(display.min.x), whole(display.min.y),
                                            whole(display.width()), whole(display.height()));
  // The slot stays empty after a failed capture, so run_pickers tries again on its next call.
  if (!shot) return std::nullopt;
  return ui::upload_image(ctx, "screen-backdrop", image::ImageView{shot->width, shot->height, shot->pixels});
}

std::optional<RecordingRequest> run_pickers(Pickers& p, ui::Context& ctx, ui::WindowFrame& frame) {
  if (p.raised) {
    // The picked window is coming to the front: its frame is read again
    // over the next frames instead of waiting on this one.
    RaisedWindow& r = *p.raised;
    std::optional<platform::WindowInfo> found;
    for (const auto& w : platform::list_windows(true))
      if (w.id == r.window.id) found = w;
    // A window that is found ends the wait at once; `tries` grows only on a miss, and the eighth
    // miss falls back to the frame known when it was picked.
    if (found || ++r.tries >= kRaiseTries) {
      // `w` may refer into `p.raised`, so the region and id are copied out before the reset below.
      const platform::WindowInfo& w = found ? *found : r.window;
      RecordingRequest request = std::move(r.request);
      request.region = RequestRegion{w.x, w.y, w.width, w.height};
      request.window = std::to_string(w.id);
      p.raised.reset();
      return request;
    }
    // Asks for another frame, since the next look at the window list happens only when this
    // function runs again.
    ctx.request_repaint_after(0.12);
  }
  if (p.window) {
    WindowPicker& w = *p.window;
    // Taken before the overlay is first shown, so the first still does not contain the overlay
    // itself.
    if (!w.backdrop) w.backdrop = load_screen_backdrop(ctx, w.display_rect);
    PickOutcome outcome = pick_outcome::Pending{};
    frame.show(kWindowOverlayId, overlay_spec("Select window", w.display_rect),
               [&](ui::Ui& ui, ui::OsWindowFrame& window) {
                 // Until the window reports its position, the display's corner serves as the
                 // origin.
                 window_selection_overlay(ui, w, window.position.value_or(w.display_rect.min),
                                          window.close_requested, outcome);
               });
    if (auto* picked = std::get_if<pick_outcome::Window>(&outcome)) {
      free_texture(ctx, w.backdrop);
      // A failed activation is only logged; the pick goes on with the lookup above.
      if (!platform::activate_window(picked->window.id)) spdlog::warn("cannot bring the window to the front");
      // The request is moved out before the reset destroys the picker that `w` refers to.
      p.raised = RaisedWindow{picked->window, std::move(w.request), 0};
      p.window.reset();
      ctx.request_repaint_after(0.12);
    } else if (std::holds_alternative<pick_outcome::Cancelled>(outcome)) {
      free_texture(ctx, w.backdrop);
      p.window.reset();
    }
  }
  if (p.area) {
    AreaPicker& a = *p.area;
    if (!a.backdrop) a.backdrop = load_screen_backdrop(ctx, a.display_rect);
    PickOutcome outcome = pick_outcome::Pending{};
    frame.show(kAreaOverlayId, overlay_spec("Select area", a.display_rect),
               [&](ui::Ui& ui, ui::OsWindowFrame& window) {
                 area_selection_overlay(ui, a, window.position.value_or(a.display_rect.min),
                                        window.close_requested, outcome);
               });
    if (auto* picked = std::get_if<pick_outcome::Area>(&outcome)) {
      free_texture(ctx, a.backdrop);
      // `picked` points into the local outcome, but the request lives in the picker and has to
      // leave it before the reset.
      RecordingRequest request = std::move(a.request);
      const Rect r = picked->rect;
      // Corners become position and size: (200, 100) to (500, 400) gives 200, 100, 300, 300.
      request.region = RequestRegion{r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y};
      p.area.reset();
      return request;
    }
    if (std::holds_alternative<pick_outcome::Cancelled>(outcome)) {
      free_texture(ctx, a.backdrop);
      p.area.reset();
    }
  }
  // No request was completed in this frame: nothing is being picked, a pick is still open, or it
  // was cancelled.
  return std::nullopt;
}

}  // namespace cw::studio
