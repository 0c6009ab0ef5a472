// A headless GUI context for tests: fed with pointer, keys, characters and
// time, it runs frames of the real toolkit without a window and returns what
// each frame produced: the painted shapes (texts with their sizes and
// colours among them), the toolkit's draw lists, tooltips, the cursor,
// clipboard commands, repaint requests, links opened and textures made.
// Texts are set in Hack.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// One triangle as the renderer gets it: its clip, its texture, its corners.
struct Triangle {
  Rect clip;
  std::uintptr_t texture = 0;
  DrawVertex v[3];
  bool operator==(const Triangle& o) const;
};

struct FrameRecord {
  FrameOutput output;
  std::vector<Shape> shapes;
  std::vector<DrawListRecord> draw_lists;

  // Painted texts (labels, buttons, text edits, slider values).
  [[nodiscard]] std::vector<const Shape*> texts() const;
  [[nodiscard]] const Shape* text(std::string_view s) const;
  [[nodiscard]] std::vector<const Shape*> of_kind(ShapeKind k) const;
  // Every draw list's triangles in order: what the renderer is given.
  [[nodiscard]] std::vector<Triangle> triangles() const;
};

// Modifiers held around a key (Harness::tap).
struct Mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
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

  // Whether the body face of the context's atlas holds `c`'s own glyph, so
  // that a text draws it rather than the replacement ("?").
  [[nodiscard]] bool has_glyph(char32_t c);

  // One frame with the input as it stands; typed characters are used up.
  // Runs nested when another context's frame is under way. The clock stays
  // where it is: this is the fast path for tests that set every frame's
  // input themselves (and say why).
  FrameRecord frame(const std::function<void(Ui&)>& draw);

  // The helpers below give input as a person does, each of their frames a
  // frame's time (kFrameSeconds) after the one before.
  static constexpr double kFrameSeconds = 1.0 / 60;
  // Separate clicks are never closer than this (the toolkit reads two
  // presses within its double-click time as a double-click).
  static constexpr double kClickPauseSeconds = 0.35;
  // The gap between the two clicks of double_click.
  static constexpr double kDoubleClickGapSeconds = 0.12;

  // The pointer moves onto `at` and rests there a frame, then the press and
  // the release come in frames of their own. A click at the place of a
  // press less than kClickPauseSeconds before waits until then, so that
  // two clicks are two single clicks. Returns the release frame, where
  // clicks show.
  FrameRecord click(Vec2 at, const std::function<void(Ui&)>& draw, int button = 0);
  // Two primary clicks at `at`, kDoubleClickGapSeconds apart. Returns the
  // second press's frame, where the toolkit reports the double-click; the
  // release follows in the next frame.
  FrameRecord double_click(Vec2 at, const std::function<void(Ui&)>& draw);
  // A primary drag as frames: pointer to `from` (resting a frame), press,
  // `steps` moves that end at `to`, release. Returns the release frame.
  FrameRecord drag(Vec2 from, Vec2 to, int steps, const std::function<void(Ui&)>& draw);
  // A key pressed for one frame and released in the next, with `mods` held
  // from a frame before the press to a frame after the release. Returns the
  // press frame.
  FrameRecord tap(Key k, const std::function<void(Ui&)>& draw, Mods mods = {});

 private:
  std::unique_ptr<Context> ctx_;
  RecordingTextures textures_;
  ShapeLog log_;
  FrameInput input_;
  std::vector<std::string> links_;
  std::string clipboard_;
  // The last press of each button through the helpers: where and when.
  struct Press {
    Vec2 at;
    double time = 0;
  };
  std::array<std::optional<Press>, 3> last_press_{};

  // A frame a frame's time after the last one.
  FrameRecord next_frame(const std::function<void(Ui&)>& draw);
  // Press and release of `button` at the pointer, each in its own frame;
  // the press frame and the release frame.
  std::pair<FrameRecord, FrameRecord> press_release(const std::function<void(Ui&)>& draw, int button);
  void set_mods(Mods m);
};

}  // namespace cw::ui::testing
