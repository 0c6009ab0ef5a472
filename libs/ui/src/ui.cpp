// The facade's side that talks to Dear ImGui 1.86. Everything the widgets
// draw or sense goes through here.
#include "cw/ui/ui.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include <spdlog/spdlog.h>
#include "cw/core/unicode.hpp"
#include "cw/platform/shell.hpp"

// polyline and convex_filled pass arrays of Vec2 to the toolkit by reinterpret_cast, so the
// element sizes must agree for the toolkit to step through them correctly.
static_assert(sizeof(cw::ui::Vec2) == sizeof(ImVec2));

namespace cw::ui {

// ---------------------------------------------------------------- ids

Id hash_id(Id seed, std::string_view part) {
  // FNV-1a over the bytes, seeded with the parent.
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x100000001b3ull);
  // The bytes are taken as unsigned, so one above 0x7F does not sign-extend into the upper bits of
  // the hash. An empty part returns the seeded start value, and with seed 0 that is the plain FNV
  // offset basis.
  for (unsigned char c : part) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

Id hash_id(Id seed, std::uint64_t part) {
  // splitmix64 of the pair.
  std::uint64_t z = seed ^ (part + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  // The shifted copies of the seed make the order of the pair count, so swapping seed and part
  // generally gives another id. These multiply and shift rounds then spread neighbouring parts (0,
  // 1, 2) over all 64 bits.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

namespace {

// Folds the upper half into the lower so that both take part in the toolkit's id. Zero means "no
// item" to the toolkit, so it becomes 1: the id 0x0000000100000001 folds to 1 ^ 1 = 0 and is
// returned as 1.
ImGuiID imgui_id(Id id) {
  auto v = static_cast<ImGuiID>(id ^ (id >> 32));
  return v == 0 ? 1 : v;
}

ImVec2 im(Vec2 v) {
  return {v.x, v.y};
}

// The one conversion from our premultiplied colours to the toolkit's straight ones.
ImU32 im_color(Color c) {
  // The toolkit's usual blending multiplies by alpha itself; a premultiplied colour passed on as
  // it is would be darkened twice.
  Color s = unmultiplied(c);
  return IM_COL32(s.r, s.g, s.b, s.a);
}
ImVec4 im_color4(Color c) {
  Color s = unmultiplied(c);
  return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

// Scales all four channels alike, which keeps a premultiplied colour premultiplied: {200, 100, 0,
// 255} at 0.5 becomes {100, 50, 0, 128}. The factor must lie in 0 to 1, since a product above 255
// would not fit the byte.
Color faded(Color c, float alpha) {
  auto m = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * alpha)); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// The path of the font file for a fontconfig pattern, or an empty string when the pattern does not
// parse or the best match is another family. The pattern may carry properties: for "DejaVu
// Sans:weight=bold" the part before the colon is what the matched family is compared with.
std::string font_file(const char* family) {
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern == nullptr) return path;
  // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
  // rules first and the defaults after them.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match != nullptr) {
    FcChar8* file = nullptr;
    FcChar8* got_family = nullptr;
    // fontconfig always answers something; only take the family asked for.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &got_family) == FcResultMatch &&
        std::string_view(reinterpret_cast<const char*>(got_family)) ==
            std::string_view(family).substr(0, std::string_view(family).find(':')))
      path = reinterpret_cast<const char*>(file);
    // The file and family strings belong to the match, so the path is copied out before this
    // releases them.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

// Index 3, the 14 point entry, is the body size, and build_fonts, font() and the FontDefault
// assignments use that index directly. Inserting a size before it means changing them too.
constexpr std::array<float, 7> kProportionalSizes{11.5f, 12, 13, 14, 15, 16, 18};
constexpr float kMonospaceSize = 13;

// One running on/off transition of animate_bool: its position between 0 and 1, and the input time
// at which it was last asked for.
struct Anim {
  float value = 0;
  double last_time = 0;
};

}  // namespace

// Families that are not installed leave an empty path or are left out of the fallbacks. An empty
// main path is still usable, because add_set then takes the toolkit's built-in font. The fallbacks
// keep their order, and that order decides which one supplies a character that several of them
// hold.
FontFiles default_font_files() {
  FontFiles f;
  f.proportional = font_file("Hack");
  f.monospace = f.proportional;
  f.strong = font_file("DejaVu Sans:weight=bold");
  for (const char* fb : {"DejaVu Sans", "Noto Sans CJK SC"}) {
    std::string p = font_file(fb);
    if (!p.empty()) f.fallbacks.push_back(p);
  }
  return f;
}

// The toolkit's context and the state of the font atlas. Measuring and drawing text does not
// change the atlas: font() and note_missing() just record what is lacking and set `pending`, and
// the next begin_frame rebuilds. A rebuild destroys the old ImFont objects, so a pointer from
// font() must not be kept from one frame to the next.
struct Context::Impl {
  ImGuiContext* imgui = nullptr;
  FontFiles files;
  std::function<FontFiles()> lazy_files;                             // asked once a fallback is first needed
  // The atlas reads these bytes without owning them, so they must stay as long as its fonts do.
  // When the outer vector grows, the inner vectors are moved and their buffers keep their
  // addresses.
  std::vector<std::pair<std::string, std::vector<char>>> file_data;  // loaded once
  std::array<ImFont*, kProportionalSizes.size()> proportional{};
  ImFont* monospace = nullptr;
  std::array<ImFont*, kProportionalSizes.size()> strong{};  // null until a strong text asks
  std::array<bool, kProportionalSizes.size()> strong_wanted{};
  std::array<bool, kProportionalSizes.size()> wanted{};  // the body size is always baked
  bool monospace_wanted = false;
  // The atlas configuration holds a pointer to this list and not a copy, so it lives here and not
  // as a local of build_fonts.
  ImVector<ImWchar> ranges;
  std::set<ImWchar> extra;  // characters added beyond the base ranges
  // Keeps a character that no font holds from requesting a rebuild every frame. It is cleared when
  // the font files change, while `extra` is kept, so characters already met are baked from the new
  // files as well.
  std::set<ImWchar> noted;  // characters asked for already (found or not)
  bool pending = false;
  // Set by each build and cleared by fonts_uploaded(); it starts true because the first atlas has
  // not been uploaded yet.
  bool fonts_changed = true;
  // The toolkit's active item just after NewFrame. had_focus() compares with this snapshot, so its
  // answer stays the same through the frame even when a widget takes or drops the focus midway.
  ImGuiID focus_at_start = 0;
  // The previous frame's input time; negative until a frame has ended.
  double last_time = -1;
  std::vector<ImGuiID> modals_shown;  // this frame's
  bool modal_at_start = false;        // a modal was open when the frame began
  std::unordered_map<Id, Anim> anims;
  bool in_frame = false;

  // The bytes of a font file, read on first use and kept. A file that cannot be opened gives null
  // and is not remembered, so the next build tries it again.
  const std::vector<char>* data_of(const std::string& path) {
    for (auto& [p, d] : file_data)
      if (p == path) return &d;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    file_data.emplace_back(path, std::move(d));
    return &file_data.back().second;
  }

  // Only glyphs baked into the atlas draw, so each size the widgets use is
  // baked, with the characters met so far.
  void build_fonts() {
    // The lazy lookup runs at most once per function set, since the exchange empties the member
    // before the call. Its result replaces all of `files`, so this has to come before the first
    // use of a path below.
    if (!extra.empty() && lazy_files) files = std::exchange(lazy_files, nullptr)();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Destroys the fonts of the previous build. Each pointer in proportional, strong and monospace
    // is assigned again below, and the callers renew io.FontDefault afterwards.
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas->GetGlyphRangesDefault());
    // Pairs of first and last character, ended by a zero. The first pair includes U+2026, the
    // ellipsis that layout() appends to a shortened row.
    static const ImWchar kPunctuation[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};
    builder.AddRanges(kPunctuation);
    for (ImWchar c : extra) builder.AddChar(c);
    ranges.clear();
    builder.BuildRanges(&ranges);

    // Queues one face for the atlas; null when the path is empty or the file is missing or empty.
    // With `merge` the glyphs go into the font added last, so a main font must be queued directly
    // before its fallbacks.
    auto add = [&](const std::string& path, float size, bool merge, int face = 0) -> ImFont* {
      const std::vector<char>* data = path.empty() ? nullptr : data_of(path);
      if (data == nullptr || data->empty()) return nullptr;
      ImFontConfig cfg;
      // file_data owns the bytes; without this the atlas would free them itself.
      cfg.FontDataOwnedByAtlas = false;
      cfg.MergeMode = merge;
      cfg.SizePixels = size;
      cfg.OversampleH = 1;
      // Picks the face inside a font collection file; 0 is the first.
      cfg.FontNo = face;
      return atlas->AddFontFromMemoryTTF(const_cast<char*>(data->data()), static_cast<int>(data->size()),
                                         size, &cfg, ranges.Data);
    };
    // Queues a main font and, once needed, its fallbacks at the same size. The result is never
    // null, which font() relies on for the body size. Glyphs merged later do not replace those
    // already present, so the main font wins wherever it has the character.
    auto add_set = [&](const std::string& main, float size) -> ImFont* {
      ImFont* f = add(main, size, false);
      if (f == nullptr) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        f = atlas->AddFontDefault(&cfg);
      }
      // Fallback fonts (large CJK collections among them) are read and baked
      // only once a text needs a character the main font lacks.
      if (!extra.empty())
        for (std::size_t i = 0; i < files.fallbacks.size(); ++i)
          add(files.fallbacks[i], size, true, i < files.fallback_faces.size() ? files.fallback_faces[i] : 0);
      return f;
    };
    // The body size goes first: it is the toolkit's default font, and the
    // one baked from the start. Every other face and size is baked once a
    // text asks for it; until then the body font stands in, scaled.
    proportional[3] = add_set(files.proportional, kProportionalSizes[3]);
    // A size nobody asked for stays null, and that null is what makes font() request it. Once
    // asked for, a size is baked again in every later build.
    for (std::size_t i = 0; i < kProportionalSizes.size(); ++i)
      if (i != 3) proportional[i] = wanted[i] ? add_set(files.proportional, kProportionalSizes[i]) : nullptr;
    monospace = monospace_wanted ? add_set(files.monospace, kMonospaceSize) : nullptr;
    // Without a strong face the proportional file is baked in its place, so the request is still
    // met and is not repeated each frame.
    for (std::size_t i = 0; i < kProportionalSizes.size(); ++i)
      strong[i] = strong_wanted[i] ? add_set(files.strong.empty() ? files.proportional : files.strong,
                                             kProportionalSizes[i])
                                   : nullptr;
    atlas->Build();
    fonts_changed = true;
    pending = false;
  }

