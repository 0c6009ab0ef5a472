/*
 * Draws the voice chooser once per frame and hands back the id of a clicked voice, leaving the
 * caller to store it. The tab follows the catalogue's answer for the current voice unless a
 * remembered tab choice for that same voice overrides it. Chips work with positions inside their
 * own group, which are mapped back to ids here. Deletion spans frames through two entries in the
 * toolkit's memory: one holds the marked voice's id, the other the text of a failed deletion.
 */
#include "sidebar/voice_chooser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cw/speech/speech_services.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/voice/voice_pieces.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// Passed as the selected chip when the current voice is not in that group, so no chip is
// highlighted.
constexpr std::size_t kNone = SIZE_MAX;

struct TabVoice {
  std::string id;
  std::string name;
  bool female = false;
};

std::vector<TabVoice> tab_voices(const services::VoiceCatalog& catalog, bool cloud,
                                 const std::optional<std::string>& language) {
  std::vector<TabVoice> out;
  if (cloud) {
    for (auto& v : catalog.voices_for_language(language))
      out.push_back({std::move(v.id), std::move(v.name), v.female});
  } else {
    for (const auto& v : speech::kokoro_voices())
      out.push_back({std::string(v.id), std::string(v.name), v.female});
  }
  return out;
}

// The voice a tab switch selects; a language without cloud voices gets a fixed id, so the result
// is never empty-handed.
std::string first_voice(const services::VoiceCatalog& catalog, bool cloud,
                        const std::optional<std::string>& language) {
  if (!cloud) return std::string(speech::kFallbackVoice);
  auto voices = catalog.voices_for_language(language);
  return voices.empty() ? std::string("el_eric") : std::move(voices.front().id);
}

void group_label(ui::Ui& ui, std::string_view text) {
  ui.add_space(4);
  ui.label(text, 13, ui::active_palette()[Role::text_muted]);
}

}  // namespace

std::optional<std::string> voice_list(ui::Ui& ui, services::VoiceCatalog& catalog, std::string_view salt,
                                      std::string_view current, bool switch_on_change, bool show_own,
                                      const std::optional<std::string>& language) {
  ui::Context& ctx = ui.ctx();
  const std::string key = fmt::format("voice_engine/{}", salt);
  bool cloud = catalog.find_cloud_voice(current).has_value();
  // The remembered tab counts only while the current voice is the one it was chosen under. Once
  // the caller stores another voice, the entry no longer matches and the catalogue lookup decides
  // again.
  if (const auto* choice = ctx.memory_get<VoiceEngineChoice>(key); choice && choice->voice == current)
    cloud = choice->cloud;

  static const std::vector<std::string> tabs = {"On this computer", "ElevenLabs"};
  if (auto picked = ui::segmented_choice(ui, cloud ? 1 : 0, tabs)) {
    const bool to_cloud = *picked == 1;
    ctx.memory_put(key, VoiceEngineChoice{std::string(current), to_cloud});
    // This frame returns before drawing any chips, so the new tab's voices need another frame to
    // appear.
    ctx.request_repaint();
    if (switch_on_change) return first_voice(catalog, to_cloud, language);
    return std::nullopt;
  }

  std::optional<std::string> result;
  const auto voices = tab_voices(catalog, cloud, language);
  for (const bool female : {false, true}) {
    group_label(ui, female ? "Female" : "Male");
    std::vector<const TabVoice*> group;
    std::vector<std::string> names;
    std::size_t selected = kNone;
    for (const auto& v : voices) {
      if (v.female != female) continue;
      // The index is taken before the push, so it counts within this group and not within all
      // voices. With a female voice followed by two male ones and the last one current, the male
      // group selects 1.
      if (v.id == current) selected = group.size();
      group.push_back(&v);
      names.push_back(v.name);
    }
    // The clicked index goes through `group` back to the voice; its pointers stay valid because
    // `voices` is not changed after it is filled.
    if (auto clicked = ui::choice_chips(ui, selected, names)) result = group[*clicked]->id;
  }

  if (show_own && !cloud) {
    const auto own = catalog.list_own_voices();
    if (!own.empty()) {
      group_label(ui, "Yours");
      std::vector<std::string> names;
      // The id "my_voice" highlights the first own voice, unless a voice in the loop below carries
      // the current id itself.
      std::size_t selected = current == "my_voice" ? 0 : kNone;
      for (std::size_t i = 0; i < own.size(); ++i) {
        names.push_back(own[i].name);
        if (own[i].id == current) selected = i;
      }
      const auto got = ui::deletable_choice_chips(ui, selected, names);
      // Marked before the confirmation call below, so the question appears in the same frame as
      // the click.
      if (got.deleted) mark_own_voice_delete(ctx, own[*got.deleted].id);
      (void)confirm_own_voice_delete(ui, catalog, own);
      if (got.chosen) result = own[*got.chosen].id;
    }
  }

  if (cloud) {
    if (auto mine = catalog.my_cloud_voice())
      if (auto id = own_voice_choice(ui, *mine, current)) result = std::move(id);
  }
  return result;
}

std::optional<std::string> own_voice_choice(ui::Ui& ui, const services::CloudVoice& voice,
                                            std::string_view current) {
  group_label(ui, "Yours");
  const std::vector<std::string> names = {voice.name};
  if (ui::choice_chips(ui, current == voice.id ? 0 : kNone, names)) return voice.id;
  return std::nullopt;
}

void mark_own_voice_delete(ui::Context& ctx, std::string id) {
  ctx.memory_put(kDeleteMarkKey, std::move(id));
  ctx.memory_erase(kDeleteFailureKey);
}

bool confirm_own_voice_delete(ui::Ui& ui, services::VoiceCatalog& catalog,
                              std::span<const services::OwnVoice> voices) {
  ui::Context& ctx = ui.ctx();
  const ui::Palette p = ui::active_palette();
  const services::OwnVoice* marked = nullptr;
  // A marked id that is not among `voices` draws no row, and the mark stays in memory.
  if (const auto* id = ctx.memory_get<std::string>(kDeleteMarkKey)) {
    const auto it = std::ranges::find(voices, *id, &services::OwnVoice::id);
    if (it != voices.end()) marked = &*it;
  }
  bool shown_here = false;
  if (marked != nullptr) {
    const services::OwnVoice voice = *marked;  // the list may change under a delete
    ui.add_space(6);
    std::optional<std::string> failure;
    if (voice::chip_delete_confirmation(ui, voice, catalog, failure, p[Role::text_muted])) {
      // Either button ends the question. Only a failed "Delete" leaves a text behind; a successful
      // one and "Cancel" both clear the earlier failure.
      ctx.memory_erase(kDeleteMarkKey);
      shown_here = failure.has_value();  // the row drew it under itself
      if (failure)
        ctx.memory_put(kDeleteFailureKey, std::move(*failure));
      else
        ctx.memory_erase(kDeleteFailureKey);
    }
  }
  // Kept until the next mark or "Cancel", so the failure can be read.
  if (const auto* failure = ctx.memory_get<std::string>(kDeleteFailureKey); failure && !shown_here)
    ui.label(*failure, 12.5f, p[Role::danger]);
  // Also true in the frame whose click ended the question, since the row was still drawn then.
  return marked != nullptr;
}

}  // namespace cw::studio
