// The typefaces text is drawn with: four held families (embedded in the
// program, cut by script), with characters they lack taken from the system's
// fonts through fontconfig. Faces are parsed once and live until the process
// ends; every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct hb_face_t;
struct hb_font_t;

namespace cw::render {

enum class FontKind : std::uint8_t { SansSerif = 0, Serif = 1, Mono = 2, Heavy = 3 };

// "serif", "mono"/"monospace" and "heavy", compared exactly; anything else
// is sans-serif.
FontKind font_kind_from_name(std::string_view name);

// One parsed face, shared read-only between threads.
class FontFace {
 public:
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  [[nodiscard]] int units_per_em() const { return units_per_em_; }
  [[nodiscard]] int ascender() const { return ascender_; }    // font units
  [[nodiscard]] int descender() const { return descender_; }  // font units, negative
  // The glyph for a character; 0 when the face has none.
  [[nodiscard]] std::uint32_t glyph_index(char32_t c) const;
  [[nodiscard]] int advance(std::uint32_t glyph) const;  // font units
  // The shaper's font at a scale of one unit per font unit.
  [[nodiscard]] hb_font_t* shaper_font() const { return font_; }
  [[nodiscard]] unsigned index() const { return index_; }

  // A face of the font bytes (which must outlive it), or nothing when they
  // hold no glyphs at that index.
  static const FontFace* parse(const unsigned char* bytes, std::size_t size, unsigned index);

 private:
  FontFace() = default;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  int units_per_em_ = 1000;
  int ascender_ = 0;
  int descender_ = 0;
  unsigned index_ = 0;
};

// The fonts and pixel size of one piece of text. The size is the distance
// from the primary face's ascender to its descender, in pixels.
struct FontSet {
  std::vector<const FontFace*> faces;  // the first is the primary face
  float size = 0.0f;
};

// The kind's held faces: Latin, Latin Extended, Cyrillic, then the shared
// Symbols subset; empty when the build had no font packages.
const std::vector<const FontFace*>& held_faces(FontKind kind);
FontSet font_set(FontKind kind, float size);

// A system face that draws `c`: the fallback families first, then every
// installed face in the database's order; nothing when none does. Results,
// nothing included, are cached for the process.
const FontFace* fallback_font_families(char32_t c);
// The families tried first, in order.
const std::vector<const char*>& fallback_family_list();

// A face of the system database by its id (its position in the database),
// when it maps `c`.
struct FaceId {
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
};
const FontFace* system_face(FaceId id, char32_t c);
// The file and face index of a system face that this module parsed (one
// that fallback_font_families or system_face gave); nothing for a held face.
struct SystemFontFile {
  std::string file;
  unsigned index = 0;
};
std::optional<SystemFontFile> system_face_file(const FontFace* face);
// How many fallback searches ran (each cache miss is one).
std::uint64_t fallback_searches();

// Metrics of a set; the face list must not be empty.
float line_height(const FontSet& set);
float ascent(const FontSet& set);
float space_advance(const FontSet& set);
// Pixels per font unit of `face` drawn in `set` (the primary face's em).
float face_scale(const FontSet& set, const FontFace& face);
float em_size(const FontSet& set);

// The bytes of the kind's held faces, in held_faces' order; they live as
// long as the program.
struct HeldFontBytes {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
};
std::vector<HeldFontBytes> held_font_bytes(FontKind kind);

// The licences of the held fonts, to ship with the program.
const char* held_font_licences();

}  // namespace cw::render
