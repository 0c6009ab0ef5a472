// The facade's context over the GUI toolkit (Dear ImGui): frames and their
// input and output, ids, per-id memory and animation values, repaint
// requests, the cursor, tooltips, fonts and text layout, the style, textures
// and the clipboard. Widgets draw on a Ui (layout.hpp) that a frame's root
// gives them.
//
// Threads: a Context and every Ui made from it belong to the UI thread. The
// palette (palette.hpp) is the only state other threads read.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/ui/geometry.hpp"
#include "cw/ui/style.hpp"
#include "cw/ui/text.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace cw::ui {

class Ui;
struct ShapeLog;

using Id = std::uint64_t;
// Ids are 64-bit hashes of a parent id and a part.
Id hash_id(Id seed, std::string_view part);
Id hash_id(Id seed, std::uint64_t part);

enum class Sense : std::uint8_t { Hover, Click };
enum class CursorIcon : std::uint8_t {
  Default,
  PointingHand,
  Text,
  Grab,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,  // top-left to bottom-right
  ResizeNeSw,  // top-right to bottom-left
  Move,        // all four directions: an item moved freely
};

// Keys the widgets react to.
enum class Key : std::uint8_t {
  Tab,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Delete,
  Backspace,
  Enter,
  Escape,
  Space,
  A,
  C,
  V,
  X,
  Y,
  Z,
  // The editor's shortcuts.
  B,
  E,
  I,
  L,
  M,
  R,
  S,
  T,
  Backslash,
  LeftBracket,
  RightBracket,
  Equal,
  Minus,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
};
inline constexpr std::size_t kKeyCount = 41;

// The input state of one frame: the runner (or the harness) applies at most
// one change per button and key per frame, since the toolkit has no queue.
struct FrameInput {
  Vec2 screen_size{800, 600};
  float pixels_per_point = 1;
  double time = 0;  // seconds, monotonic
  std::optional<Vec2> pointer;
  std::array<bool, 3> buttons{};  // primary, secondary, middle
  std::array<bool, kKeyCount> keys{};
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::u32string characters;
  float wheel = 0;    // vertical notches, positive away from the user
  float wheel_x = 0;  // horizontal notches
  // The opaque colour the runner clears the window to before it draws this
  // frame's lists: what the root shows where nothing is drawn (Ui::ground).
  // Unset headless and for windows cleared to transparent.
  std::optional<Color> cleared;
  // For a press of a button in this frame: the seconds since its previous
  // press by the events' own clock, when the runner knows it. The toolkit
  // then tells a double-click by it rather than by the frames' times (a
  // long frame delays the frames of the presses made meanwhile).
  std::array<std::optional<double>, 3> press_gap{};
};

// What a frame asks of its runner.
struct FrameOutput {
  std::vector<std::string> copied;  // copy-to-clipboard commands, in order
  CursorIcon cursor = CursorIcon::Default;
  std::optional<double> repaint_after;  // seconds from now; 0 = at once
  std::vector<std::string> tooltips;
  // Parts of the frame were left to FrameInput::cleared (a panel did not
  // paint its fill over it): the runner clears to that colour, even when
  // its own colour changed during the frame.
  bool relies_on_cleared = false;
};

// An area of the font texture, texels.
struct FontTextureArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Textures: premultiplied RGBA pixels, top row first.
using TextureId = std::uint64_t;
struct TextureOptions {
  bool linear = true;
};
class TextureManager {
 public:
  virtual ~TextureManager() = default;
  virtual TextureId create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba,
                           TextureOptions options) = 0;
  virtual void free(TextureId id) = 0;
  // Replaces the pixels (and size) of a texture in place; false when this
  // manager cannot, and the caller then makes a new one.
  virtual bool update(TextureId /*id*/, int /*width*/, int /*height*/,
                      std::span<const std::uint8_t> /*rgba*/) {
    return false;
  }
};

// Reports the desktop's dark or light preference (none when unknown).
using SystemThemeSource = std::function<std::optional<Theme>()>;

