/*
 * Maps the captions section of the project configuration to JSON by a single table that pairs each
 * key with a member of CaptionsConfig.
 */
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"

namespace cw::project {

const json::Record<CaptionsConfig>& CaptionsConfig::record() {
  using C = CaptionsConfig;
  // Built on the first call and shared by every later one. The key strings are the stored format,
  // so a member can be renamed freely, but a changed key no longer matches files already written.
  static const json::Record<C> r{
      "CaptionsConfig",
      {
          json::field("enableTranscript", &C::enable_transcript),
          json::field("showSoundLabels", &C::show_sound_labels),
          json::field("enableShortcuts", &C::enable_shortcuts),
          json::field("hiddenShortcuts", &C::hidden_shortcuts),
          json::field("showShortcutsWithSingleLetters", &C::show_shortcuts_with_single_letters),
          json::field("shortcutsSizeRatio", &C::shortcuts_size_ratio),
          json::field("font", &C::font),
          json::field("sizeRatio", &C::size_ratio),
          json::field("color", &C::color),
          json::field("backgroundColor", &C::background_color),
          json::field("position01", &C::position01),
          json::field("wordsReveal", &C::words_reveal),
          json::field("lineGrowth", &C::line_growth),
          json::field("wordEntrance", &C::word_entrance),
          json::field("cwStyle", &C::cw_style),
          json::field("cwHighlightColor", &C::cw_highlight_color),
          json::field("cwHighlightBox", &C::cw_highlight_box),
      },
      {.extras = &C::extras}};
  return r;
}

}  // namespace cw::project
