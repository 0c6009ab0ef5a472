// The facade over the GUI toolkit (Dear ImGui): the only code of the program
// that calls it. It offers what the widgets need: exact rectangles with a
// sense, rows (left-to-right, right-to-left, centred, wrapping), responses,
// ids numbered per parent, per-id memory and animation values, repaint
// requests, the cursor, tooltips, text layouts, a painter, textures and the
// clipboard.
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
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/ui/painter.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/types.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace cw::ui {

class Ui;

// A borrowed callable: the widgets' child regions take one per call, so it
// never allocates (the callable must outlive the call, as a lambda argument does).
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  FunctionRef(F&& f)  // NOLINT: implicit, like std::function
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};
using AddFn = FunctionRef<void(Ui&)>;

using Id = std::uint64_t;
// Ids are 64-bit hashes of a parent id and a part.
Id hash_id(Id seed, std::string_view part);
Id hash_id(Id seed, std::uint64_t part);

enum class Sense : std::uint8_t { Hover, Click };
enum class CursorIcon : std::uint8_t { Default, PointingHand, Text };
// Strong is the bold face for titles and other strong text; its sizes are
// baked when a text first asks for them (the regular face stands in for
// that one frame).
enum class FontKind : std::uint8_t { Proportional, Monospace, Strong };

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
};
inline constexpr std::size_t kKeyCount = 16;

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
  std::u32string characters;
  float wheel = 0;
};

// What a frame asks of its runner.
struct FrameOutput {
  std::vector<std::string> copied;  // copy-to-clipboard commands, in order
  CursorIcon cursor = CursorIcon::Default;
  std::optional<double> repaint_after;  // seconds from now; 0 = at once
  std::vector<std::string> tooltips;
};

// Text laid out for drawing: rows with their widths.
struct Galley {
  struct Row {
    std::string text;
    std::size_t begin = 0;  // byte offset of the row in the laid-out text
    Vec2 offset;            // from the galley's top-left
    float width = 0;
  };
  std::vector<Row> rows;
  Vec2 size;
  float font_size = 14;
  FontKind font = FontKind::Proportional;
  bool elided = false;
};

enum class Wrap : std::uint8_t {
  None,          // one row per line of the text
  Words,         // rows break between words (inside a word only when it alone is too wide)
  OneRowElided,  // at most one row, broken anywhere, ending in "…" when cut
};

// Style values the facade installs into the toolkit: the visuals built from
// the palette and the program's metrics.
struct Style {
  bool dark = true;
  // visuals
  Color text;
  Color noninteractive_fill, noninteractive_fg;
  Color inactive_fill, inactive_fg;
  Color hovered_fill, hovered_fg;
  Color active_fill, active_fg;
  Color open_fill;
  float widget_rounding = 7;
  Color selection_fill;
  Stroke selection_stroke;
  Color faint_bg, extreme_bg, panel_fill;
  Color window_fill;
  Stroke window_stroke;
  float window_rounding = 14;
  float menu_rounding = 8;
  Color window_shadow;  // the toolkit draws no shadows; kept for the note and the tests
  Color popup_shadow;
  // metrics
  Vec2 item_spacing{8, 8};
  Vec2 button_padding{12, 6};
  Vec2 interact_size{36, 24};
  float menu_margin = 8;
  float slider_width = 200;
  float slider_rail_height = 3;
  float combo_width = 120;
  float scroll_bar_width = 6;
  float scroll_handle_min_length = 24;
  float scroll_inner_margin = 2;
  float scroll_outer_margin = 2;
  float scroll_floating_width = 4;
  float scroll_handle_opacity_dormant = 0.15f;
  float scroll_handle_opacity_active = 0.35f;
  float scroll_handle_opacity_interacting = 0.5f;
  float text_small = 11.5f;
  float text_body = 14;
  float text_mono = 13;
  float text_button = 14;
  float text_heading = 18;
};

// Sets the program's spacing, scroll-bar and text-size values on `style`.
void app_style_metrics(Style& style);

