// Panels: the window cut into a top bar, a bottom panel, a side panel that
// slides in and out, and the central area that the rest is. A panel's size
// is kept under its id in the window memory (Context::window_memory), so a
// panel the user resized keeps its size across runs.
//
// Threads: the UI thread, as its Context.
#pragma once

#include <limits>
#include <optional>
#include <string_view>

#include "cw/ui/color.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {

struct PanelLook {
  Color fill;
  // Inner margins: left, right, top, bottom.
  float left = 0, right = 0, top = 0, bottom = 0;
};

struct PanelSize {
  float preferred = 100;  // the size before the user resized it
  float min = 0;
  float max = std::numeric_limits<float>::infinity();
  bool resizable = false;
};

// The width of the grip on a resizable panel's inner edge.
inline constexpr float panel_grip = 6;

// The panels of one frame over `ui`'s remaining region, cut in the order
// they are asked for. Each content callable runs once, inside its panel's
// inner rectangle; each call returns the panel's outer rectangle.
class Panels {
 public:
  explicit Panels(Ui& ui);

  Rect top(std::string_view id, PanelSize size, const PanelLook& look, AddFn add);
  Rect bottom(std::string_view id, PanelSize size, const PanelLook& look, AddFn add);
  // A right-hand panel drawn at `openness` (0 … 1) of its width; nothing at 0.
  Rect right(std::string_view id, PanelSize size, const PanelLook& look, float openness, AddFn add);
  // What is left; no size of its own.
  Rect central(const PanelLook& look, AddFn add);

  [[nodiscard]] Rect remaining() const { return rest_; }

 private:
  enum class Side : std::uint8_t { Top, Bottom, Right };
  Rect side(Side s, std::string_view id, PanelSize size, const PanelLook& look, float openness, AddFn add);

  Ui* ui_;
  Rect rest_;
};

// The size a panel of `id` has now (the kept one, else none).
std::optional<float> panel_size(Context& ctx, std::string_view id);
void set_panel_size(Context& ctx, std::string_view id, float size);

// A boolean's slide: the toolkit's animation of `open` eased as 1 − (1 − t)³.
float eased_openness(Context& ctx, Id id, bool open);

}  // namespace cw::ui