  // Marks a face or size for the next atlas build.
  void want(bool& flag) {
    // The flag stays set after the build, so asking again for a face that is already queued or
    // baked costs no further rebuild.
    if (flag) return;
    flag = true;
    pending = true;
  }

  ImFont* font(float size, FontKind kind) {
    if (kind == FontKind::Monospace) {
      if (monospace != nullptr) return monospace;
      want(monospace_wanted);
      return proportional[3];
    }
    // The strict comparison lets the smaller size win a tie: 17 is 1 away from both 16 and 18 and
    // gets 16.
    std::size_t best = 0;
    for (std::size_t i = 1; i < kProportionalSizes.size(); ++i)
      if (std::abs(kProportionalSizes[i] - size) < std::abs(kProportionalSizes[best] - size)) best = i;
    if (kind == FontKind::Strong) {
      if (strong[best] != nullptr) return strong[best];
      want(strong_wanted[best]);
      // Until the strong face is baked, the regular face of the same size is preferred to the body
      // font, as it needs less scaling.
      return proportional[best] != nullptr ? proportional[best] : proportional[3];
    }
    if (proportional[best] != nullptr) return proportional[best];
    want(wanted[best]);
    return proportional[3];
  }

  // Looks for characters the font has no glyph for and queues them for the next build. Until then
  // the toolkit draws its replacement glyph, so a new character appears properly one frame later
  // at the earliest.
  void note_missing(ImFont* f, std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
      // ASCII is skipped without decoding: the default ranges cover its printable part, and most
      // text consists of it.
      if (static_cast<unsigned char>(rest.front()) < 0x80) {
        rest.remove_prefix(1);
        continue;
      }
      char32_t c = unicode::pop_front(rest);
      if (c > 0xFFFF) continue;  // the toolkit is built with 16-bit characters
      auto w = static_cast<ImWchar>(c);
      // The plain lookup would answer with the replacement glyph and hide that the character is
      // missing, so the variant without fallback is used.
      if (f->FindGlyphNoFallback(w) != nullptr || noted.contains(w)) continue;
      noted.insert(w);
      extra.insert(w);
      pending = true;
    }
  }
};

Context::Context(FontFiles fonts) : impl_(std::make_unique<Impl>()) {
  impl_->files = std::move(fonts);
  IMGUI_CHECKVERSION();
  // The caller may have another toolkit context current. It is put back at the end, while
  // everything between works on the new one, which build_fonts and GetIO need.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  impl_->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(impl_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps the window memory (window_memory)
  io.LogFilename = nullptr;
  // Lets Tab and the arrows move between items; interact() reads the resulting NavId for
  // has_focus.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Promises that the renderer honours each command's vertex offset, so one draw list can exceed
  // the 65,536 vertices that 16-bit indices reach.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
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
  };
  // Tells the toolkit at which index of KeysDown each of its keys is found. begin_frame fills that
  // array in the order of Key, so the two must use the same numbering.
  for (auto [imkey, key] : keys) io.KeyMap[imkey] = static_cast<int>(key);
  impl_->build_fonts();
  io.FontDefault = impl_->proportional[3];
  // Links open with the desktop's handler, http and https only.
  link_opener_ = [opener = std::make_shared<platform::LinkOpener>()](std::string_view url) {
    // A failed open is just logged; the code that followed the link is not told.
    if (auto r = opener->open(url); !r) spdlog::warn("{}", r.error().to_string());
  };
  Style s;
  app_style_metrics(s);
  install_style(s);
  // install_style has counted this default style as a change; the count starts from zero again so
  // that the first style installed from outside is revision 1.
  style_revision_ = 0;
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  // Runs before impl_ is destroyed, so the context's atlas goes first and the font bytes it points
  // to go after it.
  ImGui::DestroyContext(impl_->imgui);
}

// True from an atlas build until fonts_uploaded(). The renderer must fetch the pixels and replace
// its texture in between, otherwise text is drawn with coordinates from the new atlas on the old
// image.
bool Context::fonts_changed() const {
  return impl_->fonts_changed;
}
void Context::fonts_uploaded() {
  impl_->fonts_changed = false;
}
void Context::font_atlas_pixels(unsigned char** pixels, int* width, int* height) {
  ImGui::SetCurrentContext(impl_->imgui);
  // The pixels belong to the atlas and are valid until it is rebuilt or cleared, so the caller
  // uploads or copies them and does not free them.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(pixels, width, height);
}

std::string Context::window_memory() {
  ImGui::SetCurrentContext(impl_->imgui);
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  // The toolkit owns the buffer and reuses it, so the text is returned as a copy. The root window
  // and the modals have NoSavedSettings and do not appear in it.
  return std::string(text, size);
}