class Context {
 public:
  // The fonts are found and baked when the first frame (or text) needs
  // them; a context made without files takes default_font_files().
  Context();
  explicit Context(FontFiles fonts);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Font atlas changes are made between frames; the runner re-uploads the
  // font texture when this returns true (and then calls fonts_uploaded()).
  bool fonts_changed() const;
  void fonts_uploaded();
  // Between full uploads, the atlas areas drawn on since the last upload
  // (text rows baked during a frame among them): the runner uploads them
  // after end_frame, before it draws the frame, and then calls
  // font_areas_uploaded().
  [[nodiscard]] const std::vector<FontTextureArea>& font_texture_changes() const;
  void font_areas_uploaded();
  // The font atlas pixels (RGBA 32), for the runner's upload.
  void font_atlas_pixels(unsigned char** pixels, int* width, int* height);

  // Replaces the font files; the atlas is rebuilt before the next frame.
  // With `lazy`, the files are asked for only when a text first needs a
  // fallback (the lookup may be slow).
  void set_fonts(FontFiles fonts);
  void set_fonts_lazily(std::function<FontFiles()> lazy);
  // Bakes the atlas now, with `faces` besides the body size, and its pixels
  // for the upload (any thread, while no other uses the toolkit).
  void bake_fonts(std::span<const TextFace> faces);
  // Takes `other`'s font files and lazy ones (an extra window draws in the
  // main window's faces).
  void set_fonts_of(const Context& other);

  // The toolkit's memory of its windows (places, sizes, panel widths) as
  // text for the caller to keep, and the text given back (before the
  // windows it describes first show). The facade itself saves nothing.
  [[nodiscard]] std::string window_memory();
  void load_window_memory(std::string_view text);

  // Makes this context the toolkit's current one (runner back-ends need it).
  void make_current();
  // Rebuilds the font atlas when characters were noted; begin_frame calls it too.
  void update_fonts();

  // One frame: begin_frame, the caller's drawing through the root Ui, end_frame.
  void begin_frame(const FrameInput& input);
  Ui& root();
  FrameOutput end_frame();
  // The toolkit's draw data of the last frame (ImDrawData*).
  void* draw_data();
  // Runs one whole frame with `draw` on the root Ui.
  FrameOutput run_frame(const FrameInput& input, const std::function<void(Ui&)>& draw);

  // --- services for widgets ---
  [[nodiscard]] double input_time() const { return input_.time; }
  // This frame's input as given, and whether a key or button went down in it.
  [[nodiscard]] const FrameInput& input() const { return input_; }
  [[nodiscard]] bool key_pressed(Key k) const {
    const auto i = static_cast<std::size_t>(k);
    return input_.keys[i] && !prev_keys_[i] && !taken_keys_[i];
  }
  // Takes this frame's press of `k` out: widgets drawn later (the
  // toolkit's own among them) do not see it, nor the key while it is held.
  void take_key_press(Key k);
  // True while a text edit has the keyboard (as the last frame left it).
  [[nodiscard]] bool wants_keyboard() const;
  [[nodiscard]] bool button_pressed(int button) const {
    const auto i = static_cast<std::size_t>(button);
    return input_.buttons[i] && !prev_buttons_[i];
  }
  [[nodiscard]] float pixels_per_point() const { return input_.pixels_per_point; }
  [[nodiscard]] std::uint64_t frame_number() const { return frame_; }
  void set_cursor(CursorIcon icon) { output_.cursor = icon; }
  void request_repaint_after(double seconds);
  void request_repaint() { request_repaint_after(0); }
  void copy_text(std::string text) { output_.copied.push_back(std::move(text)); }
  // A drawing left an area to the colour the window was cleared to.
  void rely_on_cleared() { output_.relies_on_cleared = true; }
  // The window's clipboard for pastes: the runner gives its source (the
  // harness its own); copies go out through FrameOutput::copied. The
  // toolkit's own text edits use both as well.
  using ClipboardSource = std::function<std::string()>;
  void set_clipboard_source(ClipboardSource source) { clipboard_source_ = std::move(source); }
  [[nodiscard]] std::string clipboard_text() const {
    return clipboard_source_ ? clipboard_source_() : std::string();
  }
  // A hover text at the pointer; given its control's rectangle, beside the
  // control and inside the window instead.
  void show_tooltip(std::string_view text, std::optional<Rect> anchor = std::nullopt);
  // True when `id` held the keyboard focus as the previous frame left it.
  [[nodiscard]] bool had_focus(Id id) const;
  // The toolkit's animation of a boolean: moves linearly towards `target`
  // over the standard animation time (1/12 s), from the first call at the value.
  float animate_bool(Id id, bool target);
  static constexpr double kAnimationTime = 1.0 / 12.0;

