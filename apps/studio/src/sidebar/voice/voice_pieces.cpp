/*
 * Draws the small rows and buttons of the voice panels and turns clicks into values for the
 * caller, such as an action, a filled ReadAgain slot or a bool. Most buttons that can be greyed
 * out go through gated, which picks the tooltip as well. A few pieces change shared state
 * themselves: the take rows tick recordings in the form, and own_voice_details and
 * chip_delete_confirmation delete through the voice catalog. The text and request builders draw
 * nothing.
 */
#include "sidebar/voice/voice_pieces.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/core/unicode.hpp"
#include "cw/edits/voice_overs.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/spinner.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/time_forms.hpp"

namespace cw::studio::voice {

using ui::Role;

namespace {

// A button drawn disabled unless `enabled`, with a tooltip for each state.
template <typename Draw>
ui::Response gated(ui::Ui& ui, bool enabled, std::string_view on_text, std::string_view off_text, Draw draw) {
  // Filled inside the scope, because the disabled state is set on the child row and must not reach
  // what the caller draws next.
  ui::Response r;
  ui.scope(ui::Layout::left_to_right(), [&](ui::Ui& row) {
    row.set_enabled(enabled);
    r = draw(row);
    const std::string_view tip = enabled ? on_text : off_text;
    // An empty text means no tooltip for that state, as with "Split at playhead" while it is
    // disabled.
    if (!tip.empty()) row.hover_text(r, tip);
  });
  return r;
}

}  // namespace

// "Re-voice" with the reason "offline" gives "Re-voice is offline."; the reason "Connect first."
// comes back unchanged.
std::string unavailable_line(std::string_view what, std::string_view reason) {
  // A reason that is a sentence of its own stands alone.
  if (reason.ends_with('.')) return std::string(reason);
  return fmt::format("{} is {}.", what, reason);
}

void unavailable_button(ui::Ui& ui, std::string_view label, std::string_view what, std::string_view reason) {
  // One string serves both the tooltip and the hint below the button, so the reason can be read
  // without hovering.
  const std::string tip = unavailable_line(what, reason);
  (void)gated(ui, false, "", tip, [&](ui::Ui& row) { return ui::primary_button(row, label); });
  ui::hint_label(ui, tip);
}

std::string clock_text(double ms) {
  return format_precise_time(ms);
}

TakeAction voice_over_take_actions(ui::Ui& ui, double take_start_ms, double take_end_ms, double playhead_ms) {
  // One action per frame: a later button's click would overwrite an earlier one.
  TakeAction out = TakeAction::None;
  // The row wraps: in a narrow sidebar "Delete" goes to a line of its own.
  ui.horizontal_wrapped([&](ui::Ui& row) {
    // The end is exclusive: for a take from 1,000 to 3,000 ms the button works at 2,999 ms and is
    // grey at 3,000 ms.
    const bool inside = take_start_ms <= playhead_ms && playhead_ms < take_end_ms;
    if (gated(row, inside, "S", "", [](ui::Ui& r) {
          return ui::secondary_button(r, "Split at playhead");
        }).clicked)
      out = TakeAction::Split;
    if (ui::secondary_button(row, "Move to playhead").clicked) out = TakeAction::MoveToPlayhead;
    if (ui::secondary_button(row, "Delete").clicked) out = TakeAction::Delete;
  });
  return out;
}

// Both texts are compared without the white space at their ends. With "Hello" stored, " Hello " is
// no change and an empty script is refused, while "Hello!" enables the button unless a job is
// running.
bool read_again_enabled(std::string_view edited, std::string_view stored, bool job_running) {
  const auto e = unicode::trim_white_space(edited);
  return !job_running && !e.empty() && e != unicode::trim_white_space(stored);
}

// The slot takes the script as typed, untrimmed, and changes only on a click; an earlier request
// in it otherwise stays.
void read_again_button(ui::Ui& ui, const std::string& edited, std::optional<ReadAgain>& slot,
                       const std::string& voice, bool enabled) {
  const auto r = gated(ui, enabled, "Replace this take with the new script, in the same place",
                       "Change the script to read it again",
                       [](ui::Ui& row) { return ui::primary_button(row, "Read again"); });
  if (r.clicked && enabled) slot = ReadAgain{voice, edited};
}

// An unset speed counts as 1.0, and stored values are pulled into the range: 2.0 becomes 1.3 and
// 0.5 becomes 0.7.
double narration_speed(const project::Project& project) {
  const auto speed = project.config.audio.cw_narration_speed;
  // This has to come before the clamp, which would let a NaN through.
  if (!speed || !std::isfinite(*speed)) return 1.0;
  return std::clamp(*speed, 0.7, 1.3);
}

speech::NarrationRequest read_again_request(const ReadAgain& again, const project::VoiceOver& take,
                                            const project::Project& project) {
  // Filled by position: text, voice, language, take id, speed, source start. Several of these are
  // strings, so two swapped ones could still compile. The id and source start come from the take,
  // so the new reading belongs to the same place.
  return {again.text,
          again.voice,
          project::AudioConfig::narration_language(project.config.audio),
          take.id,
          narration_speed(project),
          take.source_start_ms};
}

void enhance_mode_choice(ui::Ui& ui, bool enabled, bool& revoice, std::string& voice,
                         const services::VoiceCatalog& catalog, ui::Color gender_color) {
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& col) {
    col.set_enabled(enabled);
    static const std::string kModes[] = {"Clean up", "Re-voice"};
    if (auto picked = ui::segmented_choice(col, revoice ? 1 : 0, kModes)) revoice = *picked == 1;
    // In "Clean up" mode the voice is left untouched, so going back to "Re-voice" finds the
    // earlier choice.
    if (!revoice) return;
    // Held in a local for the whole loop, because `ids` points at its elements.
    const auto voices = catalog.cloud_voices();
    for (const bool female : {false, true}) {
      col.label(female ? "Female" : "Male", 13, gender_color);
      std::vector<std::string> names;
      std::vector<const services::CloudVoice*> ids;
      // SIZE_MAX is past every chip, so a group that does not hold the chosen voice shows none
      // checked.
      std::size_t checked = SIZE_MAX;
      for (const auto& v : voices) {
        if (v.female != female) continue;
        if (v.id == voice) checked = names.size();
        names.push_back(v.name);
        ids.push_back(&v);
      }
      // `names` and `ids` grow together, so the chip's position leads back to the voice. If the
      // third listed voice is the group's first match, chip 0 stands for it.
      if (auto chip = ui::choice_chips(col, checked, names)) voice = ids[*chip]->id;
    }
    // The user's own voice gets a one-chip row after the two groups, drawn only when the catalog
    // has one.
    if (auto own = catalog.my_cloud_voice()) {
      static const std::string kYours[] = {"Yours"};
      if (ui::choice_chips(col, own->id == voice ? 0 : SIZE_MAX, kYours)) voice = own->id;
    }
  });
}