void Context::load_window_memory(std::string_view text) {
  ImGui::SetCurrentContext(impl_->imgui);
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

void Context::make_current() {
  ImGui::SetCurrentContext(impl_->imgui);
}

void Context::set_fonts(FontFiles fonts) {
  impl_->files = std::move(fonts);
  // A rebuild is requested just when a character beyond the base ranges has been met, since that
  // is when new fallbacks can matter. Otherwise the new files are read at the next build that
  // something else causes.
  impl_->noted.clear();  // characters not found before may be in the new files
  if (!impl_->extra.empty()) impl_->pending = true;
}

void Context::set_fonts_lazily(std::function<FontFiles()> lazy) {
  // The function is not called here but in build_fonts, and just when a text has needed an extra
  // character. This spares a program that shows plain Latin text the search for fallback fonts.
  impl_->lazy_files = std::move(lazy);
  impl_->noted.clear();
  if (!impl_->extra.empty()) impl_->pending = true;
}

void Context::update_fonts() {
  ImGui::SetCurrentContext(impl_->imgui);
  // Must run between frames: a build destroys fonts that a frame in progress may have on its stack
  // or in its draw lists. FontDefault is renewed at once because it still points to a destroyed
  // font.
  if (impl_->pending) {
    impl_->build_fonts();
    ImGui::GetIO().FontDefault = impl_->proportional[3];
  }
}

void Context::begin_frame(const FrameInput& input) {
  update_fonts();
  // Saved before input_ is overwritten, so that presses and releases can be told by comparing two
  // frames.
  prev_keys_ = input_.keys;
  prev_buttons_ = input_.buttons;
  input_ = input;
  output_ = FrameOutput{};
  ++frame_;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = im(input.screen_size);
  io.DisplayFramebufferScale = {input.pixels_per_point, input.pixels_per_point};
  // The first frame has no predecessor and counts as 1/60 second. Later ones are held to at least
  // 0.00001, because the toolkit requires a positive step and two frames may carry the same time.
  double dt = impl_->last_time < 0 ? 1.0 / 60 : input.time - impl_->last_time;
  io.DeltaTime = static_cast<float>(std::max(dt, 1e-5));
  // The toolkit's own marker for "no pointer", so nothing is hovered when the pointer is outside
  // the window.
  io.MousePos = input.pointer ? im(*input.pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (std::size_t i = 0; i < input.buttons.size(); ++i) io.MouseDown[i] = input.buttons[i];
  for (std::size_t i = 0; i < kKeyCount; ++i) io.KeysDown[i] = input.keys[i];
  io.KeyCtrl = input.ctrl;
  io.KeyShift = input.shift;
  io.MouseWheel = input.wheel;
  for (char32_t c : input.characters) io.AddInputCharacter(static_cast<unsigned int>(c));
  ImGui::NewFrame();
  // Read after NewFrame, which drops an active item that was not kept alive in the frame before.
  impl_->focus_at_start = GImGui->ActiveId;
  // Looks at the modals left open by the previous frame. Widgets drawn ahead of modal() in this
  // frame therefore see the block too, and a modal opened now starts blocking through
  // input_blocked() in the next frame.
  impl_->modal_at_start = ImGui::GetTopMostPopupModal() != nullptr;
  impl_->modals_shown.clear();
  impl_->in_frame = true;

  // One window without decoration covers the screen and carries the root region. It must not come
  // to the front on focus, or a click on it would put it above other windows.
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Popped directly after Begin, which has taken the values for this window, so that tooltips and
  // popups opened later get the installed style.
  ImGui::PopStyleVar(3);
  root_ = std::make_unique<Ui>(*this, hash_id(0, "root"), Rect{{0, 0}, input.screen_size}, Layout::top_down(),
                               true);
}

Ui& Context::root() {
  return *root_;
}

FrameOutput Context::end_frame() {
  // The hooks run while the root window is still open, so they can still draw into it.
  for (auto& hook : frame_end_hooks_) hook();
  // A modal that this frame did not show is closed (the toolkit would keep
  // it open, and with it the block on everything under it).
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    const ImGuiPopupData& p = g.OpenPopupStack[n];
    // An entry without a window has been opened but not yet begun, and ordinary popups lack the
    // modal flag; both are left alone.
    const bool ours = p.Window != nullptr && (p.Window->Flags & ImGuiWindowFlags_Modal) != 0;
    if (ours && std::find(impl_->modals_shown.begin(), impl_->modals_shown.end(), p.PopupId) ==
                    impl_->modals_shown.end()) {
      // Closes this level and all popups above it. The stack has then shrunk from n on, so the
      // loop has nothing left to look at.
      ImGui::ClosePopupToLevel(n, false);
      break;
    }
  }
  ImGui::End();
  switch (output_.cursor) {
    case CursorIcon::Default:
      break;
    case CursorIcon::PointingHand:
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      break;
    case CursorIcon::Text:
      ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
      break;
  }
  ImGui::Render();
  impl_->in_frame = false;
  // Kept for the step of the next begin_frame. The root region ends with the frame, so a reference
  // from root() must not outlive this call.
  impl_->last_time = input_.time;
  root_.reset();
  return std::move(output_);
}

void* Context::draw_data() {
  ImGui::SetCurrentContext(impl_->imgui);
  // The data belongs to the toolkit and holds from end_frame until the next begin_frame.
  return ImGui::GetDrawData();
}

FrameOutput Context::run_frame(const FrameInput& input, const std::function<void(Ui&)>& draw) {
  begin_frame(input);
  draw(root());
  return end_frame();
}

void Context::request_repaint_after(double seconds) {
  // The earliest request of the frame wins: 0.5, then 0.1, then 2 leave 0.1. Negative delays count
  // as "at once".
  seconds = std::max(0.0, seconds);
  if (!output_.repaint_after || seconds < *output_.repaint_after) output_.repaint_after = seconds;
}

void Context::show_tooltip(std::string_view text) {
  // Kept in the output as well, so the caller can see which tooltips the frame showed without
  // reading the drawing.
  output_.tooltips.emplace_back(text);
  ImGui::BeginTooltip();
  ImGui::PushFont(impl_->font(14, FontKind::Proportional));
  // Wraps at thirty times the font size, which is 420 points for the 14 point body font.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::EndTooltip();
}

// Whether the widget held the toolkit's focus when the frame began. A multi-line edit activates
// its own id and is found by the first comparison; a single-line edit needs the second.
bool Context::had_focus(Id id) const {
  ImGuiID f = impl_->focus_at_start;
  if (f == 0) return false;
  if (f == imgui_id(id)) return true;
  // Text edits of the toolkit take the id of their label under ours.
  ImGui::PushOverrideID(imgui_id(id));
  // The label must be the one text_edit_line gives to InputTextWithHint, as the hash covers both
  // the label and the id pushed above.
  bool edit = ImGui::GetID("##t") == f;
  ImGui::PopID();
  return edit;
}

// Moves a value between 0 and 1 at constant speed and returns its place. The first call for an id
// returns the target itself, so a widget does not animate when it first appears.
float Context::animate_bool(Id id, bool target) {
  float goal = target ? 1.0f : 0.0f;
  auto [it, fresh] = impl_->anims.try_emplace(id, Anim{goal, input_.time});
  Anim& a = it->second;
  if (!fresh && a.value != goal) {
    // The step is the share of kAnimationTime that has passed since the last call, so a quarter of
    // that time moves the value by 0.25. A second call in the same frame sees no time passed and
    // changes nothing. The clamp below stops it at the goal.
    auto step = static_cast<float>((input_.time - a.last_time) / kAnimationTime);
    a.value = goal > a.value ? std::min(goal, a.value + step) : std::max(goal, a.value - step);
    // Asks for another frame while the value is still moving; without it an idle program would
    // stop drawing halfway.
    if (a.value != goal) request_repaint();
  }
  // Updated also while at rest, so that a later switch starts from the last frame and does not
  // jump by all the time spent waiting.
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
  // The system is asked just when the preference says so. Without a provider, or when it has no
  // answer, the theme is dark.
  if (system_theme_) {
    if (auto t = system_theme_()) return *t;
  }
  return Theme::Dark;
}

void Context::install_style(const Style& s) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->imgui);
  ImGuiStyle st;
  // The toolkit's own palette is the base, so a colour not assigned below still suits a dark or a
  // light style.
  if (s.dark)
    ImGui::StyleColorsDark(&st);
  else
    ImGui::StyleColorsLight(&st);
  // A fully transparent text colour marks a style that carries metrics but no colours; the
  // toolkit's palette then stays as it is. Without this test such a style would make text and
  // fills invisible.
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
  // The toolkit counts the margins as part of the bar, so they are added on both sides: a bar of 6
  // with a margin of 2 takes 10.
  st.ScrollbarSize = s.scroll_bar_width + 2 * s.scroll_inner_margin;
  st.ScrollbarRounding = s.scroll_bar_width / 2;
  st.GrabMinSize = 10;
  st.AntiAliasedLinesUseTex = false;  // thick strokes must keep their width exactly
  // Replaces the whole style, so nothing of the one installed before survives in fields not set
  // here.
  ImGui::GetStyle() = st;
  style_ = s;
  ++style_revision_;
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

