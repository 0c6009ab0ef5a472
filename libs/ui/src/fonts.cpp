// Fonts: the font files found through fontconfig and the toolkit's atlas,
// baked per face and size as texts first ask for them.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <optional>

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

namespace {

FontFiles find_default_font_files() {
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

}  // namespace

FontFiles default_font_files() {
  static const FontFiles files = find_default_font_files();
  return files;
}

MappedFont::~MappedFont() {
  if (bytes != nullptr) ::munmap(const_cast<unsigned char*>(bytes), size);
}

// A font file mapped, not read: only the pages the lookups and the glyphs
// baked touch become resident, which matters for large collections.
const MappedFont* Context::Impl::data_of(const std::string& path) {
  for (const auto& f : file_data)
    if (f->path == path) return f->bytes != nullptr ? f.get() : nullptr;
  auto f = std::make_unique<MappedFont>();
  f->path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      f->bytes = static_cast<const unsigned char*>(p);
      f->size = static_cast<std::size_t>(st.st_size);
    }
  }
  if (fd >= 0) ::close(fd);
  file_data.push_back(std::move(f));  // a file that does not open is not tried again
  return file_data.back()->bytes != nullptr ? file_data.back().get() : nullptr;
}

// Which characters each face maps, asked of FreeType as the atlas's
// builder asks it.
struct GlyphCoverage {
  struct Face {
    const void* bytes;
    int index;
    FT_Face face;  // null when the bytes hold no such face
  };
  FT_Library library = nullptr;
  std::vector<Face> faces;

  GlyphCoverage() { FT_Init_FreeType(&library); }
  ~GlyphCoverage() {
    for (auto& f : faces)
      if (f.face != nullptr) FT_Done_Face(f.face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  GlyphCoverage(const GlyphCoverage&) = delete;
  GlyphCoverage& operator=(const GlyphCoverage&) = delete;

  FT_Face face_of(const unsigned char* bytes, std::size_t size, int index) {
    for (const auto& f : faces)
      if (f.bytes == bytes && f.index == index) return f.face;
    FT_Face face = nullptr;
    if (library == nullptr ||
        FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), index, &face) != 0)
      face = nullptr;
    if (face != nullptr) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    faces.push_back({bytes, index, face});
    return face;
  }
};

namespace {

FontSource file_source(const std::string& file, int face = 0) {
  FontSource s;
  s.file = file;
  s.face = face;
  return s;
}

struct FaceBytes {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  int face = 0;
};

}  // namespace

// The faces of one family in the order they are tried: the main face, then
// the fallbacks (once a text needed one, or from the start for the files'
// symbols), with the proportional file last when a lead set the family's
// first faces.
std::vector<FontSource> Context::Impl::family(const FontSource& main, bool lead) const {
  std::vector<FontSource> out;
  if (lead && !files.proportional_lead.empty())
    out = files.proportional_lead;
  else
    out.push_back(main);
  if (!extra.empty() || !files.symbols.empty())
    for (std::size_t i = 0; i < files.fallbacks.size(); ++i)
      out.push_back(
          file_source(files.fallbacks[i], i < files.fallback_faces.size() ? files.fallback_faces[i] : 0));
  if (lead && !files.proportional_lead.empty()) out.push_back(main);
  return out;
}