// `already` only chooses the tooltip for the disabled state. It does not grey the button out, so
// the caller has to pass `enabled` as false for that case too.
bool studio_voice_controls(ui::Ui& ui, std::string_view label, double length_ms, bool already, bool enabled) {
  const std::string on =
      fmt::format("ElevenLabs works on the whole take ({}), online", clock_text(length_ms));
  const auto r =
      gated(ui, enabled, on,
            already ? "This take already sounds like this" : "ElevenLabs is working on a voice-over",
            [&](ui::Ui& row) { return ui::primary_button(row, label); });
  // A click counts only while enabled, whatever the response of a disabled button holds.
  return r.clicked && enabled;
}

// Only reports the click; switching the take back to its recording is left to the caller.
bool use_original_row(ui::Ui& ui, std::string_view state, ui::Color color, std::string_view original_file) {
  bool clicked = false;
  ui.horizontal([&](ui::Ui& row) {
    row.label(state, 13, color, ui::Wrap::None);
    const auto r = ui::secondary_button(row, "Use original");
    row.hover_text(r, fmt::format("Play {} as recorded", original_file));
    clicked = r.clicked;
  });
  return clicked;
}

bool add_narration_button(ui::Ui& ui, bool enabled, double playhead_ms) {
  // For a playhead at 65,300 ms this reads "Add at 1:05.30": 6,530 hundredths are one minute and
  // 530 left over, written as 05.30.
  const std::string label = "Add at " + clock_text(playhead_ms);
  const char* tip = "Read the script into a voice-over take starting at the playhead";
  return gated(ui, enabled, tip, tip, [&](ui::Ui& row) { return ui::primary_button(row, label); }).clicked &&
         enabled;
}