  // Per-context memory, not saved: values under whole keys (never a hash).
  template <class T>
  T* memory_get(std::string_view key) {
    auto it = memory_.find(key);
    return it == memory_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  T& memory_put(std::string_view key, T value) {
    auto it = memory_.find(key);
    if (it == memory_.end()) it = memory_.emplace(std::string(key), std::any()).first;
    it->second = std::move(value);
    return *std::any_cast<T>(&it->second);
  }
  void memory_erase(std::string_view key) {
    auto it = memory_.find(key);
    if (it != memory_.end()) memory_.erase(it);
  }

  // Text layout in the held fonts. A character that no font holds is noted
  // and added to the atlas before the next frame.
  Galley layout(std::string_view text, float size, FontKind font = FontKind::Proportional,
                float wrap_width = std::numeric_limits<float>::infinity(), Wrap wrap = Wrap::None);
  // The width of `text` on one line, without making a layout.
  float text_width(std::string_view text, float size, FontKind font = FontKind::Proportional);

  void set_texture_manager(TextureManager* manager) { textures_ = manager; }
  [[nodiscard]] TextureManager* textures() const { return textures_; }
  // Called by the runner to blend premultiplied images (a draw-list callback
  // that sets ONE, ONE_MINUS_SRC_ALPHA); null draws them with the default blend.
  using DrawCallback = void (*)(const ImDrawList* parent_list, const ImDrawCmd* cmd);
  void set_premultiplied_blend(DrawCallback cb) { premultiplied_blend_ = cb; }
  [[nodiscard]] DrawCallback premultiplied_blend() const { return premultiplied_blend_; }

  // Theme.
  void set_theme_preference(ThemePreference p) { preference_ = p; }
  [[nodiscard]] ThemePreference theme_preference() const { return preference_; }
  void set_system_theme_source(SystemThemeSource source) { system_theme_ = std::move(source); }
  // The preference when fixed, else the system's theme, else dark.
  [[nodiscard]] Theme effective_theme() const;
  // Installs the style into the toolkit (apply_palette calls it).
  void install_style(const Style& style);
  [[nodiscard]] const Style& style() const { return style_; }
  // Puts `s` in place of the style without installing it into the toolkit,
  // giving the one it replaced (scoped styles put that back).
  Style exchange_style(Style s) {
    std::swap(s, style_);
    return s;
  }
  // Raised on each install_style; lets tests see that a style was rebuilt.
  [[nodiscard]] std::uint64_t style_revision() const { return style_revision_; }

  // Shape log: when set, every painted shape is also recorded (harness).
  void set_shape_log(ShapeLog* log) { shape_log_ = log; }
  [[nodiscard]] ShapeLog* shape_log() const { return shape_log_; }

  // Opens a link in the browser (the shell's http/https opener by default;
  // tests put a recorder here).
  using LinkOpener = std::function<void(std::string_view url)>;
  void set_link_opener(LinkOpener opener) { link_opener_ = std::move(opener); }
  void open_link(std::string_view url) {
    if (link_opener_) link_opener_(url);
  }

  // Work run at the end of every frame (caches that free what went undrawn).
  void add_frame_end_hook(std::function<void()> hook) { frame_end_hooks_.push_back(std::move(hook)); }

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class Ui;
  void init();
  std::unique_ptr<Impl> impl_;
  FrameInput input_;
  std::array<bool, kKeyCount> prev_keys_{};
  std::array<bool, kKeyCount> taken_keys_{};
  std::array<bool, kKeyCount> swallowed_keys_{};  // taken and still held
  std::array<bool, 3> prev_buttons_{};
  FrameOutput output_;
  std::uint64_t frame_ = 0;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::any, KeyHash, std::equal_to<>> memory_;
  TextureManager* textures_ = nullptr;
  DrawCallback premultiplied_blend_ = nullptr;
  ThemePreference preference_ = ThemePreference::Dark;
  SystemThemeSource system_theme_;
  Style style_;
  std::uint64_t style_revision_ = 0;
  ShapeLog* shape_log_ = nullptr;
  std::vector<std::function<void()>> frame_end_hooks_;
  LinkOpener link_opener_;
  ClipboardSource clipboard_source_;
  // The root Ui of the frame under way; deleted where Ui is complete.
  struct RootDeleter {
    void operator()(Ui* ui) const;
  };
  std::unique_ptr<Ui, RootDeleter> root_;
};

}  // namespace cw::ui
