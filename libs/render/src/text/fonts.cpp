/*
 * Supplies font faces from two sources: fonts held in the program's own data, and installed fonts
 * found through fontconfig. Held faces are parsed once into a list for each kind; system faces are
 * mapped and parsed on first request, then cached by their slot in the database.
 * fallback_font_families joins the system parts to find a face for one character, trying preferred
 * families before walking the database. The caches sit behind separate mutexes, and faces are
 * never freed, so their pointers stay valid. The measures at the end scale font units by a
 * FontSet's size and its first face.
 */
#include "cw/render/text/fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <spdlog/spdlog.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "held_font_data.hpp"

namespace cw::render {

// Matching is exact and case-sensitive: "Serif" or an empty name falls through to SansSerif.
FontKind font_kind_from_name(std::string_view name) {
  if (name == "serif") return FontKind::Serif;
  if (name == "mono" || name == "monospace") return FontKind::Mono;
  if (name == "heavy") return FontKind::Heavy;
  return FontKind::SansSerif;
}

// Returns null when the bytes hold no usable face. The blob borrows the bytes without copying
// them, so the caller must keep them in place, unchanged, for as long as the face lives, which
// here means for the rest of the process.
const FontFace* FontFace::parse(const unsigned char* bytes, std::size_t size, unsigned index) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes), static_cast<unsigned>(size),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, index);
  // The face holds its own reference to the blob, so this one can be dropped at once.
  hb_blob_destroy(blob);
  // HarfBuzz answers unreadable data with an empty face, not with null, so a glyph count of 0 is
  // the sign of failure.
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return nullptr;
  }
  // Faces are never freed: they are handed out for the life of the process.
  auto* f = new FontFace();
  f->face_ = face;
  f->index_ = index;
  f->units_per_em_ = static_cast<int>(std::max(hb_face_get_upem(face), 1u));
  f->font_ = hb_font_create(face);
  // A scale equal to the units per em makes HarfBuzz report advances and metrics in the face's own
  // font units. It has to be set before the font is made immutable, after which setters have no
  // effect.
  hb_font_set_scale(f->font_, f->units_per_em_, f->units_per_em_);
  hb_font_make_immutable(f->font_);
  hb_position_t value = 0;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value))
    f->ascender_ = value;
  if (hb_ot_metrics_get_position(f->font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value))
    f->descender_ = value;
  return f;
}

// Returns 0, the missing glyph, when the face does not map the character; if_maps relies on this.
std::uint32_t FontFace::glyph_index(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(font_, c, &glyph) ? glyph : 0;
}

int FontFace::advance(std::uint32_t glyph) const {
  return hb_font_get_glyph_h_advance(font_, glyph);
}

namespace {
// Indexed by the numeric value of FontKind, so the order here must follow that enumeration.
constexpr const char* kKindNames[] = {"SansSerif", "Serif", "Mono", "Heavy"};
}  // namespace

std::vector<HeldFontBytes> held_font_bytes(FontKind kind) {
  std::vector<HeldFontBytes> out;
  const detail::HeldFontData* symbols = nullptr;
  for (std::size_t i = 0; i < detail::held_font_count; ++i) {
    const detail::HeldFontData& d = detail::held_font_data[i];
    if (std::string_view(d.kind) == "Symbols") symbols = &d;
    if (std::string_view(d.kind) == kKindNames[static_cast<std::size_t>(kind)])
      out.push_back({d.bytes, d.size});
  }
  // Symbols come after the kind's own fonts, the same order held_faces uses, so the kind's fonts
  // are met first.
  if (symbols != nullptr) out.push_back({symbols->bytes, symbols->size});
  return out;
}

const std::vector<const FontFace*>& held_faces(FontKind kind) {
  // A function-local static is initialised once even when several threads arrive together, so the
  // lists need no mutex and are read-only afterwards.
  static const std::array<std::vector<const FontFace*>, 4> lists = [] {
    std::array<std::vector<const FontFace*>, 4> out;
    const auto& names = kKindNames;
    const FontFace* symbols = nullptr;
    for (std::size_t i = 0; i < detail::held_font_count; ++i) {
      const detail::HeldFontData& d = detail::held_font_data[i];
      // Parsed before the lists are built, so that the four of them share one symbols face.
      if (std::string_view(d.kind) == "Symbols") symbols = FontFace::parse(d.bytes, d.size, 0);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t i = 0; i < detail::held_font_count; ++i) {
        const detail::HeldFontData& d = detail::held_font_data[i];
        if (std::string_view(d.kind) != names[k]) continue;
        if (const FontFace* face = FontFace::parse(d.bytes, d.size, 0))
          out[k].push_back(face);
        else
          spdlog::warn("held font {} {} does not parse; left out", d.kind, d.subset);
      }
      if (symbols) out[k].push_back(symbols);
    }
    return out;
  }();
  return lists[static_cast<std::size_t>(kind)];
}