// The take id stays empty here, where read_again_request names an existing take. The script loses
// the white space at its ends, and a playhead without a source time falls back to 0.
speech::NarrationRequest add_narration_request(std::string_view script, std::string voice, double speed,
                                               std::optional<std::string> language,
                                               std::optional<double> playhead_source_ms) {
  return {std::string(unicode::trim_white_space(script)),
          std::move(voice),
          std::move(language),
          std::nullopt,
          speed,
          playhead_source_ms.value_or(0)};
}

// The tooltip is the same in both states, so the greyed button still explains what it does.
bool read_all_button(ui::Ui& ui, std::string_view voice_name, bool enabled) {
  const std::string label = fmt::format("Read all with {}", voice_name);
  const char* tip = "Read every narration take again with this voice and speed, in the same places";
  return gated(ui, enabled, tip, tip, [&](ui::Ui& row) { return ui::secondary_button(row, label); })
             .clicked &&
         enabled;
}

// Gives one request per narration take, in the order narration_takes lists them. Text, id and
// source start are the take's own; voice, speed and language are shared. A project without such
// takes gives an empty list.
std::vector<speech::NarrationRequest> read_all_requests(const project::Project& project,
                                                        const std::string& voice, double speed,
                                                        const std::optional<std::string>& language) {
  std::vector<speech::NarrationRequest> out;
  for (auto& t : edits::narration_takes(project))
    out.push_back({t.text, voice, language, t.id, speed, t.source_start_ms});
  return out;
}

// `code` is written only when another language is clicked; a click on the checked row leaves it
// alone.
void narration_language_menu(ui::Ui& ui, std::string& code) {
  for (const auto& lang : services::narration_languages())
    if (ui::menu_check_item(ui, lang.code == code, lang.name).clicked && lang.code != code) code = lang.code;
}

// The tooltip is given only for the enabled state; a greyed button shows none.
bool remove_download_button(ui::Ui& ui, bool enabled) {
  return gated(ui, enabled, "Free the space; it is downloaded again when you next narrate", "",
               [](ui::Ui& row) { return ui::secondary_button(row, "Remove download"); })
             .clicked &&
         enabled;
}

// The pieces join into one string without line breaks, which sample_text_block wraps to the
// available width. A piece that ends between two words must keep its trailing space.
const std::string_view kSampleText =
    "Hi, this is me recording a sample of my own voice. I'm reading at my normal pace, the way I would "
    "explain "
    "something to a friend. Today I'll walk you through a quick demo: first we open the project, then we "
    "trim the "
    "start, and export it in about two minutes. Does that sound simple? It is. Numbers like 3, 25 and 1,000 "
    "should "
    "sound natural too.";

void sample_text_block(ui::Ui& ui, ui::Color color) {
  // Read aloud from the screen: rows 20 points apart, more open than a label's.
  constexpr float kLineHeight = 20;
  // At least one point, so a collapsed sidebar never asks for a layout of zero or negative width.
  const float width = std::max(ui.available_size().x, 1.0f);
  ui::Galley galley = ui.ctx().layout(kSampleText, 14, ui::FontKind::Proportional, width, ui::Wrap::Words);
  // The font's own row height: the distance between the first two rows, or the whole height when
  // there is only one.
  const float natural =
      galley.rows.size() > 1 ? galley.rows[1].offset.y - galley.rows[0].offset.y : galley.size.y;
  // Each row is centred in its 20 points: with a natural height of 16 the rows start at 2, 22 and
  // 42.
  for (std::size_t i = 0; i < galley.rows.size(); ++i)
    galley.rows[i].offset.y = static_cast<float>(i) * kLineHeight + (kLineHeight - natural) / 2;
  // The height has to follow the moved rows, since the space allocated below is taken from it:
  // three rows need 60 points.
  galley.size.y = static_cast<float>(galley.rows.size()) * kLineHeight;
  const ui::Response r = ui.allocate_exact_size({width, galley.size.y}, ui::Sense::Hover);
  ui.painter().text(r.rect.min, galley, color);
}