float Context::text_width(std::string_view text, float size, FontKind kind) {
  ImGui::SetCurrentContext(impl_->imgui);
  ImFont* f = impl_->font(size, kind);
  impl_->note_missing(f, text);
  return f->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Splits text into rows that each know their byte offset in the input, their width and their place
// under each other. Line breaks are not part of any row. An empty text still gives one empty row,
// and the text edit relies on there being at least one.
Galley Context::layout(std::string_view text, float size, FontKind kind, float wrap_width, Wrap wrap) {
  ImGui::SetCurrentContext(impl_->imgui);
  ImFont* f = impl_->font(size, kind);
  impl_->note_missing(f, text);
  // The toolkit's wrap function takes a scale where the measuring function takes a size, so the
  // same font size is expressed as a factor.
  const float scale = size / f->FontSize;
  const float line_h = size;
  Galley g;
  g.font_size = size;
  g.font = kind;
  auto width_of = [&](const char* b, const char* e) { return f->CalcTextSizeA(size, FLT_MAX, 0, b, e).x; };
  const char* base = text.data();
  const char* end = base + text.size();
  // A negative known width means "measure it"; a caller that has measured the line already passes
  // the result and saves a second pass.
  auto push = [&](const char* b, const char* e, float known_width = -1) {
    Galley::Row row;
    row.text.assign(b, e);
    row.begin = static_cast<std::size_t>(b - base);
    row.width = known_width >= 0 ? known_width : width_of(b, e);
    row.offset = {0, line_h * static_cast<float>(g.rows.size())};
    g.rows.push_back(std::move(row));
  };
  const char* line = base;
  while (true) {
    const char* nl = std::find(line, end, '\n');
    if (wrap == Wrap::OneRowElided) {
      // Anything after the first line break counts as cut, so "ab\ncd" becomes "ab…" even where
      // both lines would have fitted side by side.
      bool cut = nl != end;
      if (!cut && width_of(line, nl) <= wrap_width) {
        push(line, nl);
      } else {
        // The longest prefix that fits with the ellipsis, character by character.
        static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
        const float ew = width_of(kEllipsis.data(), kEllipsis.data() + kEllipsis.size());
        const char* p = line;
        const char* fit = line;
        float w = 0;
        while (p < nl) {
          std::string_view rest(p, static_cast<std::size_t>(nl - p));
          std::size_t len = unicode::decode_first(rest).length;
          float cw = width_of(p, p + len);
          // Room for the ellipsis is reserved at each step. With 7 point characters, a 7 point
          // ellipsis and a width of 30, the sums are 14, 21, 28 and 35, so three characters stay
          // and the row is 28 wide.
          if (w + cw + ew > wrap_width) break;
          w += cw;
          p += len;
          fit = p;
        }
        if (!cut && fit == nl) {
          push(line, nl);
        } else {
          std::string s(line, fit);
          s += kEllipsis;
          Galley::Row row;
          row.begin = static_cast<std::size_t>(line - base);
          row.width = width_of(s.data(), s.data() + s.size());
          row.text = std::move(s);
          g.rows.push_back(std::move(row));
          g.elided = true;
        }
      }
      break;
    }
    // Measured just for wrapped, non-empty lines; the other cases do not read the value.
    const float line_w = wrap == Wrap::Words && line != nl ? width_of(line, nl) : -1;
    if (wrap == Wrap::None || line == nl) {
      push(line, nl);
    } else if (line_w <= wrap_width) {
      push(line, nl, line_w);  // the common case: the line fits whole
    } else {
      const char* s = line;
      while (s < nl) {
        const char* e = f->CalcWordWrapPositionA(scale, s, nl, wrap_width);
        // A width narrower than one character yields no progress. One whole character is then
        // taken anyway, which keeps the loop finite and does not split a UTF-8 sequence.
        if (e <= s)
          e = s +
              std::max<std::size_t>(1, unicode::decode_first({s, static_cast<std::size_t>(nl - s)}).length);
        // The row keeps its trailing blanks out of its width.
        const char* row_end = e;
        while (row_end > s && (row_end[-1] == ' ' || row_end[-1] == '\t')) --row_end;
        push(s, row_end);
        // Blanks at the break belong to no row, so the next begins at its first visible character:
        // "aa bb" broken after "aa" gives rows starting at bytes 0 and 3. caret_row() has to allow
        // for such gaps.
        s = e;
        while (s < nl && (*s == ' ' || *s == '\t')) ++s;
      }
    }
    // Tested after the row is pushed, so a text that ends in a line break gets a last empty row:
    // "a\n" has two rows. The caret needs that row after Enter.
    if (nl == end) break;
    line = nl + 1;
  }
  float w = 0;
  for (const auto& r : g.rows) w = std::max(w, r.width);
  g.size = {w, line_h * static_cast<float>(std::max<std::size_t>(1, g.rows.size()))};
  return g;
}

// ---------------------------------------------------------------- painter

void Painter::record(Shape s) const {
  // The callers test log_ as well, so that the point lists of a shape are not built when nobody
  // records.
  if (log_ != nullptr) log_->shapes.push_back(std::move(s));
}

#define CW_LIST static_cast<ImDrawList*>(list_)

// As in the other drawing methods, the draw list and the log are independent and either may be
// null. The log keeps our own premultiplied colour, not the converted one.
void Painter::line(Vec2 a, Vec2 b, Stroke stroke) const {
  if (list_ != nullptr) CW_LIST->AddLine(im(a), im(b), im_color(stroke.color), stroke.width);
  if (log_ != nullptr)
    record({.kind = ShapeKind::Line, .points = {a, b}, .stroke_width = stroke.width, .color = stroke.color});
}

void Painter::rect_filled(const Rect& r, float rounding, Color color) const {
  if (list_ != nullptr) CW_LIST->AddRectFilled(im(r.min), im(r.max), im_color(color), rounding);
  if (log_ != nullptr)
    record({.kind = ShapeKind::RectFilled, .points = {r.min, r.max}, .radius = rounding, .color = color});
}

void Painter::rect_stroke(const Rect& r, float rounding, Stroke stroke) const {
  if (list_ != nullptr && stroke.width > 0) {
    // The path is traced on the given corners and the stroke is centred on them. AddRect would
    // first move the corners in by half a pixel.
    CW_LIST->PathRect(im(r.min), im(r.max), rounding);
    CW_LIST->PathStroke(im_color(stroke.color), ImDrawFlags_Closed, stroke.width);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::RectStroke,
            .points = {r.min, r.max},
            .radius = rounding,
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::circle_filled(Vec2 c, float radius, Color color) const {
  if (list_ != nullptr) CW_LIST->AddCircleFilled(im(c), radius, im_color(color));
  if (log_ != nullptr)
    record({.kind = ShapeKind::CircleFilled, .points = {c}, .radius = radius, .color = color});
}

void Painter::circle_stroke(Vec2 c, float radius, Stroke stroke) const {
  // A segment count of 0 lets the toolkit choose one that suits the radius.
  if (list_ != nullptr) CW_LIST->AddCircle(im(c), radius, im_color(stroke.color), 0, stroke.width);
  if (log_ != nullptr)
    record({.kind = ShapeKind::CircleStroke,
            .points = {c},
            .radius = radius,
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::polyline(std::span<const Vec2> points, bool closed, Stroke stroke) const {
  if (list_ != nullptr)
    CW_LIST->AddPolyline(reinterpret_cast<const ImVec2*>(points.data()), static_cast<int>(points.size()),
                         im_color(stroke.color), closed ? ImDrawFlags_Closed : 0, stroke.width);
  if (log_ != nullptr)
    record({.kind = closed ? ShapeKind::ClosedPolyline : ShapeKind::Polyline,
            .points = {points.begin(), points.end()},
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::convex_filled(std::span<const Vec2> points, Color color) const {
  // The outline must be convex, because the toolkit fills it as a fan of triangles from one
  // corner.
  if (list_ != nullptr)
    CW_LIST->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(points.data()),
                                 static_cast<int>(points.size()), im_color(color));
  if (log_ != nullptr)
    record({.kind = ShapeKind::ConvexFilled, .points = {points.begin(), points.end()}, .color = color});
}

// Draws triangles in a single colour. The indices count from the start of `vertices`, come in
// threes and must each be smaller than the number of vertices.
void Painter::mesh(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices,
                   Color color) const {
  if (list_ != nullptr && !vertices.empty()) {
    ImDrawList* l = CW_LIST;
    l->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
    // Read after PrimReserve, which may start a new vertex offset and set the count back to zero,
    // and before the first PrimWriteVtx, which advances it.
    const auto base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
    for (std::uint16_t i : indices) l->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    // The texel of the atlas that is solid white; sampled there, the triangles show their vertex
    // colour unchanged.
    const ImVec2 uv = l->_Data->TexUvWhitePixel;
    const ImU32 col = im_color(color);
    for (Vec2 v : vertices) l->PrimWriteVtx(im(v), uv, col);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::Mesh,
            .points = {vertices.begin(), vertices.end()},
            .indices = {indices.begin(), indices.end()},
            .color = color});
}

void Painter::text(Vec2 pos, const Galley& galley, Color color) const {
  if (list_ != nullptr) {
    // The galley stores size and kind and no font pointer, because an atlas rebuild between layout
    // and drawing would leave such a pointer dangling.
    ImFont* f = ctx_->impl().font(galley.font_size, galley.font);
    const ImU32 col = im_color(color);
    for (const auto& row : galley.rows)
      CW_LIST->AddText(f, galley.font_size, im(pos + row.offset), col, row.text.data(),
                       row.text.data() + row.text.size());
  }
  if (log_ != nullptr) {
    std::string all;
    for (const auto& row : galley.rows) {
      if (!all.empty()) all += '\n';
      all += row.text;
    }
    record({.kind = ShapeKind::Text,
            .points = {pos, pos + galley.size},
            .color = color,
            .text = std::move(all),
            .font_size = galley.font_size,
            .strong = galley.font == FontKind::Strong});
  }
}

void Painter::image(TextureId texture, const Rect& r) const {
  if (list_ != nullptr) {
    // Textures hold premultiplied pixels while the toolkit blends straight ones. The callbacks run
    // in draw order, so the first changes the blending for this image and the second restores the
    // renderer's state for what follows.
    Context::DrawCallback cb = ctx_->premultiplied_blend();
    if (cb != nullptr) CW_LIST->AddCallback(cb, nullptr);
    CW_LIST->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), im(r.min),
                      im(r.max));
    if (cb != nullptr) CW_LIST->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::Image, .points = {r.min, r.max}, .color = kWhite, .texture = texture});
}

#undef CW_LIST

// ---------------------------------------------------------------- Ui

Ui::Ui(Context& ctx, Id id, Rect max_rect, Layout layout, bool enabled)
    : ctx_(&ctx),
      id_(id),
      max_(max_rect),
      clip_(max_rect),
      layout_(layout),
      enabled_(enabled),
      spacing_x_(ctx.style().item_spacing.x),
      spacing_y_(ctx.style().item_spacing.y) {
  // A right-to-left region starts at its upper right corner and grows leftwards; the others start
  // at the upper left.
  cursor_ = layout.direction == Direction::RightToLeft ? Vec2{max_.max.x, max_.min.y} : max_.min;
  used_ = {cursor_, cursor_};
}

Painter Ui::painter() const {
  // Takes the draw list of the window that is current now, so inside modal() the same call paints
  // on the modal's layer.
  return Painter(ctx_, ImGui::GetWindowDrawList(), ctx_->shape_log());
}

Vec2 Ui::available_size() const {
  // A column offers its full width to each item, a row just what is left beside the cursor. Either
  // value can turn negative once the content has outgrown the region, so callers clamp it.
  switch (layout_.direction) {
    case Direction::TopDown:
      return {max_.width(), max_.max.y - cursor_.y};
    case Direction::LeftToRight:
      return {max_.max.x - cursor_.x, max_.max.y - cursor_.y};
    case Direction::RightToLeft:
      return {cursor_.x - max_.min.x, max_.max.y - cursor_.y};
  }
  return {};
}

// Computes where an item of this size would go without changing anything; take() then records the
// place. next_rect() can therefore be asked freely, and an item is placed by calling the two in
// this order.
Rect Ui::place(Vec2 size) const {
  Vec2 c = cursor_;
  const bool row = layout_.direction != Direction::TopDown;
  // The first item of a row stays there however wide it is, else an item wider than the region
  // would keep moving down. In a region 0 to 100 with the cursor at 80, an item of 30 would end at
  // 110 and goes to the next row.
  if (row && layout_.wrap && row_items_ > 0 && c.x + size.x > max_.max.x) {
    c.x = max_.min.x;
    c.y += row_extent_ + spacing_y_;
  }
  switch (layout_.direction) {
    case Direction::TopDown: {
      float x = layout_.cross_align == Align::Center ? max_.min.x + (max_.width() - size.x) / 2 : max_.min.x;
      return Rect::from_min_size({x, c.y}, size);
    }
    case Direction::LeftToRight:
    case Direction::RightToLeft: {
      float y = c.y;
      // Centres the item in the row's height: 14 in a row of 24 is moved down by 5. An item taller
      // than the row begins at the top.
      if (layout_.cross_align == Align::Center) y += std::max(0.0f, (layout_.cross_size - size.y) / 2);
      float x = layout_.direction == Direction::LeftToRight ? c.x : c.x - size.x;
      return Rect::from_min_size({x, y}, size);
    }
  }
  return {};
}

Rect Ui::next_rect(Vec2 size) const {
  return place(size);
}

// Records a placed rectangle: extends the used area and moves the cursor past it, plus spacing, in
// the region's direction.
void Ui::take(const Rect& r) {
  used_ = any_ ? Rect{{std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y)},
                      {std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y)}}
               : r;
  any_ = true;
  switch (layout_.direction) {
    case Direction::TopDown:
      cursor_.y = r.max.y + spacing_y_;
      break;
    case Direction::LeftToRight:
    case Direction::RightToLeft:
      if (layout_.wrap && r.min.y > cursor_.y + row_extent_) {
        // A rectangle that starts below the current row is the first of a new one. The centring
        // offset that place() added is taken off again to find the row's top: a 14 high item at y
        // 45 in a 24 high row gives 45 - 5 = 40.
        cursor_.y = r.min.y - (layout_.cross_align == Align::Center
                                   ? std::max(0.0f, (layout_.cross_size - r.height()) / 2)
                                   : 0.0f);
        row_extent_ = 0;
        row_items_ = 0;
      }
      cursor_.x = layout_.direction == Direction::LeftToRight ? r.max.x + spacing_x_ : r.min.x - spacing_x_;
      // The height of the row so far, and no less than cross_size, so that the next wrapped row
      // clears the tallest item.
      row_extent_ = std::max({row_extent_, r.max.y - cursor_.y, layout_.cross_size});
      ++row_items_;
      break;
  }
}

void Ui::advance(const Rect& r) {
  take(r);
}

void Ui::add_space(float amount) {
  // Moves the cursor alone. The used area does not grow, so space added after the last item is not
  // part of what scope() reports.
  switch (layout_.direction) {
    case Direction::TopDown:
      cursor_.y += amount;
      break;
    case Direction::LeftToRight:
      cursor_.x += amount;
      break;
    case Direction::RightToLeft:
      cursor_.x -= amount;
      break;
  }
}

Response Ui::allocate_exact_size(Vec2 size, Sense sense) {
  Rect r = place(size);
  take(r);
  return interact(r, next_auto_id(), sense);
}

// Senses the pointer over a rectangle that has been placed already; it does not move the cursor.
// Just an enabled click area becomes a toolkit button. Labels and disabled widgets report hover
// and nothing else, so a disabled button can still show its tooltip.
Response Ui::interact(const Rect& rect, Id id, Sense sense, bool allow_overlap) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  ImGuiContext& g = *GImGui;
  const ImGuiID iid = imgui_id(id);
  const ImRect bb(im(rect.min), im(rect.max));
  // The rectangle is tested without the window's clipping, and the window must itself be hovered,
  // so an item under a popup does not react.
  const bool pointer_in = ImGui::IsMouseHoveringRect(bb.Min, bb.Max, false) && ImGui::IsWindowHovered();
  if (sense == Sense::Click && enabled_) {
    ImGui::ItemAdd(bb, iid);
    bool hovered = false;
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(bb, iid, &hovered, &held,
                                      allow_overlap ? ImGuiButtonFlags_AllowItemOverlap : 0);
    // Goes together with the flag passed above: both are needed for an item drawn later on top of
    // this one to take the hover from it.
    if (allow_overlap) ImGui::SetItemAllowOverlap();
    r.hovered = hovered;
    // Focused means held down, or selected by keyboard navigation while its highlight is shown;
    // after a mouse click the highlight is off.
    r.has_focus = g.ActiveId == iid || (g.NavId == iid && !g.NavDisableHighlight);
    ImGui::RenderNavHighlight(bb, iid);
  } else {
    // While another item is held, for instance a slider being dragged, passing over this one does
    // not count as hovering.
    r.hovered = pointer_in && (g.ActiveId == 0 || g.ActiveId == iid);
  }
  return r;
}

// Runs `add` in a nested region that starts at the cursor, then advances this region by what was
// really used. A fixed width is taken in full even when the content is narrower.
Rect Ui::scope(Layout layout, AddFn add, std::optional<float> width) {
  Rect region;
  switch (layout_.direction) {
    case Direction::TopDown:
      region = {cursor_, max_.max};
      break;
    case Direction::LeftToRight:
      region = {cursor_, max_.max};
      break;
    case Direction::RightToLeft:
      region = {{max_.min.x, cursor_.y}, {cursor_.x, max_.max.y}};
      break;
  }
  if (width) {
    if (layout_.direction == Direction::RightToLeft)
      region.min.x = region.max.x - *width;
    else
      region.max.x = region.min.x + *width;
  }
  // A row nested in a row takes over the height of its parent, so that centred items in both share
  // one middle line.
  if (layout.direction != Direction::TopDown && layout.cross_size <= 0 &&
      layout_.direction != Direction::TopDown)
    layout.cross_size = std::max(layout_.cross_size, any_ ? used_.height() : 0.0f);
  Ui child(*ctx_, next_auto_id(), region, layout, enabled_);
  child.clip_ = clip_;
  child.in_modal_ = in_modal_;
  add(child);
  // An empty scope without a fixed width leaves the cursor alone, so it adds no spacing either.
  if (!child.any_ && !width) return {child.cursor_, child.cursor_};
  Rect used = child.any_ ? child.used_ : Rect{region.min, region.min};
  if (width) {
    used.min.x = region.min.x;
    used.max.x = region.max.x;
  }
  // A row counts as at least cross_size high even when its items are lower; the centring above was
  // based on that height.
  if (layout.direction != Direction::TopDown)
    used.max.y = std::max(used.max.y, used.min.y + layout.cross_size);
  take(used);
  return used;
}

Rect Ui::horizontal(AddFn add) {
  // Follows a right-to-left parent, so that a nested row continues from the same side. The height
  // of a standard control is the least height of the row.
  Layout l = layout_.direction == Direction::RightToLeft ? Layout::right_to_left() : Layout::left_to_right();
  l.cross_size = style().interact_size.y;
  return scope(l, add);
}

Rect Ui::horizontal_wrapped(AddFn add) {
  Layout l = Layout::left_to_right();
  l.wrap = true;
  l.cross_size = style().interact_size.y;
  return scope(l, add);
}

// Unlike scope(), this takes the whole rectangle as given, whatever `add` draws into it.
void Ui::child(const Rect& rect, Layout layout, AddFn add) {
  Ui c(*ctx_, next_auto_id(), rect, layout, enabled_);
  c.clip_ = clip_;
  c.in_modal_ = in_modal_;
  add(c);
  take(rect);
}

void Ui::hover_text(const Response& r, std::string_view text) {
  if (r.hovered) ctx_->show_tooltip(text);
}

void Ui::modal(std::string_view name, AddFn add) {
  // The toolkit's modal popup: it takes the focus when it appears, and its
  // hover and navigation rules keep every window under it from input.
  const std::string label = fmt::format("##modal-{}", name);
  const ImGuiID popup = ImGui::GetID(label.c_str());
  // Opened just once; opening it again each frame would restart the popup and take the focus anew.
  if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(screen);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, 0u);  // the caller draws its own backdrop
  const bool open = ImGui::BeginPopupModal(
      label.c_str(), nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
  // The pops come before the early return, so the style stacks are balanced whether or not the
  // popup is shown. EndPopup, in contrast, belongs to the open case alone.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (!open) return;
  // Marks the modal as shown. A caller closes one simply by no longer calling modal(): end_frame()
  // finds it missing from this list.
  ctx_->impl().modals_shown.push_back(popup);
  // The id comes from the name and not from the automatic sequence, so widgets in the modal keep
  // their ids when the content under it changes.
  Ui layer(*ctx_, hash_id(id_, name), Rect{{0, 0}, {screen.x, screen.y}}, Layout::top_down(), enabled_);
  layer.in_modal_ = true;
  add(layer);
  ImGui::EndPopup();
}

bool Ui::input_blocked() const {
  // Code that reads the input directly can ask this before it acts, since the toolkit's own
  // blocking covers just the toolkit's items. Regions inside a modal are exempt.
  return !in_modal_ && ctx_->impl().modal_at_start;
}

Response Ui::button(const ButtonLook& look) {
  Galley gal = ctx_->layout(look.text, look.text_size);
  const Style& st = style();
  // The text plus padding on both sides, raised to the minimum sizes. With a padding of 8 by 4, a
  // 40 by 14 text gives 56 by 22, and a control height of 24 makes it 56 by 24.
  Vec2 size{gal.size.x + 2 * st.button_padding.x, gal.size.y + 2 * st.button_padding.y};
  size.x = std::max(size.x, look.min_size.x);
  size.y = std::max({size.y, look.min_size.y, st.interact_size.y});
  Rect rect = place(size);
  take(rect);
  Response r = interact(rect, next_auto_id(), Sense::Click, look.allow_overlap);
  Painter p = painter();
  if (look.frame) {
    p.rect_filled(r.rect, look.rounding, look.fill);
    if (look.outline.width > 0) p.rect_stroke(r.rect, look.rounding, look.outline);
  }
  // Just the text fades here; fill and outline are drawn as the look gives them.
  Color tc = enabled_ || !look.fade_when_disabled ? look.text_color
                                                  : faded(look.text_color, GImGui->Style.DisabledAlpha);
  Vec2 c = r.rect.center();
  p.text({c.x - gal.size.x / 2, c.y - gal.size.y / 2}, gal, tc);
  return r;
}

Response Ui::label(std::string_view text, float size, Color color, Wrap wrap, FontKind font) {
  float width =
      wrap == Wrap::None ? std::numeric_limits<float>::infinity() : std::max(1.0f, available_size().x);
  // Unwrapped text gets an infinite width. Otherwise the width is at least 1, so a region with no
  // room left still yields rows.
  Galley gal = ctx_->layout(text, size, font, width, wrap);
  Response r = allocate_exact_size(gal.size, Sense::Hover);
  painter().text(r.rect.min, gal, color);
  return r;
}

namespace {

// Pushes the look of a toolkit text edit without a frame of its own.
struct EditStyle {
  EditStyle(ImFont* font, const Ui::TextEditLook& look, float pad_y) {
    ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, pad_y});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0u);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(look.text_color));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, im_color(look.hint_color));
  }
  ~EditStyle() {
    // The counts must match the constructor: five colours, two variables and one font. The object
    // has to go out of scope in the window in which it was made.
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
  }
  EditStyle(const EditStyle&) = delete;
  EditStyle& operator=(const EditStyle&) = delete;
};

}  // namespace

