// The 56 built-in vector icons, built on every call from line segments,
// boxes, circles, polylines and (for the filled heart) a triangle mesh, in one
// colour. Coordinates scale with the box; stroke widths, corner radii and dot
// radii stay fixed in points.
#pragma once

#include <cstdint>

#include "cw/ui/color.hpp"
#include "cw/ui/geometry.hpp"
#include "cw/ui/painter.hpp"

namespace cw::ui {

enum class Icon : std::uint8_t {
  Display,
  Window,
  Area,
  Device,
  Crop,
  AspectRatio,
  Undo,
  Redo,
  ChevronDown,
  Close,
  Camera,
  Microphone,
  Pause,
  Play,
  ChapterFlag,
  Chapters,
  Restart,
  ZoomIn,
  ZoomOut,
  Sparkle,
  Blur,
  General,
  Cursor,
  CameraLayout,
  CameraStyle,
  Captions,
  Narration,
  Audio,
  Keyboard,
  Animations,
  DeviceFrame,
  Folder,
  Trash,
  Rename,
  Quality,
  Shortcuts,
  Waveform,
  Split,
  Export,
  Sidebar,
  Record,
  Stop,
  Agent,
  Send,
  Check,
  Plus,
  OpenExternal,
  QrCode,
  Search,
  Heart,
  HeartFilled,
  Text,
  TitleCard,
  Image,
  Transition,
  Copy,
};

// The icon of a number in the list above (screens name icons by number).
constexpr Icon icon_number(int n) {
  return static_cast<Icon>(n);
}
inline constexpr std::size_t kIconCount = 56;

// Draws `icon` centred in `rect` in `color` (premultiplied).
void paint_icon(const Painter& painter, const Rect& rect, Icon icon, Color color);

}  // namespace cw::ui