// Draws the box and returns its response; opening the device menu is the caller's part.
// `menu_open` only keeps the outline highlighted while that menu shows.
ui::Response microphone_picker(ui::Ui& ui, bool enabled, std::string_view label, bool unplugged,
                               bool menu_open) {
  const ui::Palette p = ui::active_palette();
  ui::Response r;
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& col) {
    col.set_enabled(enabled);
    r = col.allocate_exact_size({col.available_size().x, 34}, ui::Sense::Click);
    // Callers read `clicked` directly, so it is cleared here for the disabled box.
    if (!enabled) r.clicked = false;
    const ui::Rect b = r.rect;
    ui::Painter painter = col.painter();
    painter.rect_filled(b, 2, p[Role::bg]);
    // An unplugged microphone wins over hover and an open menu, so the warning colour stays
    // visible.
    const ui::Color outline = unplugged                ? p[Role::danger]
                              : r.hovered || menu_open ? p[Role::text_muted]
                                                       : p[Role::border];
    painter.rect_stroke(b, 2, {1, outline});
    const float cy = b.center().y;
    ui::paint_icon(painter, ui::Rect::from_center_size({b.min.x + 20, cy}, {14, 14}), ui::Icon::Microphone,
                   p[Role::text]);
    // The 72 points are 38 before the text and 34 after it. In a box 200 wide the text may run
    // from 38 to 166, and the chevron starts at 177.
    const std::string shown = ui::fit_chip_label(col.ctx(), label, std::max(b.width() - 72, 0.0f));
    const auto galley = col.ctx().layout(shown, 13);
    painter.text({b.min.x + 38, cy - galley.size.y / 2}, galley, p[Role::text]);
    ui::paint_icon(painter, ui::Rect::from_center_size({b.max.x - 18, cy}, {10, 10}), ui::Icon::ChevronDown,
                   p[Role::text_muted]);
    // The tooltip uses the full label, since the one drawn may have been shortened to fit.
    if (r.hovered) col.hover_text(r, fmt::format("Microphone: {}", label));
  });
  return r;
}

// Only the click is returned; the caller has to read it against the same `recording` value to know
// whether it means start or stop.
bool record_stop_button(ui::Ui& ui, bool recording) {
  return (recording ? ui::secondary_button(ui, "Stop") : ui::primary_button(ui, "Record")).clicked;
}

void take_choice_checkbox(ui::Ui& ui, const std::filesystem::path& path, std::string_view label,
                          ui::Color color, MyVoiceRecorder& form) {
  // The form holds the truth: the tick is read from it on each draw and written back only when it
  // changes.
  bool checked = form.chosen(path);
  const auto r = ui::wrapping_checkbox(ui, checked, {label, 13, color},
                                       static_cast<std::uint8_t>(ui::CheckboxMode::OneLine));
  // The label is held to one line, so the tooltip repeats it in full.
  ui.hover_text(r, label);
  if (r.changed) form.set_chosen(path, checked);
}

void take_row(ui::Ui& ui, bool own_take, bool recording, std::optional<std::filesystem::path>& throw_away,
              const std::filesystem::path& path, double duration_ms, std::string_view label,
              ui::Color text_color, ui::Color muted_color, MyVoiceRecorder& form) {
  // Laid out from the right, so the icon and the duration take their room first and the label gets
  // what is left.
  ui.scope(ui::Layout{ui::Direction::RightToLeft, ui::Align::Center, false, 24}, [&](ui::Ui& row) {
    // The conditions come before the button, so the icon is not drawn at all for a take that is
    // not the user's own or during a recording.
    if (own_take && !recording &&
        ui::icon_button(row, ui::Icon::Trash, 13, "Throw this recording away", text_color).clicked)
      throw_away = path;
    row.label(clock_text(duration_ms), 12.5f, muted_color, ui::Wrap::None);
    row.scope(ui::Layout::left_to_right(),
              [&](ui::Ui& rest) { take_choice_checkbox(rest, path, label, text_color, form); });
  });
}

