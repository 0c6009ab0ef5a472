// Text-side work against bare baselines in the same run:
//   caption: a 12-word caption at 1080p proportions with shadow and highlight
//            box, against bare HarfBuzz shaping plus FreeType rendering of the
//            same words into one canvas. The caption is asked for again each
//            time, as the captions layer does on every change of a word's
//            reveal: the renderer finds the shaped words and their coverage
//            kept by the thread, the baseline shapes and renders afresh;
//   cube: parsing a 65³ .cube table against std::from_chars over the same
//         numbers (the words already split out).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <vector>

#include "cw/render/lut.hpp"
#include "cw/render/text/renderers.hpp"
#include "ratio_reporter.hpp"

namespace {

const std::string& cube_text() {
  static const std::string text = [] {
    std::string t = "TITLE \"Bench\"\nLUT_3D_SIZE 65\n";
    for (int b = 0; b < 65; ++b)
      for (int g = 0; g < 65; ++g)
        for (int r = 0; r < 65; ++r)
          t += fmt::format("{:.6f} {:.6f} {:.6f}\n", r / 64.0, g / 64.0 * 0.9, b / 64.0);
    return t;
  }();
  return text;
}

void BM_ParseCube(benchmark::State& state) {
  const std::string& text = cube_text();
  for (auto _ : state) {
    auto lut = cw::render::parse_cube_lut(text);
    if (!lut) state.SkipWithError(lut.error().to_string().c_str());
    benchmark::DoNotOptimize(lut->entries.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCube)->Unit(benchmark::kMillisecond);

// The baseline: the numbers alone, found by a plain scan for spaces and
// line ends and read with from_chars into a new reserved list.
void BM_FromChars(benchmark::State& state) {
  const std::string& full = cube_text();
  const std::string_view text = std::string_view(full).substr(full.find("LUT_3D_SIZE 65\n") + 15);
  for (auto _ : state) {
    // A new list each time, as a parsed table is a new value.
    std::vector<float> values;
    values.reserve(3 * 65 * 65 * 65);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      if (p >= end) break;
      float v = 0;
      auto r = std::from_chars(p, end, v);
      values.push_back(v);
      p = r.ptr;
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);

const std::vector<std::string> kWords{"The", "quick", "brown", "fox",   "jumps",    "over",
                                      "the", "lazy",  "dog",   "while", "everyone", "watches"};
constexpr float kCaptionSize = 1080 * 0.045f;

void BM_Caption(benchmark::State& state) {
  cw::render::CaptionTextRequest q;
  for (std::size_t i = 0; i < kWords.size(); ++i) q.words.push_back({kWords[i], 1, 0, true, i == 5});
  q.text_color = {1, 1, 1, 1};
  q.highlight_color = {1, 0.8f, 0, 1};
  q.background_color = {0, 0, 0, 0};
  q.size = kCaptionSize;
  q.max_width = 1920 * 0.9f;
  q.highlight_box = true;
  q.shadow = true;
  for (auto _ : state) {
    auto bitmap = cw::render::render_caption_text(q);
    if (!bitmap) state.SkipWithError("no bitmap");
    benchmark::DoNotOptimize(bitmap->pixels.data());
  }
}
BENCHMARK(BM_Caption)->Unit(benchmark::kMillisecond);

// The baseline: the same words shaped with HarfBuzz on the same Inter
// subset and rendered with FreeType, glyph by glyph, into one 8-bit canvas.
void BM_BareShapeAndRender(benchmark::State& state) {
  const auto& faces = cw::render::held_faces(cw::render::FontKind::SansSerif);
  if (faces.empty()) {
    state.SkipWithError("no held fonts");
    return;
  }
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  hb_blob_t* blob = hb_face_reference_blob(hb_font_get_face(faces[0]->shaper_font()));
  unsigned size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  FT_Face face = nullptr;
  FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face);
  const cw::render::FontSet set = cw::render::font_set(cw::render::FontKind::SansSerif, kCaptionSize);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(cw::render::em_size(set) * 64), 72, 72);
  hb_font_t* font = hb_ft_font_create_referenced(face);
  const int width = 1800, height = static_cast<int>(kCaptionSize * 1.6f);
  std::vector<unsigned char> canvas(static_cast<std::size_t>(width) * height);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    std::fill(canvas.begin(), canvas.end(), 0);
    float pen = 10;
    for (const std::string& word : kWords) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, word.data(), static_cast<int>(word.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      for (unsigned i = 0; i < n; ++i) {
        FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
        const FT_Bitmap& b = face->glyph->bitmap;
        const int x0 = static_cast<int>(pen) + face->glyph->bitmap_left;
        const int y0 = static_cast<int>(kCaptionSize) - face->glyph->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
          for (unsigned col = 0; col < b.width; ++col) {
            const int x = x0 + static_cast<int>(col), y = y0 + static_cast<int>(row);
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            unsigned char& d = canvas[static_cast<std::size_t>(y) * width + x];
            d = static_cast<unsigned char>(std::min(255, d + b.buffer[row * b.pitch + col]));
          }
        pen += static_cast<float>(pos[i].x_advance) / 64.0f;
      }
      pen += cw::render::space_advance(set);
    }
    benchmark::DoNotOptimize(canvas.data());
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_blob_destroy(blob);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_BareShapeAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"caption / bare shaping and rendering (at most 1.5)", "BM_Caption", "BM_BareShapeAndRender"},
       {"parse_cube_lut / from_chars (at most 1.3)", "BM_ParseCube", "BM_FromChars"}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
