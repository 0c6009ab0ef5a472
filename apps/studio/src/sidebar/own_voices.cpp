/*
 * Draws the "Yours" part of the voice list and returns the voice id that the caller should store,
 * if there is one. my_voice_list_panel lists the catalogue's own voices as chips, then shows
 * either the recording form or the selected voice's details with its studio version block.
 * Renaming and delete confirmation live in the UI context's memory under keys built from the voice
 * id, while the form and both jobs keep their state in the editor. Work on the studio version runs
 * as a background job, one at a time.
 */
#include "sidebar/own_voices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "cw/core/unicode.hpp"
#include "cw/ui/focus.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/my_voice_form.hpp"
#include "sidebar/voice/panel_pieces.hpp"
#include "sidebar/voice/voice_pieces.hpp"
#include "sidebar/voice_chooser.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// Marks in the UI memory that the form was already scrolled to, so the user can scroll away
// afterwards.
constexpr std::string_view kFormScrolledKey = "my_voice_form_scrolled";

// Does nothing when no scroll view is stored under the key or the stored pointer is null, so the
// panel can also be drawn outside the sidebar.
void scroll_into_view(ui::Ui& ui, const ui::Rect& r) {
  if (auto** view = ui.ctx().memory_get<ui::ScrollView*>(kSidebarScrollKey); view && *view)
    (*view)->scroll_into_view(r);
}

// Memory keys for one voice. The presence of an entry is the state: renaming holds the text typed
// so far, and deleting is tested for existence, not for its value.
struct Keys {
  std::string renaming;
  std::string deleting;
};
Keys keys_for(const std::string& id) {
  return {own_voice_rename_key(id), own_voice_delete_key(id)};
}

// Renames through the catalogue only an id it listed, and only when the
// trimmed name changed; the outcome goes where the job's failures go.
void finish_rename(Editor& e, const services::OwnVoice& voice, std::string_view typed) {
  const std::string name(unicode::trim_white_space(typed));
  // Returning here leaves job_error alone, so closing the field without a change does not wipe an
  // earlier message.
  if (name == voice.name) return;
  e.my_voice.job_error = e.services.voices->rename_own_voice(voice.id, name);
}

// One frame of the rename. text is a copy because the caller reads it from the memory entry that
// this function erases or overwrites. The draft goes back into memory at the end of the frame
// until the field loses focus, which commits the name and ends the rename.
void rename_field(Editor& e, ui::Ui& ui, const services::OwnVoice& voice, const std::string& key,
                  std::string text) {
  // The id must be asked for before the field is drawn, as it is the id of the next one.
  const ui::Id field = ui::next_text_field_id(ui);
  if (!ui.ctx().had_focus(field)) ui::request_focus(ui, field);
  const ui::Response r = ui::text_field(ui, text, "My voice");
  services::truncate_to_40_chars(text);
  if (r.lost_focus) {
    finish_rename(e, voice, text);
    // Without this the field would come back in the next frame and ask for the focus again.
    ui.ctx().memory_erase(key);
    return;
  }
  ui.ctx().memory_put(key, std::move(text));
}

// The studio block; "Use studio version" gives "el_my_voice".
std::optional<std::string> studio_block(Editor& e, ui::Ui& ui, const services::OwnVoice& voice) {
  services::VoiceCatalog& catalog = *e.services.voices;
  const ui::Palette p = ui::active_palette();
  const auto cloud = catalog.my_cloud_voice();
  const auto studio = catalog.load_studio_voice();
  // There is one studio voice for the catalogue, so it must also be matched to this voice by the
  // id it was made from; other own voices get the offer to make one instead.
  const bool made_from_this = cloud && studio && studio->own_voice == voice.id;
  // With studio voices turned off, the block still appears for a version that exists, so it can be
  // used or removed, and while a job runs.
  if (!catalog.studio_voices_enabled() && !made_from_this && !e.studio_voice.busy()) return std::nullopt;
  std::optional<std::string> out;
  ui.add_space(6);
  ui.label("Studio quality", 13, p[Role::text_muted]);
  if (e.studio_voice.busy()) {
    voice::studio_version_busy_row(ui);
  } else if (made_from_this) {
    ui::hint_label(ui,
                   fmt::format("ElevenLabs made a more realistic version of {}. It reads online and is under "
                               "ElevenLabs → Yours.",
                               voice.name));
    switch (voice::studio_version_controls(ui)) {
      case voice::StudioVersionAction::Use:
        // Leaves through my_voice_list_panel as the picked voice, just like a click on a chip.
        out = "el_my_voice";
        break;
      case voice::StudioVersionAction::Remove:
        start_studio_voice_removal(e.studio_voice, e.services.voices, e.services.spawn);
        break;
      case voice::StudioVersionAction::None:
        break;
    }
  } else {
    std::string text = fmt::format(
        "ElevenLabs can make a more realistic version of {} from its recordings, which are uploaded to "
        "ElevenLabs. Making it confirms this is your own voice and that you agree to ElevenLabs cloning it "
        "for "
        "your narration.",
        voice.name);
    // Reached when the existing studio version is not known to come from this voice, so the text
    // warns that it will be replaced.
    if (cloud) text += fmt::format(" It replaces your studio version {}.", cloud->name);
    ui::hint_label(ui, text);
    const auto make = ui::secondary_button(ui, "Make studio version");
    ui.hover_text(make,
                  "This is my own voice, and I agree to ElevenLabs making a clone of it for my narration");
    if (make.clicked) start_studio_voice_making(e, voice.id);
  }
  if (e.studio_voice.error) ui.label(*e.studio_voice.error, 13, p[Role::danger]);
  return out;
}

}  // namespace