// `state.why` is the tooltip for the disabled state; an enabled button has none.
bool make_my_voice_button(ui::Ui& ui, const MakeVoiceState& state) {
  return gated(ui, state.enabled, "", state.why,
               [](ui::Ui& row) { return ui::primary_button(row, "Make my voice"); })
             .clicked &&
         state.enabled;
}

MyVoiceAction my_voice_actions_row(ui::Ui& ui, const MyVoiceRecorder& form, double chosen_total_ms,
                                   std::optional<std::string_view> unavailable) {
  MyVoiceAction out = MyVoiceAction::None;
  // A reason passed in by the caller comes before the form's own checks, which are then not run.
  const MakeVoiceState state =
      unavailable ? MakeVoiceState{false, *unavailable} : make_voice_state(form, chosen_total_ms);
  ui.horizontal([&](ui::Ui& row) {
    if (make_my_voice_button(row, state)) out = MyVoiceAction::Make;
    // Drawn outside the gated button, so the form can be left even when no voice can be made.
    if (ui::secondary_button(row, "Cancel").clicked) out = MyVoiceAction::Cancel;
  });
  return out;
}

OwnVoiceAction own_voice_row_actions(ui::Ui& ui, bool enabled, bool confirming,
                                     const services::OwnVoice& voice, ui::Color delete_hover) {
  const ui::Palette p = ui::active_palette();
  OwnVoiceAction out = OwnVoiceAction::None;
  // Laid out from the right: the delete icon (or "Cancel") at the edge.
  ui.scope(ui::Layout{ui::Direction::RightToLeft, ui::Align::Center, false, 30}, [&](ui::Ui& row) {
    row.set_enabled(enabled);
    // The question replaces the three icons. "Cancel" takes the edge where the delete icon was, so
    // a second click in the same spot tends to hit it rather than "Delete".
    if (confirming) {
      if (ui::secondary_button(row, "Cancel").clicked) out = OwnVoiceAction::CancelDelete;
      const auto del = ui::secondary_button(row, "Delete");
      row.hover_text(del, "Takes already read keep their audio");
      if (del.clicked) out = OwnVoiceAction::Delete;
      // Leaves only the lambda; the check on `enabled` below still runs.
      return;
    }
    if (ui::icon_button(row, ui::Icon::Trash, 14, "Delete " + voice.name, delete_hover).clicked)
      out = OwnVoiceAction::ArmDelete;
    if (ui::icon_button(row, ui::Icon::Restart, 14, "Make it again from other recordings", p[Role::text])
            .clicked)
      out = OwnVoiceAction::MakeAgain;
    if (ui::icon_button(row, ui::Icon::Rename, 14, "Rename", p[Role::text]).clicked)
      out = OwnVoiceAction::Rename;
  });
  // Drops any click noted above while the row was disabled.
  if (!enabled) return OwnVoiceAction::None;
  return out;
}

void studio_version_busy_row(ui::Ui& ui) {
  ui.horizontal([](ui::Ui& row) {
    ui::spinner(row);
    ui::hint_label(row, "ElevenLabs is working on your studio voice…");
  });
}

// Both actions are only reported. Like the other action rows, it gives None in a frame without a
// click.
StudioVersionAction studio_version_controls(ui::Ui& ui) {
  StudioVersionAction out = StudioVersionAction::None;
  ui.horizontal([&](ui::Ui& row) {
    if (ui::primary_button(row, "Use studio version").clicked) out = StudioVersionAction::Use;
    const auto remove = ui::secondary_button(row, "Remove");
    row.hover_text(remove, "Delete it at ElevenLabs; this voice stays on this computer");
    if (remove.clicked) out = StudioVersionAction::Remove;
  });
  return out;
}

