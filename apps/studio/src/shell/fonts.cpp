#include "shell/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "cw/core/unicode.hpp"
#include "cw/render/text/fonts.hpp"

namespace cw::studio {

namespace {

constexpr char32_t kSamples[] = {U'\u0928', U'\u0645', U'\u4F60', U'\u3053',
                                 U'\uC548', U'\u0E44', U'\u0995', U'\u0BA4'};

std::string utf8(char32_t c) {
  std::string out;
  unicode::append_utf8(out, c);
  return out;
}

// The file of the family "Symbola", when fontconfig has it.
std::string symbol_font_file() {
  FcInit();
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("Symbola"));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  FcPatternDestroy(p);
  std::string file;
  FcChar8* family = nullptr;
  FcChar8* path = nullptr;
  if (m != nullptr && FcPatternGetString(m, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::string_view(reinterpret_cast<const char*>(family)) == "Symbola" &&
      FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<const char*>(path);
  if (m != nullptr) FcPatternDestroy(m);
  return file;
}

}  // namespace

std::vector<ScriptFont> script_fallback_fonts() {
  std::vector<ScriptFont> out;
  std::vector<std::string> registered;
  for (char32_t c : kSamples) {
    auto file = render::system_face_file(render::fallback_font_families(c));
    if (!file) continue;
    const bool seen = std::find(registered.begin(), registered.end(), file->file) != registered.end();
    if (seen && file->index == 0) continue;
    registered.push_back(file->file);
    out.push_back({"script-" + utf8(c), file->file, file->index});
  }
  return out;
}

std::u32string_view shortcut_symbols() {
  // The modifiers, the named keys and the arrows, as the shortcut texts of
  // the hover texts, menus and status lines and the recorded shortcuts'
  // labels write them.
  return U"\u2303\u2325\u21E7\u2318\u232B\u2326\u23CE\u21A9\u238B\u21E5\u2190\u2192\u2191\u2193"
         U"\u2196\u2198\u21DE\u21DF";
}

ui::FontFiles shell_start_font_files() {
  ui::FontFiles files = ui::default_font_files();
  for (const auto& held : render::held_font_bytes(render::FontKind::SansSerif)) {
    ui::FontSource face;
    face.bytes = held.bytes;
    face.size = held.size;
    files.proportional_lead.push_back(face);
  }
  // Some key symbols (Escape's) are only in the symbol font: it is a
  // fallback from the start, so that they draw in the first frame.
  files.fallback_faces.resize(files.fallbacks.size(), 0);
  if (std::string symbols = symbol_font_file(); !symbols.empty()) {
    files.fallbacks.push_back(symbols);
    files.fallback_faces.push_back(0);
  }
  files.symbols = shortcut_symbols();
  return files;
}

ui::FontFiles shell_font_files() {
  ui::FontFiles files = shell_start_font_files();
  for (const auto& f : script_fallback_fonts()) {
    files.fallbacks.push_back(f.file);
    files.fallback_faces.push_back(static_cast<int>(f.index));
  }
  return files;
}

}  // namespace cw::studio
