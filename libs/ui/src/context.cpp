// The context: ids, the toolkit's context and its window memory, repaint
// requests, per-id animations, tooltips, focus, and the theme and style
// installed into the toolkit.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "context_impl.hpp"
#include "cw/platform/shell.hpp"
#include "cw/ui/painter.hpp"
#include "panel_memory.hpp"
#include "place_memory.hpp"

namespace cw::ui {

// ---------------------------------------------------------------- ids

Id hash_id(Id seed, std::string_view part) {
  // FNV-1a over the bytes, seeded with the parent.
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x100000001b3ull);
  for (unsigned char c : part) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

Id hash_id(Id seed, std::uint64_t part) {
  // splitmix64 of the pair.
  std::uint64_t z = seed ^ (part + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

void install_key_map(ImGuiIO& io) {
  const std::pair<ImGuiKey, Key> keys[] = {
      {ImGuiKey_Tab, Key::Tab},
      {ImGuiKey_LeftArrow, Key::Left},
      {ImGuiKey_RightArrow, Key::Right},
      {ImGuiKey_UpArrow, Key::Up},
      {ImGuiKey_DownArrow, Key::Down},
      {ImGuiKey_Home, Key::Home},
      {ImGuiKey_End, Key::End},
      {ImGuiKey_Delete, Key::Delete},
      {ImGuiKey_Backspace, Key::Backspace},
      {ImGuiKey_Enter, Key::Enter},
      {ImGuiKey_Escape, Key::Escape},
      {ImGuiKey_Space, Key::Space},
      {ImGuiKey_A, Key::A},
      {ImGuiKey_C, Key::C},
      {ImGuiKey_V, Key::V},
      {ImGuiKey_X, Key::X},
      {ImGuiKey_Y, Key::Y},
      {ImGuiKey_Z, Key::Z},
  };
  for (auto [imkey, key] : keys) io.KeyMap[imkey] = static_cast<int>(key);
}

Context::Context() : impl_(std::make_unique<Impl>()) {
  impl_->default_files = true;
  init();
}

Context::Context(FontFiles fonts) : impl_(std::make_unique<Impl>()) {
  impl_->files = std::move(fonts);
  init();
}

void Context::init() {
  IMGUI_CHECKVERSION();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  impl_->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(impl_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps the window memory (window_memory)
  io.LogFilename = nullptr;
  // No keyboard navigation: the program has none of its own, and the
  // toolkit's would move a hidden focus with the arrows and press the
  // focused control on Space, beside the shortcuts that take those keys.
  io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  install_key_map(io);
  // Baked by the first frame, after the program has set its own files.
  impl_->pending = true;
  // Links open with the desktop's handler, http and https only.
  link_opener_ = [opener = std::make_shared<platform::LinkOpener>()](std::string_view url) {
    if (auto r = opener->open(url); !r) spdlog::warn("{}", r.error().to_string());
  };
  Style s;
  app_style_metrics(s);
  install_style(s);
  style_revision_ = 0;
  install_panel_memory(*this);
  install_place_memory(*this);
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  ImGui::DestroyContext(impl_->imgui);
}

std::string Context::window_memory() {
  ImGui::SetCurrentContext(impl_->imgui);
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  return std::string(text, size);
}

void Context::load_window_memory(std::string_view text) {
  ImGui::SetCurrentContext(impl_->imgui);
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

void Context::make_current() {
  ImGui::SetCurrentContext(impl_->imgui);
}

void Context::request_repaint_after(double seconds) {
  seconds = std::max(0.0, seconds);
  if (!output_.repaint_after || seconds < *output_.repaint_after) output_.repaint_after = seconds;
}

namespace {

float overlap_area(const Rect& a, const Rect& b) {
  const float w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
  const float h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// What a hover text may cover: the clickable rectangles and the texts
// painted, this frame's so far and the last frame's.
struct TipObstacles {
  const std::vector<Rect>& controls_before;
  const std::vector<Rect>& controls;
  const std::vector<Rect>& texts_before;
  const std::vector<Rect>& texts;
};

// How much a tip at `tip` would hide: the controls it covers a tenth of or
// more, and the texts it covers at all. Those under the anchor (the
// control itself, its label, an area holding it) do not count.
int hidden_by(const Rect& tip, const Rect& anchor, const TipObstacles& around) {
  int hidden = 0;
  for (const std::vector<Rect>* list : {&around.controls_before, &around.controls})
    for (const Rect& c : *list)
      if (overlap_area(c, anchor) == 0 && overlap_area(c, tip) >= 0.1f * c.width() * c.height()) ++hidden;
  for (const std::vector<Rect>* list : {&around.texts_before, &around.texts})
    for (const Rect& t : *list)
      if (overlap_area(t, anchor) == 0 && overlap_area(t, tip) > 0) ++hidden;
  return hidden;
}

// The place of a hover text of `size` for the control at `anchor`: below
// it, else above, right or left of it, the first of these inside the
// window that hides nothing; then below or above with the tip's edge at
// the control's left or right edge rather than at the pointer's x; else
// the one that hides the fewest; below when none fits. Beside ones are
// centred on the control's height.
Vec2 tooltip_place(Vec2 size, const Rect& anchor, std::optional<Vec2> pointer, Vec2 screen,
                   const TipObstacles& around) {
  constexpr float kGap = 4;
  const auto clamp_x = [&](float x) { return std::clamp(x, kGap, std::max(kGap, screen.x - size.x - kGap)); };
  const float x = clamp_x(pointer ? pointer->x : anchor.min.x);
  const float side_y = std::clamp(anchor.center().y - size.y / 2, 0.0f, std::max(0.0f, screen.y - size.y));
  const float below = anchor.max.y + kGap;
  const float above = anchor.min.y - kGap - size.y;
  const float left_edge = clamp_x(anchor.min.x);
  const float right_edge = clamp_x(anchor.max.x - size.x);
  const std::array<Vec2, 8> places{Vec2{x, below},
                                   Vec2{x, above},
                                   Vec2{anchor.max.x + kGap, side_y},
                                   Vec2{anchor.min.x - kGap - size.x, side_y},
                                   Vec2{left_edge, below},
                                   Vec2{right_edge, below},
                                   Vec2{left_edge, above},
                                   Vec2{right_edge, above}};
  std::optional<Vec2> best;
  int best_hidden = 0;
  for (const Vec2 at : places) {
    const Rect tip = Rect::from_min_size(at, size);
    if (tip.min.x < 0 || tip.min.y < 0 || tip.max.x > screen.x || tip.max.y > screen.y) continue;
    const int hidden = hidden_by(tip, anchor, around);
    if (hidden == 0) return at;
    if (!best || hidden < best_hidden) {
      best = at;
      best_hidden = hidden;
    }
  }
  if (best) return *best;
  // Nowhere whole: below, or above when below leaves the window.
  const float y = below + size.y <= screen.y - kGap || above < kGap ? below : above;
  return {x, std::clamp(y, 0.0f, std::max(0.0f, screen.y - size.y))};
}

}  // namespace

void Context::show_tooltip(std::string_view text, std::optional<Rect> anchor) {
  output_.tooltips.emplace_back(text);
  // Laid out and painted as every other text, so that its characters join
  // the atlas as theirs do.
  constexpr float kSize = 14;
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const Galley galley = layout(text, kSize, FontKind::Proportional, kSize * 30 - pad.x, Wrap::Words);
  if (anchor) {
    // Beside its control rather than at the pointer. A tip at the pointer
    // covers the controls right of its own.
    const Vec2 size{galley.size.x + 2 * pad.x + 2, galley.size.y + 2 * pad.y + 2};
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pointer = io.MousePos;
    const std::optional<Vec2> at_pointer =
        ImGui::IsMousePosValid(&pointer) ? std::optional(Vec2{pointer.x, pointer.y}) : std::nullopt;
    const Vec2 at =
        tooltip_place(size, *anchor, at_pointer, {io.DisplaySize.x, io.DisplaySize.y},
                      {impl_->controls_before, impl_->controls, impl_->texts_before, impl_->texts});
    ImGui::SetNextWindowPos({at.x, at.y});
  }
  ImGui::BeginTooltip();
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  ImGui::Dummy(im(galley.size));
  const ImVec4 ink = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const auto channel = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  const std::size_t texts = impl_->texts.size();
  Painter(this, ImGui::GetWindowDrawList(), nullptr)
      .text({corner.x, corner.y}, galley,
            Color{channel(ink.x), channel(ink.y), channel(ink.z), channel(ink.w)});
  impl_->texts.resize(texts);  // the tip's own text is no obstacle to a tip
  ImGui::EndTooltip();
}

bool Context::had_focus(Id id) const {
  ImGuiID f = impl_->focus_at_start;
  if (f == 0) return false;
  if (f == imgui_id(id)) return true;
  // Text edits of the toolkit take the id of their label under ours.
  ImGui::PushOverrideID(imgui_id(id));
  bool edit = ImGui::GetID("##t") == f;
  ImGui::PopID();
  return edit;
}

float Context::animate_bool(Id id, bool target) {
  float goal = target ? 1.0f : 0.0f;
  auto [it, fresh] = impl_->anims.try_emplace(id, Anim{goal, input_.time});
  Anim& a = it->second;
  if (!fresh && a.value != goal) {
    auto step = static_cast<float>((input_.time - a.last_time) / kAnimationTime);
    a.value = goal > a.value ? std::min(goal, a.value + step) : std::max(goal, a.value - step);
    if (a.value != goal) request_repaint();
  }
  a.last_time = input_.time;
  return a.value;
}

Theme Context::effective_theme() const {
  switch (preference_) {
    case ThemePreference::Dark:
      return Theme::Dark;
    case ThemePreference::Light:
      return Theme::Light;
    case ThemePreference::FollowSystem:
      break;
  }
  if (system_theme_) {
    if (auto t = system_theme_()) return *t;
  }
  return Theme::Dark;
}

void Context::install_style(const Style& s) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->imgui);
  ImGuiStyle st;
  if (s.dark)
    ImGui::StyleColorsDark(&st);
  else
    ImGui::StyleColorsLight(&st);
  if (s.text.a != 0) {
    ImVec4* c = st.Colors;
    c[ImGuiCol_Text] = im_color4(s.text);
    c[ImGuiCol_TextDisabled] = im_color4(s.noninteractive_fg);
    c[ImGuiCol_WindowBg] = im_color4(s.panel_fill);
    c[ImGuiCol_ChildBg] = im_color4(kTransparent);
    c[ImGuiCol_PopupBg] = im_color4(s.window_fill);
    c[ImGuiCol_Border] = im_color4(s.window_stroke.color);
    c[ImGuiCol_BorderShadow] = im_color4(kTransparent);
    c[ImGuiCol_FrameBg] = im_color4(s.inactive_fill);
    c[ImGuiCol_FrameBgHovered] = im_color4(s.hovered_fill);
    c[ImGuiCol_FrameBgActive] = im_color4(s.active_fill);
    c[ImGuiCol_Button] = im_color4(s.inactive_fill);
    c[ImGuiCol_ButtonHovered] = im_color4(s.hovered_fill);
    c[ImGuiCol_ButtonActive] = im_color4(s.active_fill);
    c[ImGuiCol_Header] = im_color4(s.open_fill);
    c[ImGuiCol_HeaderHovered] = im_color4(s.hovered_fill);
    c[ImGuiCol_HeaderActive] = im_color4(s.active_fill);
    c[ImGuiCol_SliderGrab] = im_color4(s.inactive_fg);
    c[ImGuiCol_SliderGrabActive] = im_color4(s.selection_stroke.color);
    c[ImGuiCol_CheckMark] = im_color4(s.selection_fill);
    c[ImGuiCol_TextSelectedBg] = im_color4(faded(s.selection_fill, 0.5f));
    c[ImGuiCol_NavHighlight] = im_color4(s.selection_fill);
    c[ImGuiCol_ScrollbarBg] = im_color4(kTransparent);
    c[ImGuiCol_ScrollbarGrab] = im_color4(faded(s.inactive_fg, s.scroll_handle_opacity_dormant));
    c[ImGuiCol_ScrollbarGrabHovered] = im_color4(faded(s.inactive_fg, s.scroll_handle_opacity_active));
    c[ImGuiCol_ScrollbarGrabActive] = im_color4(faded(s.inactive_fg, s.scroll_handle_opacity_interacting));
    c[ImGuiCol_MenuBarBg] = im_color4(s.faint_bg);
    c[ImGuiCol_Separator] = im_color4(s.noninteractive_fill);
  }
  st.FrameRounding = s.widget_rounding;
  st.GrabRounding = s.widget_rounding;
  st.FrameBorderSize = 0;
  st.WindowRounding = s.window_rounding;
  st.WindowBorderSize = s.window_stroke.width;
  st.PopupRounding = s.menu_rounding;
  st.PopupBorderSize = 1;
  st.ChildRounding = s.widget_rounding;
  st.ItemSpacing = im(s.item_spacing);
  st.FramePadding = im(s.button_padding);
  st.WindowPadding = {s.menu_margin, s.menu_margin};
  st.ScrollbarSize = s.scroll_bar_width + 2 * s.scroll_inner_margin;
  st.ScrollbarRounding = s.scroll_bar_width / 2;
  st.GrabMinSize = 10;
  st.AntiAliasedLinesUseTex = false;  // thick strokes must keep their width exactly
  ImGui::GetStyle() = st;
  style_ = s;
  ++style_revision_;
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

}  // namespace cw::ui