VoiceChipsOutput voice_chips(ui::Ui& ui, const VoiceChipsInput& in) {
  const ui::Palette p = ui::active_palette();
  VoiceChipsOutput out;
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& col) {
    if (!in.names.empty()) {
      col.scope(ui::Layout::top_down(), [&](ui::Ui& chips) {
        chips.set_enabled(in.enabled);
        // With no current voice, SIZE_MAX leaves all chips unchecked.
        auto got = ui::deletable_choice_chips(chips, in.current.value_or(SIZE_MAX), in.names);
        // Picks and deletions are passed on only while enabled; `out` otherwise keeps its
        // defaults.
        if (in.enabled) {
          out.chosen = got.chosen;
          out.deleted = got.deleted;
        }
      });
    }
    // An open form greys out only "Add a voice"; the chips above stay usable.
    const bool clickable = in.enabled && !in.form_open;
    col.scope(ui::Layout::left_to_right(), [&](ui::Ui& row) {
      row.set_enabled(clickable);
      // The 40 points are 28 before the text, which hold the plus icon, and 12 after it.
      const float w = row.ctx().text_width("Add a voice", 13) + 40;
      auto r = row.allocate_exact_size({w, 30}, ui::Sense::Click);
      ui::Painter painter = row.painter();
      if (r.hovered && clickable) painter.rect_filled(r.rect, 4, p[Role::surface]);
      painter.rect_stroke(r.rect, 4, {1, p[Role::border]});
      // The button is painted by hand, so its disabled look has to be chosen here.
      const ui::Color c = clickable ? p[Role::text_muted] : p[Role::text_faint];
      ui::paint_icon(painter, ui::Rect::from_center_size({r.rect.min.x + 15, r.rect.center().y}, {13, 13}),
                     ui::Icon::Plus, c);
      const auto galley = row.ctx().layout("Add a voice", 13);
      painter.text({r.rect.min.x + 28, r.rect.center().y - galley.size.y / 2}, galley, c);
      row.hover_text(r, "Record your voice");
      out.add = r.clicked && clickable;
    });
  });
  return out;
}

void delete_question_label(ui::Ui& ui, std::string_view name, ui::Color color) {
  ui.label(fmt::format("Delete {}?", name), 12.5f, color, ui::Wrap::OneRowElided);
}

// Returns true when the question can be closed, which is after "Cancel" and after "Delete" alike,
// even if the deletion failed. The caller owns `failure`, so the message is drawn for as long as
// it stays set.
bool chip_delete_confirmation(ui::Ui& ui, const services::OwnVoice& voice, services::VoiceCatalog& catalog,
                              std::optional<std::string>& failure, ui::Color color) {
  bool done = false;
  ui.scope(ui::Layout{ui::Direction::RightToLeft, ui::Align::Center, false, 30}, [&](ui::Ui& row) {
    if (ui::secondary_button(row, "Cancel").clicked) done = true;
    const auto del = ui::secondary_button(row, "Delete");
    row.hover_text(del, "Takes already read keep their audio");
    if (del.clicked) {
      // Overwrites the result of an earlier attempt.
      failure = catalog.delete_own_voice(voice.id);
      done = true;
    }
    row.scope(ui::Layout::left_to_right(),
              [&](ui::Ui& rest) { delete_question_label(rest, voice.name, color); });
  });
  if (failure) ui.label(*failure, 12.5f, ui::active_palette()[Role::danger]);
  return done;
}

// The question takes the place of the details. A voice with 42.4 seconds otherwise reads "42 s of
// voice · on this computer".
void own_voice_info_line(ui::Ui& ui, bool confirming, const services::OwnVoice& voice, ui::Color color) {
  const std::string text = confirming ? fmt::format("Delete {}?", voice.name)
                                      : fmt::format("{:.0f} s of voice · on this computer", voice.seconds);
  ui.label(text, 12.5f, color, ui::Wrap::OneRowElided);
}