FontSet font_set(FontKind kind, float size) {
  return FontSet{held_faces(kind), size};
}

const char* held_font_licences() {
  return detail::held_font_licences;
}

// The system font database: fontconfig's list of every installed face, in
// its own order, and its matcher.
namespace {

struct SystemEntry {
  std::string file;
  unsigned index = 0;
};

struct SystemDatabase {
  FcConfig* config = nullptr;
  std::vector<SystemEntry> entries;
  // Leads from a file and face index back to a position in entries, which is how best_match turns
  // fontconfig's answer into a slot.
  std::map<std::pair<std::string, unsigned>, std::uint32_t> slot_of;
};

const SystemDatabase& database() {
  static const SystemDatabase db = [] {
    SystemDatabase d;
    FcInit();
    d.config = FcConfigGetCurrent();
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(d.config, all, objects);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      // The file string belongs to the pattern, so it is copied here before the set is destroyed.
      SystemEntry e{reinterpret_cast<const char*>(file), static_cast<unsigned>(index)};
      // Runs before the push, while the size still equals the new entry's position and e has not
      // been moved from. If a file and index are listed twice, emplace keeps the first slot.
      d.slot_of.emplace(std::pair{e.file, e.index}, static_cast<std::uint32_t>(d.entries.size()));
      d.entries.push_back(std::move(e));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    return d;
  }();
  return db;
}

// The database's best face of `family` at weight 700, normal width and
// style; fontconfig always answers, so only an answer of that family counts.
std::optional<FaceId> best_match(const SystemDatabase& db, const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
  // first and the defaults second.
  FcConfigSubstitute(db.config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(db.config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<FaceId> id;
  bool same_family = false;
  FcChar8* name = nullptr;
  // A face can carry several family names, for instance in different languages, so they are
  // compared until the list ends.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (std::string_view(reinterpret_cast<const char*>(name)) == family) same_family = true;
  FcChar8* file = nullptr;
  int index = 0;
  if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // A match whose file and index are not in the listed database gives no id. The strings read
    // from match stay valid until it is destroyed below, so the lookup comes first.
    auto it = db.slot_of.find({reinterpret_cast<const char*>(file), static_cast<unsigned>(index)});
    if (it != db.slot_of.end()) id = FaceId{it->second, 0};
  }
  FcPatternDestroy(match);
  return id;
}

struct Mapping {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
};

std::mutex mapping_mutex;
std::unordered_map<std::string, Mapping> mappings;  // never unmapped
std::mutex face_mutex;
std::unordered_map<std::uint32_t, const FontFace*> faces;  // nullptr: does not parse
std::mutex fallback_mutex;
std::unordered_map<char32_t, const FontFace*> fallbacks;  // nullptr: nothing draws it
std::atomic<std::uint64_t> searches{0};

// The whole file mapped read-only, once per path; nothing when it cannot be
// opened or mapped (tried again next time).
std::optional<Mapping> map_file(const std::string& path) {
  std::lock_guard lock(mapping_mutex);
  if (auto it = mappings.find(path); it != mappings.end()) return it->second;
  // O_NONBLOCK keeps the open from waiting on a path that turns out to be a pipe; the S_ISREG test
  // then turns away what is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Mapping> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The mapping stays valid after the descriptor is closed, so no descriptor is kept for each
    // font.
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      result = Mapping{static_cast<const unsigned char*>(p), static_cast<std::size_t>(st.st_size)};
      mappings.emplace(path, *result);
    }
  }
  ::close(fd);
  return result;
}

const FontFace* if_maps(const FontFace* face, char32_t c) {
  return face != nullptr && face->glyph_index(c) != 0 ? face : nullptr;
}

}  // namespace

