// The system-font fallback on a font database of the test's own: a
// fontconfig configuration naming a folder of chosen Noto files, set before
// anything in the process asks for a font.
#include <gtest/gtest.h>
#include <hb.h>
#include <stdlib.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cw/render/text/fonts.hpp"
#include "cw/render/text/text.hpp"
#include "cw/testing/files.hpp"

namespace cw::render {
namespace {

namespace fs = std::filesystem;

// Each file is linked into the test's folder under its own file name, so the names here must
// differ: a second link of the same name would fail and leave complete false.
const char* const kFiles[] = {
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerifHebrew-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
};

struct TestFontDatabase {
  cw::testing::TempFolder dir;
  bool complete = true;
  TestFontDatabase() {
    fs::create_directories(dir / "fonts");
    fs::create_directories(dir / "cache");
    for (const char* file : kFiles) {
      // With an error code a failed link is recorded instead of thrown; an exception from the
      // constructor of a static object would end the program before any test could report it.
      std::error_code ec;
      fs::create_symlink(file, dir / "fonts" / fs::path(file).filename(), ec);
      // A symbolic link can be made to a file that does not exist, so the target is looked for as
      // well.
      if (ec || !fs::exists(file)) complete = false;
    }
    // The unnamed stream closes at the end of this statement, so the configuration is fully
    // written before the environment names it.
    std::ofstream(dir / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
        << "<fontconfig><dir>" << (dir / "fonts").string() << "</dir><cachedir>" << (dir / "cache").string()
        << "</cachedir></fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  }
};
// At namespace scope the constructor runs before main starts the tests, so FONTCONFIG_FILE is set
// by the time a test body asks for a font.
const TestFontDatabase test_fonts;

// A macro and not a function, because a failed ASSERT returns only from the function it stands in;
// here that must be the test body.
#define REQUIRE_FONTS()                                                                                    \
  ASSERT_TRUE(test_fonts.complete) << "the Noto fonts (fonts-noto-core, fonts-noto-cjk) are missing: run " \
                                      "scripts/setup";                                                     \
  ASSERT_FALSE(held_faces(FontKind::SansSerif).empty()) << "held fonts missing: run scripts/setup"

// The file a face came from, by its slot in the database.
const FontFace* face_in_slot_order(char32_t c) {
  // Slots are tried upwards from 0 and the first face that answers ends the search, which gives
  // the tests a database order to compare the fallback's choice with.
  for (std::uint32_t slot = 0; slot < 64; ++slot)
    if (const FontFace* f = system_face({slot, 0}, c)) return f;
  return nullptr;
}

TEST(Fallback, ListedFamilyFirst) {
  REQUIRE_FONTS();
  const FontFace* face = fallback_font_families(U'\u0915');
  ASSERT_NE(face, nullptr);
  // Glyph 0 is a font's missing-glyph box, so any other number shows that the face really maps the
  // character.
  EXPECT_NE(face->glyph_index(U'\u0915'), 0u);
  // Only the Devanagari file maps it here, so it is that face.
  EXPECT_EQ(face, face_in_slot_order(U'\u0915'));
}

TEST(Fallback, DatabaseOrderWhenNoListedFamilyMapsIt) {
  REQUIRE_FONTS();
  // Hebrew is in no listed family; two files of the folder map it.
  const FontFace* face = fallback_font_families(U'\u05D0');
  // This must come first: face_in_slot_order also returns null when it finds nothing, and two
  // nulls would compare equal below.
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face, face_in_slot_order(U'\u05D0'));
}

TEST(Fallback, NothingMapsItOnceSearched) {
  REQUIRE_FONTS();
  // Earlier tests in the same process may have searched already, so only the difference from this
  // count means anything.
  const std::uint64_t before = fallback_searches();
  // U+E123 lies in a private use area, where Unicode assigns no character. No other test here may
  // ask for it first, or the answer would already be cached.
  EXPECT_EQ(fallback_font_families(U'\uE123'), nullptr);
  EXPECT_EQ(fallback_searches(), before + 1);
  EXPECT_EQ(fallback_font_families(U'\uE123'), nullptr);
  EXPECT_EQ(fallback_searches(), before + 1) << "the none is cached";
}

TEST(Fallback, CollectionFaceAtItsIndex) {
  REQUIRE_FONTS();
  // A .ttc file holds several faces told apart by index; if the index were lost on the way, face 0
  // would be loaded and the check below would fail.
  const FontFace* face = fallback_font_families(U'語');
  ASSERT_NE(face, nullptr);
  EXPECT_NE(face->index(), 0u) << "Noto Sans CJK SC is not the first face of its collection";
}

TEST(Fallback, TwoThreadsAskingAtOnceBothGetAFace) {
  REQUIRE_FONTS();
  std::barrier start(2);
  // Each thread writes only its own element, and both are joined at the end of the block, so the
  // reads after it need no lock.
  const FontFace* got[2] = {nullptr, nullptr};
  {
    // U+0916 and not the U+0915 of the first test: a character already cached would leave the
    // threads nothing to race for. The barrier holds each until the other has arrived.
    std::jthread a([&] { start.arrive_and_wait(), got[0] = fallback_font_families(U'\u0916'); });
    std::jthread b([&] { start.arrive_and_wait(), got[1] = fallback_font_families(U'\u0916'); });
  }
  EXPECT_NE(got[0], nullptr);
  EXPECT_NE(got[1], nullptr);
  // The two threads may get different faces, but a later call must return one of those two.
  const FontFace* kept = fallback_font_families(U'\u0916');
  EXPECT_TRUE(kept == got[0] || kept == got[1]) << "the cache keeps one of them";
}

// Our shaping against HarfBuzz itself on the same fallback face and scale.
TEST(Shaping, MatchesHarfBuzzOnTheFallbackFace) {
  REQUIRE_FONTS();
  const FontSet set = font_set(FontKind::SansSerif, 40);
  for (const char* word : {"مرحبا", "क्षत्रिय", "日本語"}) {
    const ShapedText ours = shape_text(set, word);
    ASSERT_FALSE(ours.glyphs.empty()) << word;
    const FontFace* face = ours.glyphs[0].face;
    // HarfBuzz is given the whole word with the first glyph's face, which is a fair comparison
    // only if the word is a single run.
    EXPECT_EQ(run_count(set, word), 1u) << word;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, word, -1, 0, -1);
    // Takes direction and script from the text itself; hb_shape needs a direction, and the Arabic
    // word runs right to left.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face->shaper_font(), buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    ASSERT_EQ(ours.glyphs.size(), n) << word;
    const float s = face_scale(set, *face);
    float pen = 0;
    for (unsigned i = 0; i < n; ++i) {
      // After shaping, HarfBuzz's codepoint field holds a glyph index, no longer a character.
      EXPECT_EQ(ours.glyphs[i].glyph, info[i].codepoint) << word << " glyph " << i;
      // An offset shifts this glyph alone, while the advance moves the pen for all that follow, so
      // only the advance is added to pen.
      EXPECT_FLOAT_EQ(ours.glyphs[i].x, pen + static_cast<float>(pos[i].x_offset) * s) << word << i;
      pen += static_cast<float>(pos[i].x_advance) * s;
    }
    EXPECT_FLOAT_EQ(ours.advance, pen) << word;
    hb_buffer_destroy(buffer);
  }
  // The word is eight code points, counting its vowel sign and two viramas, so fewer glyphs means
  // that some were joined.
  EXPECT_LT(shape_text(set, "क्षत्रिय").glyphs.size(), 8u) << "conjuncts join their letters";
  EXPECT_FLOAT_EQ(shape_text(set, "日本語").advance, 3 * em_size(set));
}

}  // namespace
}  // namespace cw::render