// Textures: premultiplied RGBA pixels, top row first.
struct TextureOptions {
  bool linear = true;
};
class TextureManager {
 public:
  virtual ~TextureManager() = default;
  virtual TextureId create(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba,
                           TextureOptions options) = 0;
  virtual void free(TextureId id) = 0;
};

// Reports the desktop's dark or light preference (none when unknown).
using SystemThemeSource = std::function<std::optional<Theme>()>;

struct FontFiles {
  std::string proportional;            // e.g. Hack-Regular.ttf
  std::string monospace;               // may equal proportional
  std::string strong;                  // bold face; empty: the proportional file
  std::vector<std::string> fallbacks;  // merged for characters the main fonts lack
  std::vector<int> fallback_faces;     // face index in its file of each fallback (0 when absent)
};
// Hack from the system's fonts, DejaVu Sans Bold for strong text, with
// DejaVu Sans and the Noto CJK fonts as fallbacks where installed.
FontFiles default_font_files();

class Context {
 public:
  explicit Context(FontFiles fonts = default_font_files());
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Font atlas changes are made between frames; the runner re-uploads the
  // font texture when this returns true (and then calls fonts_uploaded()).
  bool fonts_changed() const;
  void fonts_uploaded();
  // The font atlas pixels (RGBA 32), for the runner's upload.
  void font_atlas_pixels(unsigned char** pixels, int* width, int* height);

  // Replaces the font files; the atlas is rebuilt before the next frame when
  // it holds fallbacks already. With `lazy`, the files are asked for only when
  // a text first needs a fallback (the lookup may be slow).
  void set_fonts(FontFiles fonts);
  void set_fonts_lazily(std::function<FontFiles()> lazy);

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
    return input_.keys[i] && !prev_keys_[i];
  }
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
  void show_tooltip(std::string_view text);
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
  std::unique_ptr<Impl> impl_;
  FrameInput input_;
  std::array<bool, kKeyCount> prev_keys_{};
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
  std::unique_ptr<Ui> root_;
};

struct Response {
  Id id = 0;
  Rect rect;
  bool hovered = false;
  bool clicked = false;  // a primary click, or keyboard activation of the focused widget
  bool changed = false;
  bool has_focus = false;
  bool lost_focus = false;
  bool enabled = true;
};

enum class Direction : std::uint8_t { TopDown, LeftToRight, RightToLeft };
enum class Align : std::uint8_t { Min, Center };

struct Layout {
  Direction direction = Direction::TopDown;
  Align cross_align = Align::Min;
  bool wrap = false;
  float cross_size = 0;  // rows: the row's minimum height (items centred in it)
  static Layout top_down() { return {}; }
  static Layout left_to_right(Align a = Align::Center) { return {Direction::LeftToRight, a, false, 0}; }
  static Layout right_to_left(Align a = Align::Center) { return {Direction::RightToLeft, a, false, 0}; }
};

// A region of the screen with a layout that places items one after another.
class Ui {
 public:
  Ui(Context& ctx, Id id, Rect max_rect, Layout layout, bool enabled);