// Returns the slot's face if it draws c, otherwise null. A file that maps but does not parse is
// cached as null and not parsed again, whereas one that cannot be mapped is left out of the cache
// and tried again on the next call.
const FontFace* system_face(FaceId id, char32_t c) {
  {
    std::lock_guard lock(face_mutex);
    if (auto it = faces.find(id.slot); it != faces.end()) return if_maps(it->second, c);
  }
  const SystemDatabase& db = database();
  if (id.generation != 0 || id.slot >= db.entries.size()) return nullptr;
  const SystemEntry& entry = db.entries[id.slot];
  auto mapping = map_file(entry.file);
  if (!mapping) return nullptr;
  const FontFace* face = FontFace::parse(mapping->bytes, mapping->size, entry.index);
  {
    std::lock_guard lock(face_mutex);
    faces[id.slot] = face;
  }
  return if_maps(face, c);
}

// The order is the order of preference: the first family whose matched face draws the character
// wins.
const std::vector<const char*>& fallback_family_list() {
  static const std::vector<const char*> families{
      "Kohinoor Devanagari", "Noto Sans Devanagari", "Devanagari Sangam MN", "Geeza Pro",
      "Noto Sans Arabic",    "PingFang SC",          "Hiragino Sans",        "Apple SD Gothic Neo",
      "Noto Sans CJK SC",    "Noto Sans CJK JP",     "Noto Sans CJK KR",     "Noto Serif CJK SC",
      "Noto Serif CJK JP",   "Noto Serif CJK KR",    "Arial Unicode MS"};
  return families;
}

// The answer is remembered for each character, null included, so one that nothing draws costs the
// long search once and a map lookup afterwards.
const FontFace* fallback_font_families(char32_t c) {
  {
    std::lock_guard lock(fallback_mutex);
    if (auto it = fallbacks.find(c); it != fallbacks.end()) return it->second;
  }
  // Counts cache misses, not calls; fallback_searches reports the total.
  searches.fetch_add(1, std::memory_order_relaxed);
  const SystemDatabase& db = database();
  const FontFace* found = nullptr;
  for (const char* family : fallback_family_list()) {
    if (auto id = best_match(db, family)) found = system_face(*id, c);
    if (found) break;
  }
  // The last resort loads faces in database order until one draws c, so a character that none has
  // goes through the whole list.
  for (std::uint32_t slot = 0; !found && slot < db.entries.size(); ++slot) found = system_face({slot, 0}, c);
  std::lock_guard lock(fallback_mutex);
  fallbacks[c] = found;
  return found;
}

// Looks a face up by pointer among the loaded system faces, so a held face gives nothing. The null
// test must come first: slots that failed to parse are stored as null and would otherwise match.
std::optional<SystemFontFile> system_face_file(const FontFace* face) {
  if (face == nullptr) return std::nullopt;
  std::lock_guard lock(face_mutex);
  for (const auto& [slot, f] : faces)
    if (f == face) {
      const SystemEntry& e = database().entries[slot];
      return SystemFontFile{e.file, e.index};
    }
  return std::nullopt;
}

std::uint64_t fallback_searches() {
  return searches.load(std::memory_order_relaxed);
}

namespace {

// Size spans the first face's ascender to its descender, not its em: with 1900 and −500, a size of
// 24 gives 24 / 2400 = 0.01 per unit. The set must hold at least one face; the floor of 1 avoids
// dividing by zero.
float per_unit_of_size(const FontSet& set) {
  const FontFace& p = *set.faces.front();
  return set.size / static_cast<float>(std::max(p.ascender() - p.descender(), 1));
}

}  // namespace

float line_height(const FontSet& set) {
  const FontFace& p = *set.faces.front();
  const float k = per_unit_of_size(set);
  return static_cast<float>(p.ascender()) * k - static_cast<float>(p.descender()) * k;
}

float ascent(const FontSet& set) {
  return static_cast<float>(set.faces.front()->ascender()) * per_unit_of_size(set);
}

// If the first face has no space character, this is the advance of its missing glyph.
float space_advance(const FontSet& set) {
  const FontFace& p = *set.faces.front();
  return static_cast<float>(p.advance(p.glyph_index(U' '))) * per_unit_of_size(set);
}

float em_size(const FontSet& set) {
  return static_cast<float>(set.faces.front()->units_per_em()) * per_unit_of_size(set);
}

// Brings another face to the first one's em size: if that is 20, a face of 1000 units per em gets
// 0.02 per unit.
float face_scale(const FontSet& set, const FontFace& face) {
  return em_size(set) / static_cast<float>(face.units_per_em());
}

}  // namespace cw::render
