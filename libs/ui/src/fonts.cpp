// Fonts: the font files found through fontconfig and the toolkit's atlas,
// baked per face and size as texts first ask for them.
#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "context_impl.hpp"
#include "cw/core/unicode.hpp"

namespace cw::ui {

namespace {

std::string font_file(const char* family) {
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern == nullptr) return path;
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
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

}  // namespace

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

const std::vector<char>* Context::Impl::data_of(const std::string& path) {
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
void Context::Impl::build_fonts() {
  if (!extra.empty() && lazy_files) files = std::exchange(lazy_files, nullptr)();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas->GetGlyphRangesDefault());
  static const ImWchar kPunctuation[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};
  builder.AddRanges(kPunctuation);
  for (ImWchar c : extra) builder.AddChar(c);
  ranges.clear();
  builder.BuildRanges(&ranges);

  auto add = [&](const std::string& path, float size, bool merge, int face = 0) -> ImFont* {
    const std::vector<char>* data = path.empty() ? nullptr : data_of(path);
    if (data == nullptr || data->empty()) return nullptr;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.MergeMode = merge;
    cfg.SizePixels = size;
    cfg.OversampleH = 1;
    cfg.FontNo = face;
    return atlas->AddFontFromMemoryTTF(const_cast<char*>(data->data()), static_cast<int>(data->size()), size,
                                       &cfg, ranges.Data);
  };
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
  // text asks for it; until then the nearest baked face stands in, scaled.
  proportional[3] = add_set(files.proportional, sizes[3]);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (i != 3) proportional[i] = wanted[i] ? add_set(files.proportional, sizes[i]) : nullptr;
  monospace = monospace_wanted ? add_set(files.monospace, kMonospaceSize) : nullptr;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    strong[i] =
        strong_wanted[i] ? add_set(files.strong.empty() ? files.proportional : files.strong, sizes[i]) : nullptr;
  sprites.reserve(atlas);
  text_rows.reserve(atlas);
  icon_sprites.reserve(atlas);
  atlas->Build();
  sprites.bake_all(atlas);
  atlas_changes.areas.clear();  // the whole atlas goes up after a build
  text_rows.built(atlas);
  icon_sprites.built(atlas);
  fonts_changed = true;
  pending = false;
}

// Marks a face or size for the next atlas build.
void Context::Impl::want(bool& flag) {
  if (flag) return;
  flag = true;
  pending = true;
}

ImFont* Context::Impl::font(float size, FontKind kind) {
  if (kind == FontKind::Monospace) {
    if (monospace != nullptr) return monospace;
    want(monospace_wanted);
    return proportional[3];
  }
  // A size to half a point joins the faces' sizes while there is room.
  const float asked = std::round(size * 2) / 2;
  if (asked >= 6 && asked <= 96 && sizes.size() < kMaxFaceSizes &&
      std::find(sizes.begin(), sizes.end(), asked) == sizes.end())
    sizes.push_back(asked);
  std::size_t best = 0;
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (std::abs(sizes[i] - size) < std::abs(sizes[best] - size)) best = i;
  // Until its face is baked, the nearest baked one stands in, scaled.
  auto stand_in = [&](const std::array<ImFont*, kMaxFaceSizes>& faces) {
    ImFont* near = nullptr;
    float gap = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i)
      if (faces[i] != nullptr && (near == nullptr || std::abs(sizes[i] - size) < gap)) {
        near = faces[i];
        gap = std::abs(sizes[i] - size);
      }
    return near;
  };
  if (kind == FontKind::Strong) {
    if (strong[best] != nullptr) return strong[best];
    want(strong_wanted[best]);
    if (proportional[best] != nullptr) return proportional[best];
    ImFont* f = stand_in(proportional);
    return f != nullptr ? f : proportional[3];
  }
  if (proportional[best] != nullptr) return proportional[best];
  want(wanted[best]);
  ImFont* f = stand_in(proportional);
  return f != nullptr ? f : proportional[3];
}

void Context::Impl::note_missing(ImFont* f, std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    if (static_cast<unsigned char>(rest.front()) < 0x80) {
      rest.remove_prefix(1);
      continue;
    }
    char32_t c = unicode::pop_front(rest);
    // The toolkit is built with 16-bit characters and draws each one past
    // U+FFFF as the replacement character, so that is the glyph it needs.
    if (c > 0xFFFF) c = unicode::replacement_character;
    auto w = static_cast<ImWchar>(c);
    if (f->FindGlyphNoFallback(w) != nullptr || noted.contains(w)) continue;
    noted.insert(w);
    extra.insert(w);
    pending = true;
  }
}

bool Context::fonts_changed() const {
  return impl_->fonts_changed;
}
void Context::fonts_uploaded() {
  impl_->fonts_changed = false;
  impl_->atlas_changes.areas.clear();
}
const std::vector<FontTextureArea>& Context::font_texture_changes() const {
  return impl_->atlas_changes.areas;
}
void Context::font_areas_uploaded() {
  impl_->atlas_changes.areas.clear();
}
void Context::font_atlas_pixels(unsigned char** pixels, int* width, int* height) {
  ImGui::SetCurrentContext(impl_->imgui);
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(pixels, width, height);
}

void Context::set_fonts(FontFiles fonts) {
  impl_->files = std::move(fonts);
  impl_->noted.clear();  // characters not found before may be in the new files
  if (!impl_->extra.empty()) impl_->pending = true;
}

void Context::set_fonts_lazily(std::function<FontFiles()> lazy) {
  impl_->lazy_files = std::move(lazy);
  impl_->noted.clear();
  if (!impl_->extra.empty()) impl_->pending = true;
}

void Context::update_fonts() {
  ImGui::SetCurrentContext(impl_->imgui);
  if (impl_->pending) {
    impl_->build_fonts();
    ImGui::GetIO().FontDefault = impl_->proportional[3];
  } else if (impl_->sprites.bake_wanted(ImGui::GetIO().Fonts)) {
    // The same atlas: only the sprites' sheet goes up again.
    if (const auto area = impl_->sprites.sheet_area(ImGui::GetIO().Fonts))
      impl_->atlas_changes.note(*area);
    else
      impl_->fonts_changed = true;
  }
}

}  // namespace cw::ui