  [[nodiscard]] Context& ctx() const { return *ctx_; }
  [[nodiscard]] Id id() const { return id_; }
  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] bool is_enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled && enabled_; }
  [[nodiscard]] Painter painter() const;
  [[nodiscard]] const Style& style() const { return ctx_->style(); }
  [[nodiscard]] Rect clip_rect() const { return clip_; }
  void set_item_spacing_x(float s) { spacing_x_ = s; }

  // The id the next automatically numbered widget gets; next_auto_id() takes it.
  [[nodiscard]] Id peek_auto_id() const { return hash_id(id_, counter_); }
  Id next_auto_id() { return hash_id(id_, counter_++); }
  [[nodiscard]] Id make_id(std::string_view salt) const { return hash_id(id_, salt); }

  // Space left in the layout direction (and the region's other side).
  [[nodiscard]] Vec2 available_size() const;
  // The rectangle that an item of `size` would take next.
  [[nodiscard]] Rect next_rect(Vec2 size) const;
  void add_space(float amount);
  // Reserves exactly `size` at the next place and senses it under a new id.
  Response allocate_exact_size(Vec2 size, Sense sense);
  // Senses `rect` (anywhere) under `id` without moving the layout.
  // With `allow_overlap`, an item added later over this one takes the hover.
  Response interact(const Rect& rect, Id id, Sense sense, bool allow_overlap = false);
  // Marks `rect` as used without sensing it.
  void advance(const Rect& rect);
  // The rectangle used so far.
  [[nodiscard]] Rect min_rect() const { return used_; }

  // A child region of the whole remaining space with its own layout; the
  // space it used is taken from this Ui.
  // With a width, the child is that wide (and takes all of it).
  Rect scope(Layout layout, AddFn add, std::optional<float> width = std::nullopt);
  Rect horizontal(AddFn add);          // left-to-right, centred, 24 high
  Rect horizontal_wrapped(AddFn add);  // wrapping, one interactive row high
  // A child at an exact rectangle, taken from this Ui whole.
  void child(const Rect& rect, Layout layout, AddFn add);

  // Hover text for a response.
  void hover_text(const Response& r, std::string_view text);

  // A modal layer over the whole window, above everything else the frame
  // draws. While it is shown (called every frame it stays open), widgets
  // outside it get neither pointer nor keyboard input, from the frame after
  // it first shows. `add` draws its content (a backdrop, a card) on a Ui
  // covering the window. `name` tells modals apart; one that a frame does
  // not show is closed at the frame's end.
  void modal(std::string_view name, AddFn add);
  // Whether a modal shown by the previous frame keeps input from this Ui.
  [[nodiscard]] bool input_blocked() const;
  // A key that went down this frame, unless a modal keeps it from this Ui.
  [[nodiscard]] bool key_pressed(Key k) const { return !input_blocked() && ctx_->key_pressed(k); }

  // Toolkit widgets the shared widgets build on.
  struct ButtonLook {
    std::string_view text;
    float text_size = 14;
    Color text_color;
    Color fill;
    Stroke outline;
    Vec2 min_size;
    float rounding = 4;
    bool frame = true;  // fill and outline drawn in every state
    bool fade_when_disabled = true;
    bool allow_overlap = false;
  };
  Response button(const ButtonLook& look);
  // A label: wrapping at the available width unless `wrap` is None.
  Response label(std::string_view text, float size, Color color, Wrap wrap = Wrap::Words,
                 FontKind font = FontKind::Proportional);
  struct TextEditLook {
    std::string_view hint;
    Color hint_color;
    Color text_color;
    float text_size = 14;
    bool read_only = false;
  };
  // Single-line text edit of `text` filling `rect`, under `id`.
  Response text_edit_line(Id id, const Rect& rect, std::string& text, const TextEditLook& look);
  // Multi-line edit that wraps within `width`; lays out its own rows (the
  // string gets no breaks it did not have). Height: max(rows, lines) rows.
  Response text_edit_multiline(Id id, Vec2 pos, float width, unsigned rows, std::string& text,
                               const TextEditLook& look);
  // Height of one row of text_edit_multiline at `size`.
  [[nodiscard]] float text_row_height(float size) const;
  struct SliderRange {
    double min = 0;
    double max = 1;
    std::string_view suffix;
    float width = 200;
  };
  Response slider(double& value, const SliderRange& range);

  [[nodiscard]] Vec2 cursor() const { return cursor_; }

 private:
  void take(const Rect& r);
  Rect place(Vec2 size) const;

  Context* ctx_;
  Id id_;
  Rect max_;
  Rect clip_;
  Layout layout_;
  bool enabled_;
  std::uint64_t counter_ = 0;
  bool in_modal_ = false;
  Vec2 cursor_;           // next item's corner (top-left; top-right for right-to-left)
  float row_extent_ = 0;  // rows: the current line's height
  std::size_t row_items_ = 0;
  Rect used_;
  bool any_ = false;
  float spacing_x_;
  float spacing_y_;
};

}  // namespace cw::ui