// Draws the action row and the info line at the same width, then carries out the click. Both rows
// are drawn from the state passed in, so a change made in the switch shows on the next draw.
void own_voice_details(ui::Ui& ui, bool busy, bool confirming, const services::OwnVoice& voice,
                       const ui::Palette& palette, const OwnVoiceSlots& slots) {
  const float width = ui.available_size().x;
  OwnVoiceAction action = OwnVoiceAction::None;
  ui.scope(
      ui::Layout::top_down(),
      [&](ui::Ui& row) {
        action = own_voice_row_actions(row, !busy, confirming, voice, palette[Role::danger]);
      },
      width);
  ui.scope(
      ui::Layout::top_down(),
      [&](ui::Ui& row) { own_voice_info_line(row, confirming, voice, palette[Role::text_muted]); }, width);
  ui::Context& ctx = ui.ctx();
  switch (action) {
    case OwnVoiceAction::ArmDelete:
      // Kept in the toolkit's memory because `confirming` is passed in anew for each draw.
      ctx.memory_put(slots.confirm_key, true);
      break;
    case OwnVoiceAction::CancelDelete:
      ctx.memory_erase(slots.confirm_key);
      break;
    case OwnVoiceAction::Delete:
      // The message takes the result of the deletion, and the question is closed whatever that
      // result is.
      slots.message = slots.catalog.delete_own_voice(voice.id);
      ctx.memory_erase(slots.confirm_key);
      break;
    case OwnVoiceAction::MakeAgain:
      // The form opens with the voice's id and name filled in, so it is tied to this voice rather
      // than started blank.
      slots.form.remake_voice = voice.id;
      slots.form.name_text = voice.name;
      slots.form.open = true;
      break;
    case OwnVoiceAction::Rename:
      // The key holds the text the rename starts from, here the current name.
      ctx.memory_put(slots.rename_key, voice.name);
      break;
    case OwnVoiceAction::None:
      break;
  }
}

// A download of known size shows a share: 71 of 142 MB reads "50%". Without a total it shows the
// megabytes received, in units of 1,000,000 bytes, so 35,400,000 bytes read "35 MB".
std::string transcription_status_text(const TranscriptionProgress& progress) {
  if (const auto* d = std::get_if<Downloading>(&progress)) {
    if (d->total) {
      // A total of 0 is taken as 1, which avoids dividing by zero.
      const double total = *d->total == 0 ? 1.0 : static_cast<double>(*d->total);
      return fmt::format("Downloading the speech model… {:.0f}%",
                         static_cast<double>(d->received) * 100 / total);
    }
    return fmt::format("Downloading the speech model… {:.0f} MB",
                       static_cast<double>(d->received) / 1'000'000);
  }
  if (std::holds_alternative<Preparing>(progress)) return "Preparing…";
  // std::get throws for any other state, so a state added to the variant needs its own branch
  // above this line.
  const auto& t = std::get<Transcribing>(progress);
  if (t.parts <= 1) return fmt::format("Transcribing… {}%", t.percent);
  // `part` counts from 0: part 1 of 3 is shown as "part 2 of 3". A single part skips the count.
  return fmt::format("Transcribing part {} of {}… {}%", t.part + 1, t.parts, t.percent);
}

void transcription_status_line(ui::Ui& ui, const TranscriptionProgress& progress) {
  ui.horizontal([&](ui::Ui& row) {
    ui::spinner(row);
    ui::hint_label(row, transcription_status_text(progress));
  });
}

// Both tooltips are empty, so gated shows none in either state.
bool reset_grade_button(ui::Ui& ui, bool enabled) {
  return gated(ui, enabled, "", "", [](ui::Ui& row) { return ui::secondary_button(row, "Reset grade"); })
             .clicked &&
         enabled;
}

ui::Response zoom_value_slider(ui::Ui& ui, double& value, std::string_view suffix, double min, double max) {
  // Fills the available width but never goes below 80 points, which keeps the slider usable in a
  // narrow sidebar.
  return ui.slider(
      value, {.min = min, .max = max, .suffix = suffix, .width = std::max(ui.available_size().x, 80.0f)});
}

}  // namespace cw::studio::voice