// For the id "my_voice:2" the key is "my_voice_renaming/my_voice:2", so a draft belongs to one
// voice.
std::string own_voice_rename_key(std::string_view id) {
  return fmt::format("my_voice_renaming/{}", id);
}

std::string own_voice_delete_key(std::string_view id) {
  return fmt::format("my_voice_delete/{}", id);
}

// Ignored while another studio job runs. The job sends one message: empty on success, or the error
// text. The voice id is captured by value because the caller's reference need not last as long as
// the job.
void start_studio_voice_making(Editor& e, const std::string& own_voice) {
  StudioVoiceJob& s = e.studio_voice;
  if (s.busy()) return;
  auto job = start_voice_job<services::CloudVoiceMsg>(
      e.services.spawn, "studio-voice",
      [catalog = e.services.voices, own_voice](Sender<services::CloudVoiceMsg> tx, const Progress&) {
        auto made = catalog->make_studio_voice(own_voice);
        (void)tx.send({made ? std::nullopt : std::optional<std::string>(made.error())});
      });
  // Cleared before the check, so the message shown afterwards belongs to this attempt.
  s.error.reset();
  if (!job) {
    s.error = job.error();
    return;
  }
  s.job = std::move(*job);
}

// When several ids compete in one frame, "Use studio version" wins over a clicked chip, and a
// clicked chip over a newly made voice.
std::optional<std::string> my_voice_list_panel(Editor& e, ui::Ui& ui, std::string_view current_voice) {
  MyVoiceRecorder& form = e.my_voice;
  services::VoiceCatalog& catalog = *e.services.voices;
  const ui::Palette p = ui::active_palette();
  const bool busy = form.job.has_value() && form.job_phase != 2;
  // The ids below come only from the catalogue's own list.
  const auto voices = catalog.list_own_voices();

  std::string current(current_voice);
  std::optional<std::string> made;
  // The exchange takes the finished voice out of the form, so it is reported once and cannot
  // override a later choice. If it is already the current voice, nothing is reported.
  if (auto m = std::exchange(form.made_voice, std::nullopt); m && *m != current) {
    made = *m;
    // Lets the new voice's chip be selected in this same frame, before the caller has stored the
    // id.
    current = *m;
  }
  ui.add_space(4);
  const ui::Vec2 top = ui.cursor();
  ui.label("Yours", 13, p[Role::text_muted]);
  std::vector<std::string> names;
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    names.push_back(voices[i].name);
    if (voices[i].id == current) selected = i;
  }
  // The bare id stands for the first voice in the list.
  if (current == "my_voice" && !voices.empty()) selected = 0;
  const auto chips = voice::voice_chips(ui, {names, selected, !busy, form.open});
  std::optional<std::string> chosen;
  // Chip indexes match voices because names was filled in the same order. selected is not updated,
  // so the details below follow the click in the next frame.
  if (chips.chosen) chosen = voices[*chips.chosen].id;
  if (chips.deleted) mark_own_voice_delete(ui.ctx(), voices[*chips.deleted].id);
  // Done after the chips are drawn, since the rectangle runs from the heading down to the cursor's
  // present height.
  if (made) scroll_into_view(ui, {top, {top.x + 1, ui.cursor().y}});
  if (chips.add && !busy && !form.open) {
    // Clears a voice left from an earlier remake, so that adding does not show the remake hint.
    form.remake_voice.reset();
    form.open = true;
  }

  if (form.open) {
    ui.add_space(8);
    if (form.remake_voice)
      if (auto v = std::ranges::find(voices, *form.remake_voice, &services::OwnVoice::id); v != voices.end())
        ui::hint_label(ui, fmt::format("Making {} again from other recordings.", v->name));
    const ui::Rect card = voice::my_voice_form_frame(e, ui, busy);
    // The developer switch opens the editor on the form: bring it into view once.
    if (std::getenv("CW_MY_VOICE_FORM") != nullptr && !ui.ctx().memory_get<bool>(kFormScrolledKey)) {
      ui.ctx().memory_put(kFormScrolledKey, true);
      scroll_into_view(ui, card);
    }
    return chosen ? chosen : made;
  }

  if (voices.empty()) {
    ui::hint_label(
        ui,
        "Narrate in your own voice and accent from about 20 seconds of recording. It is read on this "
        "computer by Chatterbox Turbo, an open voice-cloning model: free, and your voice is never "
        "uploaded.");
  } else if (!confirm_own_voice_delete(ui, catalog, voices)) {
    const auto it =
        std::ranges::find(voices, selected ? voices[*selected].id : std::string(), &services::OwnVoice::id);
    if (selected && it != voices.end()) {
      const services::OwnVoice& voice = *it;
      const Keys k = keys_for(voice.id);
      ui.add_space(6);
      if (const auto* typed = ui.ctx().memory_get<std::string>(k.renaming)) {
        rename_field(e, ui, voice, k.renaming, *typed);
      } else {
        const bool confirming = ui.ctx().memory_get<bool>(k.deleting) != nullptr;
        voice::own_voice_details(ui, busy, confirming, voice, p,
                                 {k.deleting, k.renaming, e.my_voice.job_error, e.my_voice, catalog});
        // Returns at once with the studio voice, skipping the job progress for this frame.
        if (auto studio = studio_block(e, ui, voice)) return studio;
      }
    }
  }
  my_voice_job_progress(e, ui);
  return chosen ? chosen : made;
}

}  // namespace cw::studio