// A single-line edit by the toolkit in a given rectangle. It does not advance the region, so the
// caller reserves the space.
Response Ui::text_edit_line(Id id, const Rect& rect, std::string& text, const TextEditLook& look) {
  ImFont* font = ctx_->impl().font(look.text_size, FontKind::Proportional);
  // The toolkit draws the edited text itself, not by way of layout(), so missing characters have
  // to be noted here.
  ctx_->impl().note_missing(font, text);
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  {
    // The padding centres the text in the height: a 24 high rectangle and a 14 point text leave 5
    // above and below.
    EditStyle es(font, look, std::max(0.0f, (rect.height() - look.text_size) / 2));
    ImGui::SetCursorScreenPos(im(rect.min));
    ImGui::SetNextItemWidth(rect.width());
    ImGui::BeginDisabled(!enabled_);
    // Replaces the id stack's top with ours, so the edit keeps its state by our id wherever it is
    // drawn. had_focus() rebuilds the same id.
    ImGui::PushOverrideID(imgui_id(id));
    const ImGuiInputTextFlags flags = look.read_only ? ImGuiInputTextFlags_ReadOnly : 0;
    std::string hint(look.hint);
    r.changed = ImGui::InputTextWithHint("##t", hint.c_str(), &text, flags);
    ImGui::PopID();
    // These queries refer to the item submitted last, so they must stay ahead of any other item.
    r.hovered = ImGui::IsItemHovered();
    r.has_focus = ImGui::IsItemActive();
    r.lost_focus = ImGui::IsItemDeactivated();
    r.clicked = ImGui::IsItemClicked();
    ImGui::EndDisabled();
  }
  if (r.hovered) ctx_->set_cursor(CursorIcon::Text);
  // The edit bypasses Painter, so its text is entered in the shape log by hand, as the hint when
  // the field is empty.
  if (ShapeLog* log = ctx_->shape_log()) {
    const bool hint = text.empty();
    log->shapes.push_back({.kind = ShapeKind::Text,
                           .points = {rect.min, rect.max},
                           .color = hint ? look.hint_color : look.text_color,
                           .text = hint ? std::string(look.hint) : text,
                           .font_size = look.text_size});
  }
  return r;
}

