// A headless GUI context for tests: fed with pointer, keys, characters and
// time, it runs frames of the real toolkit without a window and returns what
// each frame produced: the painted shapes (texts with their sizes and
// colours among them), the toolkit's draw lists, tooltips, the cursor,
// clipboard commands, repaint requests, links opened and textures made.
// Texts are set in Hack.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/ui/painter.hpp"
#include "cw/ui/ui.hpp"

namespace cw::ui::testing {

struct TextureRecord {
  TextureId id = 0;
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool freed = false;
  int updates = 0;  // in-place replacements of the pixels
};

class RecordingTextures : public TextureManager {
 public:
  TextureId create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba,
                   TextureOptions options) override;
  void free(TextureId id) override;
  bool update(TextureId id, int width, int height, std::span<const std::uint8_t> rgba) override;
  [[nodiscard]] const std::vector<TextureRecord>& all() const { return records_; }
  [[nodiscard]] std::size_t live() const;

 private:
  std::vector<TextureRecord> records_;
};

struct DrawVertex {
  Vec2 pos;
  Vec2 uv;
  std::uint32_t color = 0;  // the toolkit's straight colour, 0xAABBGGRR
};
struct DrawCommand {
  std::uint32_t element_count = 0;
  std::uintptr_t texture = 0;
  bool callback = false;
  Rect clip;  // where the command's triangles are cut off
};
struct DrawListRecord {
  std::vector<DrawVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<DrawCommand> commands;
};

struct FrameRecord {
  FrameOutput output;
  std::vector<Shape> shapes;
  std::vector<DrawListRecord> draw_lists;

  // Painted texts (labels, buttons, text edits, slider values).
  [[nodiscard]] std::vector<const Shape*> texts() const;
  [[nodiscard]] const Shape* text(std::string_view s) const;
  [[nodiscard]] std::vector<const Shape*> of_kind(ShapeKind k) const;
};

class Harness {
 public:
  // `reset_palette`: a fresh palette (a second harness for an extra window keeps the first's).
  explicit Harness(Vec2 screen = {800, 600}, bool reset_palette = true);
  ~Harness();

  Context& ctx() { return *ctx_; }
  RecordingTextures& textures() { return textures_; }
  [[nodiscard]] const std::vector<std::string>& opened_links() const { return links_; }

  void move_to(Vec2 p) { input_.pointer = p; }
  void leave() { input_.pointer.reset(); }
  void press(int button = 0) { input_.buttons[static_cast<std::size_t>(button)] = true; }
  void release(int button = 0) { input_.buttons[static_cast<std::size_t>(button)] = false; }
  void key(Key k, bool down) { input_.keys[static_cast<std::size_t>(k)] = down; }
  void set_ctrl(bool down) { input_.ctrl = down; }
  void set_shift(bool down) { input_.shift = down; }
  void set_alt(bool down) { input_.alt = down; }
  // Wheel notches (x, y) for the next frame only.
  void scroll(Vec2 notches) {
    input_.wheel_x = notches.x;
    input_.wheel = notches.y;
  }
  // The clipboard a window would hold: each frame's last copy lands here,
  // and pastes read it.
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }
  [[nodiscard]] const std::string& clipboard() const { return clipboard_; }
  void type(std::u32string_view chars) { input_.characters.append(chars); }
  void advance(double seconds) { input_.time += seconds; }
  [[nodiscard]] double time() const { return input_.time; }
  void set_pixels_per_point(float ppp) { input_.pixels_per_point = ppp; }
  // The colour a window runner would clear to before the frame (FrameInput::cleared).
  void set_cleared(std::optional<Color> color) { input_.cleared = color; }

  // One frame with the input as it stands; typed characters are used up.
  // Runs nested when another context's frame is under way.
  FrameRecord frame(const std::function<void(Ui&)>& draw);
  // Pointer to `at` (one frame), press (one frame), release (one frame):
  // the toolkit has no input queue. Returns the release frame, where clicks show.
  FrameRecord click(Vec2 at, const std::function<void(Ui&)>& draw, int button = 0);
  // A primary drag as frames: pointer to `from`, press, `steps` moves that
  // end at `to`, release. Returns the release frame.
  FrameRecord drag(Vec2 from, Vec2 to, int steps, const std::function<void(Ui&)>& draw);
  // A key pressed for one frame and released in the next; returns the press frame.
  FrameRecord tap(Key k, const std::function<void(Ui&)>& draw);

 private:
  std::unique_ptr<Context> ctx_;
  RecordingTextures textures_;
  ShapeLog log_;
  FrameInput input_;
  std::vector<std::string> links_;
  std::string clipboard_;
};

}  // namespace cw::ui::testing
