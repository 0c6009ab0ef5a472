// The shell's fonts: the toolkit's set with the symbol font and one system
// font per script of the fall-back table, found through the renderer's
// system font lookup.
//
// Threads: any (the lookup is thread-safe); the result is applied on the UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cw/ui/ui.hpp"

namespace cw::studio {

struct ScriptFont {
  std::string name;  // "script-" followed by the sample character
  std::string file;
  unsigned index = 0;
};

// The script table's samples in order: a font found for an earlier sample is
// not registered again, unless it is a further face of a collection.
std::vector<ScriptFont> script_fallback_fonts();
// The key symbols that the program's shortcut texts use (⌘ ⇧ ⌥ ⌃ ⌫ ⎋ ⇥
// the arrows …), baked into the UI's atlas from the start.
std::u32string_view shortcut_symbols();
// The toolkit's default files, with the program's held sans-serif (the face
// of the video's text) leading the proportional family and Hack its last
// resort, Symbola ("symbols") appended to the fallbacks, and the shortcut
// symbols.
ui::FontFiles shell_start_font_files();
// The start files with the script fonts appended as fallbacks.
ui::FontFiles shell_font_files();

}  // namespace cw::studio