float Ui::text_row_height(float size) const {
  // Must equal the row height layout() uses, because the multi-line edit turns a pointer position
  // into a row with it.
  return size;
}

namespace {

// Steps back by one whole UTF-8 character, so a caret does not land inside a sequence. The start
// of the text maps to itself, as the end does in next_char().
std::size_t prev_char(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  return at - unicode::decode_last(s.substr(0, at)).length;
}
std::size_t next_char(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  return at + unicode::decode_first(s.substr(at)).length;
}

// The row holding byte `at` and the x of that byte in it.
std::pair<std::size_t, float> caret_row(Context& ctx, const Galley& g, std::string_view text,
                                        std::size_t at) {
  // Row starts ascend, so the last one not after `at` is the row wanted.
  std::size_t row = 0;
  for (std::size_t i = 0; i < g.rows.size(); ++i)
    if (g.rows[i].begin <= at) row = i;
  const auto& r = g.rows[row];
  // Clamped because blanks at a wrap belong to no row. With "aa" at 0 and "bb" at 3, byte 2 sits
  // at the end of the first row and byte 3 at the start of the second.
  std::size_t in_row = std::min(at - r.begin, r.text.size());
  float x = ctx.layout(text.substr(r.begin, in_row), g.font_size).size.x;
  if (in_row == 0) x = 0;
  return {row, x};
}

// The byte of row `row` nearest to x.
std::size_t byte_at(Context& ctx, const Galley& g, std::size_t row, float x) {
  const auto& r = g.rows[row];
  std::string_view s = r.text;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t n = next_char(s, at);
    float left = ctx.layout(s.substr(0, at), g.font_size).size.x;
    float right = ctx.layout(s.substr(0, n), g.font_size).size.x;
    // The middle of each character decides. With characters 8 wide, x = 11 passes the first
    // (middle 4) and stops before the second (middle 12), so the caret goes after one character.
    // An x beyond the row gives its end.
    if (x < (left + right) / 2) break;
    at = n;
  }
  return r.begin + at;
}

}  // namespace