// Only glyphs baked into the atlas draw, so each size the widgets use is
// baked, with the characters met so far. The atlas never copies a font's
// bytes (each file is read once and shared by every face and size), and a
// face after the first is merged only with the characters that no earlier
// face of its family maps.
void Context::Impl::build_fonts() {
  if (std::exchange(default_files, false)) files = default_font_files();
  if (!extra.empty() && lazy_files) files = std::exchange(lazy_files, nullptr)();
  if (!coverage) coverage = std::make_shared<GlyphCoverage>();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  face_ranges.clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;  // no rows past the last glyph
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas->GetGlyphRangesDefault());
  static const ImWchar kPunctuation[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};
  builder.AddRanges(kPunctuation);
  for (char32_t c : files.symbols)
    if (c <= 0xFFFF) builder.AddChar(static_cast<ImWchar>(c));
  for (ImWchar c : extra) builder.AddChar(c);
  ranges.clear();
  builder.BuildRanges(&ranges);
  std::vector<ImWchar> chars;
  for (int i = 0; i + 1 < ranges.Size && ranges[i] != 0; i += 2)
    for (unsigned c = ranges[i]; c <= ranges[i + 1]; ++c) chars.push_back(static_cast<ImWchar>(c));

  auto bytes_of = [&](const FontSource& s) -> std::optional<FaceBytes> {
    if (s.bytes != nullptr && s.size > 0) return FaceBytes{s.bytes, s.size, s.face};
    const MappedFont* data = s.file.empty() ? nullptr : data_of(s.file);
    if (data == nullptr) return std::nullopt;
    return FaceBytes{data->bytes, data->size, s.face};
  };
  auto add = [&](const FaceBytes& b, float size, bool merge, const ImWchar* glyphs) -> ImFont* {
    ImFontConfig cfg;
    // Owned, so the atlas takes the pointer instead of a copy; disowned
    // right after, so it never frees bytes that are ours.
    cfg.FontDataOwnedByAtlas = true;
    cfg.MergeMode = merge;
    cfg.SizePixels = size;
    cfg.OversampleH = 1;
    cfg.FontNo = b.face;
    ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(b.bytes), static_cast<int>(b.size),
                                            size, &cfg, glyphs);
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    return f;
  };
  // The faces of a family that serve a character, each with the ranges it
  // serves; the first face takes every range, as the font's own.
  struct Merged {
    FaceBytes bytes;
    const ImWchar* glyphs;
  };
  auto plan = [&](const std::vector<FontSource>& sources) {
    std::vector<Merged> out;
    std::vector<FaceBytes> faces;
    for (const auto& s : sources)
      if (auto b = bytes_of(s)) faces.push_back(*b);
    if (faces.empty()) return out;
    out.push_back({faces[0], ranges.Data});
    std::vector<std::vector<ImWchar>> served(faces.size());
    for (ImWchar c : chars)
      for (std::size_t i = 0; i < faces.size(); ++i) {
        FT_Face face = coverage->face_of(faces[i].bytes, faces[i].size, faces[i].face);
        if (face == nullptr || FT_Get_Char_Index(face, c) == 0) continue;
        if (i > 0) served[i].push_back(c);
        break;
      }
    for (std::size_t i = 1; i < faces.size(); ++i) {
      if (served[i].empty()) continue;
      std::vector<ImWchar>& r = face_ranges.emplace_back();
      for (ImWchar c : served[i]) {
        if (!r.empty() && r.back() + 1 == c)
          r.back() = c;
        else
          r.insert(r.end(), {c, c});
      }
      r.push_back(0);
      out.push_back({faces[i], r.data()});
    }
    return out;
  };
  auto add_set = [&](const std::vector<Merged>& faces, float size) -> ImFont* {
    ImFont* f = nullptr;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      ImFont* added = add(faces[i].bytes, size, i > 0, faces[i].glyphs);
      if (i == 0) f = added;
    }
    if (f == nullptr) {
      ImFontConfig cfg;
      cfg.SizePixels = size;
      f = atlas->AddFontDefault(&cfg);
    }
    return f;
  };
  const std::vector<Merged> proportional_faces = plan(family(file_source(files.proportional), true));
  // The body size goes first: it is the toolkit's default font, and the
  // one baked from the start. Every other face and size is baked once a
  // text asks for it; until then the nearest baked face stands in, scaled.
  proportional[3] = add_set(proportional_faces, sizes[3]);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (i != 3) proportional[i] = wanted[i] ? add_set(proportional_faces, sizes[i]) : nullptr;
  monospace =
      monospace_wanted ? add_set(plan(family(file_source(files.monospace), false)), kMonospaceSize) : nullptr;
  const bool any_strong = std::find(strong_wanted.begin(), strong_wanted.end(), true) != strong_wanted.end();
  const std::vector<Merged> strong_faces = !any_strong ? std::vector<Merged>{}
                                           : files.strong.empty()
                                               ? proportional_faces
                                               : plan(family(file_source(files.strong), false));
  for (std::size_t i = 0; i < sizes.size(); ++i)
    strong[i] = strong_wanted[i] ? add_set(strong_faces, sizes[i]) : nullptr;
  sprites.reserve(atlas);
  text_rows.reserve(atlas);
  icon_sprites.reserve(atlas);
  atlas->Build();
  // The build's scratch (every face's glyph bitmaps) is freed by now; hand
  // it back rather than keep it resident for the next build.
  ::malloc_trim(0);
  sprites.bake_all(atlas);
  atlas_changes.areas.clear();  // the whole atlas goes up after a build
  text_rows.built(atlas);
  icon_sprites.built(atlas);
  ++atlas_epoch;
  fonts_changed = true;
  pending = false;
}

void Context::Impl::build_fonts_now() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui);
  build_fonts();
  ImGui::GetIO().FontDefault = proportional[3];
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

// Marks a face or size for the next atlas build.
void Context::Impl::want(bool& flag) {
  if (flag) return;
  flag = true;
  pending = true;
}

ImFont* Context::Impl::font(float size, FontKind kind) {
  // Text laid out before the first frame bakes the fonts then.
  if (proportional[3] == nullptr) build_fonts_now();
  return face_for(size, kind);
}

ImFont* Context::Impl::face_for(float size, FontKind kind) {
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
  if (impl_->proportional[3] == nullptr) impl_->build_fonts_now();
  ImGui::SetCurrentContext(impl_->imgui);
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(pixels, width, height);
}

void Context::set_fonts(FontFiles fonts) {
  // The same files again: what is baked stands.
  if (!impl_->default_files && fonts == impl_->files) return;
  impl_->files = std::move(fonts);
  impl_->default_files = false;
  impl_->noted.clear();  // characters not found before may be in the new files
  impl_->pending = true;
}

void Context::bake_fonts(std::span<const TextFace> faces) {
  for (const TextFace& f : faces) (void)impl_->face_for(f.size, f.kind);
  update_fonts();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  font_atlas_pixels(&pixels, &width, &height);
}

void Context::set_fonts_lazily(std::function<FontFiles()> lazy) {
  impl_->lazy_files = std::move(lazy);
  impl_->noted.clear();
  if (!impl_->extra.empty()) impl_->pending = true;
}

void Context::set_fonts_of(const Context& other) {
  set_fonts(other.impl_->files);
  impl_->default_files = other.impl_->default_files;
  impl_->lazy_files = other.impl_->lazy_files;
}

void Context::update_fonts() {
  ImGui::SetCurrentContext(impl_->imgui);
  if (impl_->pending) {
    impl_->build_fonts_now();
  } else if (impl_->sprites.bake_wanted(ImGui::GetIO().Fonts)) {
    ++impl_->atlas_epoch;
    // The same atlas: only the sprites' sheet goes up again.
    if (const auto area = impl_->sprites.sheet_area(ImGui::GetIO().Fonts))
      impl_->atlas_changes.note(*area);
    else
      impl_->fonts_changed = true;
  }
}

}  // namespace cw::ui