// An edit of our own on top of layout(), so that its wrapping matches the painted text. In a frame
// it lays out the text, handles the pointer, applies the keys, lays out again if the text changed,
// and paints. It grows beyond `rows` with its content and leaves it to the caller to reserve the
// space.
Response Ui::text_edit_multiline(Id id, Vec2 pos, float width, unsigned rows, std::string& text,
                                 const TextEditLook& look) {
  ImGuiContext& g = *GImGui;
  const ImGuiID iid = imgui_id(id);
  Galley gal = ctx_->layout(text, look.text_size, FontKind::Proportional, width, Wrap::Words);
  const float row_h = text_row_height(look.text_size);
  auto height_of = [&](const Galley& gg) {
    return row_h * static_cast<float>(std::max<std::size_t>(rows, std::max<std::size_t>(1, gg.rows.size())));
  };
  Rect rect = Rect::from_min_size(pos, {width, height_of(gal)});
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  const ImRect bb(im(rect.min), im(rect.max));
  ImGui::ItemAdd(bb, iid);
  r.hovered =
      ImGui::ItemHoverable(bb, iid) || (g.ActiveId == iid && ImGui::IsMouseHoveringRect(bb.Min, bb.Max));
  // The caret is a byte offset kept in the context's memory under the widget's id; a new one
  // starts at the end. It is clamped each frame, since the caller may have shortened the text
  // meanwhile.
  std::string caret_key = fmt::format("caret\x1f{}", id);
  std::size_t* caret = ctx_->memory_get<std::size_t>(caret_key);
  if (caret == nullptr) caret = &ctx_->memory_put<std::size_t>(caret_key, text.size());
  *caret = std::min(*caret, text.size());

  const bool was_active = g.ActiveId == iid;
  if (enabled_ && r.hovered && ImGui::IsMouseClicked(0)) {
    ImGui::SetActiveID(iid, g.CurrentWindow);
    ImGui::SetFocusID(iid, g.CurrentWindow);
    Vec2 m{g.IO.MousePos.x - rect.min.x, g.IO.MousePos.y - rect.min.y};
    // A press above the first row counts as the first and one below the last as the last. The
    // subtraction relies on layout() returning at least one row.
    std::size_t row = std::min(gal.rows.size() - 1, static_cast<std::size_t>(std::max(0.0f, m.y / row_h)));
    *caret = byte_at(*ctx_, gal, row, m.x);
    // A press outside, or being disabled, drops the focus in the branch below; a press inside has
    // just set it.
    r.clicked = true;
  } else if (was_active && (ImGui::IsMouseClicked(0) || !enabled_)) {
    ImGui::ClearActiveID();
  }
  bool active = g.ActiveId == iid;
  if (active) {
    // The toolkit releases an active item that is not reported in a frame.
    ImGui::KeepAliveID(iid);
    // Claims the arrows, Home, End and cancel, so that keyboard navigation does not move to
    // another widget while they move the caret.
    g.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (ImU64{1} << ImGuiKey_Home) | (ImU64{1} << ImGuiKey_End);
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k)); };
    std::string before = text;
    for (ImWchar c : g.IO.InputQueueCharacters) {
      // Control characters other than tab are dropped. Line breaks come from the Enter key below,
      // so one press cannot insert two.
      if (c < 0x20 && c != '\t') continue;
      std::string bytes;
      unicode::append_utf8(bytes, c);
      text.insert(*caret, bytes);
      *caret += bytes.size();
    }
    // Emptied so that no widget drawn later receives the same characters.
    g.IO.InputQueueCharacters.resize(0);
    if (pressed(ImGuiKey_Enter)) {
      text.insert(*caret, "\n");
      *caret += 1;
    }
    if (pressed(ImGuiKey_Backspace) && *caret > 0) {
      std::size_t p = prev_char(text, *caret);
      text.erase(p, *caret - p);
      *caret = p;
    }
    if (pressed(ImGuiKey_Delete) && *caret < text.size())
      text.erase(*caret, next_char(text, *caret) - *caret);
    if (pressed(ImGuiKey_LeftArrow)) *caret = prev_char(text, *caret);
    if (pressed(ImGuiKey_RightArrow)) *caret = next_char(text, *caret);
    if (g.IO.KeyCtrl && pressed(ImGuiKey_V)) {
      if (const char* clip = ImGui::GetClipboardText()) {
        // Pasted text is made valid UTF-8 first, because the caret moves by decoding whole
        // characters.
        std::string s = unicode::to_valid_utf8(clip);
        text.insert(*caret, s);
        *caret += s.size();
      }
    }
    if (text != before) {
      r.changed = true;
      // The rows must match the new text before the caret is looked up in them, and the height
      // below depends on them too.
      gal = ctx_->layout(text, look.text_size, FontKind::Proportional, width, Wrap::Words);
    }
    // Taken after all edits and sideways moves. Up and Down look for the byte nearest to this x in
    // the neighbouring row; in the first and the last row they do nothing.
    auto [row, x] = caret_row(*ctx_, gal, text, *caret);
    if (pressed(ImGuiKey_Home)) *caret = gal.rows[row].begin;
    if (pressed(ImGuiKey_End)) *caret = gal.rows[row].begin + gal.rows[row].text.size();
    if (pressed(ImGuiKey_UpArrow) && row > 0) *caret = byte_at(*ctx_, gal, row - 1, x);
    if (pressed(ImGuiKey_DownArrow) && row + 1 < gal.rows.size()) *caret = byte_at(*ctx_, gal, row + 1, x);
    if (pressed(ImGuiKey_Escape)) ImGui::ClearActiveID();
    active = g.ActiveId == iid;
  }
  r.has_focus = active;
  r.lost_focus = was_active && !active;
  if (r.hovered && enabled_) ctx_->set_cursor(CursorIcon::Text);
  // Computed again because a line typed in this frame may have added a row.
  rect = Rect::from_min_size(pos, {width, height_of(gal)});
  r.rect = rect;

  Painter p = painter();
  if (text.empty()) {
    Galley hint = ctx_->layout(look.hint, look.text_size, FontKind::Proportional, width, Wrap::Words);
    p.text(rect.min, hint, look.hint_color);
  } else {
    p.text(rect.min, gal, enabled_ ? look.text_color : faded(look.text_color, g.Style.DisabledAlpha));
  }
  if (active) {
    // Looked up anew, as the keys above may have moved the caret since the last time.
    auto [row, x] = caret_row(*ctx_, gal, text, *caret);
    Vec2 top{rect.min.x + x, rect.min.y + row_h * static_cast<float>(row)};
    p.line(top, {top.x, top.y + row_h}, {1, look.text_color});
  }
  return r;
}

Response Ui::slider(double& value, const SliderRange& range) {
  Id id = next_auto_id();
  const Style& st = style();
  const float h = st.interact_size.y;
  Rect rect = place({range.width, h});
  take(rect);
  // A NaN passes through clamp unchanged, since its comparisons are all false, so it is replaced
  // first. The clamp needs min not above max. Neither correction sets r.changed, which reports the
  // user's edits.
  if (std::isnan(value)) value = range.min;
  value = std::clamp(value, range.min, range.max);
  const double span = range.max - range.min;
  // The narrower the range, the more digits: 0 to 100 shows none, 0 to 20 one, 0 to 1 two, and
  // anything smaller three.
  const int decimals = span >= 100 ? 0 : span >= 10 ? 1 : span >= 1 ? 2 : 3;
  // The value is shown beside the rail, laid out here as plain text: the
  // toolkit's slider format is a printf format and is given none.
  auto shown = [&](double v) { return fmt::format("{:.{}f}{}", v, decimals, range.suffix); };
  // Reserves the wider of the two end values, so the rail keeps its length while the number
  // changes.
  const float text_w =
      std::max(ctx_->layout(shown(range.min), 14).size.x, ctx_->layout(shown(range.max), 14).size.x);
  // A width of 200 with a 30 wide text and a spacing of 8 leaves 162 for the rail; it does not
  // shrink below 40.
  const float rail_w = std::max(range.width - text_w - st.item_spacing.x, 40.0f);
  const Rect frame = Rect::from_min_size(rect.min, {rail_w, h});

  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  // The toolkit's slider handles the pointer and the keys but stays invisible: its five colours
  // are transparent, and the visible one is painted afterwards. The padding makes its frame
  // exactly h high.
  ImGui::SetCursorScreenPos(im(frame.min));
  ImGui::SetNextItemWidth(rail_w);
  ImGui::PushFont(ctx_->impl().font(14, FontKind::Proportional));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, (h - 14) / 2});
  for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_SliderGrab,
                     ImGuiCol_SliderGrabActive})
    ImGui::PushStyleColor(c, 0u);
  ImGui::BeginDisabled(!enabled_);
  ImGui::PushOverrideID(imgui_id(id));
  double lo = range.min;
  double hi = range.max;
  // The flags keep the value in range, turn off typing into the slider, and stop it from being
  // rounded by the empty format.
  r.changed = ImGui::SliderScalar(
      "##s", ImGuiDataType_Double, &value, &lo, &hi, "",
      ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput | ImGuiSliderFlags_NoRoundToFormat);
  ImGui::PopID();
  r.hovered = ImGui::IsItemHovered();
  r.has_focus = ImGui::IsItemActive();
  ImGui::EndDisabled();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar();
  ImGui::PopFont();

  // The rail (3 points), its filled part left of the handle, and a round
  // handle, where the toolkit's grab would be.
  const float fade = enabled_ ? 1.0f : GImGui->Style.DisabledAlpha;
  const float grab = GImGui->Style.GrabMinSize;
  // A range of zero length puts the handle at the left end and avoids a division by zero.
  const double t = span > 0 ? (value - range.min) / span : 0.0;
  // Has to follow the toolkit's own mapping, or the handle would drift from the pointer. With a
  // grab of 10 and a frame from 0 to 162, the centre runs from 7 to 155, and half way is 81.
  const float left = frame.min.x + 2 + grab / 2;
  const float right = frame.max.x - 2 - grab / 2;
  const float x = left + static_cast<float>(t) * (right - left);
  const float cy = frame.center().y;
  const float rail_h = st.slider_rail_height;
  Painter p = painter();
  p.rect_filled({{left, cy - rail_h / 2}, {right, cy + rail_h / 2}}, rail_h / 2,
                faded(st.inactive_fill, fade));
  p.rect_filled({{left, cy - rail_h / 2}, {x, cy + rail_h / 2}}, rail_h / 2, faded(st.selection_fill, fade));
  const bool hot = r.hovered || r.has_focus;
  p.circle_filled({x, cy}, grab * 0.7f, faded(hot ? st.hovered_fill : st.inactive_fill, fade));
  p.circle_stroke({x, cy}, grab * 0.7f, {1, faded(st.inactive_fg, fade)});
  // Formatted after the slider has run, so the number already shows this frame's change.
  Galley value_text = ctx_->layout(shown(value), 14);
  p.text({frame.max.x + st.item_spacing.x, cy - value_text.size.y / 2}, value_text, faded(st.text, fade));
  return r;
}

}  // namespace cw::ui
