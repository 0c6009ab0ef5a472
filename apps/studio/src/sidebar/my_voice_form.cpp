/*
 * Draws the form in which users record or choose samples of their own voice, name the voice and
 * start the job that makes it. On each frame my_voice_recorder reads the input level, draws the
 * recording strip, lists the recordings and adds up the chosen ones; that total drives the hints
 * and the action row. The form's state lives in e.my_voice and carries over between frames. While
 * the caller reports the form as busy, job progress takes the place of the action row. The
 * functions that compute texts, totals and levels draw nothing.
 */
#include "sidebar/my_voice_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "audio/microphones.hpp"
#include "cw/platform/app_folders.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/session/assets.hpp"
#include "cw/ui/drop_down.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/microphone_list.hpp"
#include "sidebar/script_card.hpp"
#include "sidebar/time_forms.hpp"
#include "sidebar/voice/voice_pieces.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;

namespace {

// Compares the text of the paths without touching the disk: "a/./b" equals "a/b", but a link and
// its target count as different.
bool same_path(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

void thin_bar(ui::Ui& ui, float fraction, ui::Color fill, ui::Color track) {
  const ui::Response bar = ui.allocate_exact_size({ui.available_size().x, 6}, ui::Sense::Hover);
  ui::Painter painter = ui.painter();
  painter.rect_filled(bar.rect, 2, track);
  ui::Rect done = bar.rect;
  // A 200 wide bar at fraction 0.25 is filled for 50; fractions outside 0 to 1 are clamped.
  done.max.x = done.min.x + bar.rect.width() * std::clamp(fraction, 0.0f, 1.0f);
  if (done.width() > 0) painter.rect_filled(done, 2, fill);
}

// The result is also searched for "(unplugged)" by my_voice_recorder, so its wording matters
// beyond display.
std::string microphone_label(Editor& e) {
  if (e.mic_choice) return e.mic_choice->name;
  return default_microphone_label(microphones(e));
}

struct Warnings {
  bool silent = false;
  bool too_loud = false;
  double elapsed_ms = 0;
};

// Without a capture everything stays at its default. The mutex is held while the capture's
// counters are read, so they belong to one moment.
Warnings recording_warnings(const MyVoiceRecorder& form) {
  Warnings w;
  if (!form.capture) return w;
  const auto now = std::chrono::steady_clock::now();
  w.elapsed_ms = std::chrono::duration<double, std::milli>(now - form.capture->started).count();
  // The elapsed time is already set here, so the clock on the strip runs even when the capture has
  // no state.
  if (!form.capture->state) return w;
  std::lock_guard lock(form.capture->state->mutex);
  const CaptureState& s = form.capture->state->state;
  // The first two seconds are a grace period: with 3 voiced windows, 1900 ms gives no warning and
  // 2100 ms does.
  w.silent = w.elapsed_ms > 2000 && s.voiced_windows < 4;
  // Needs enough clipped samples and a recent clip, so the warning goes away 1.5 seconds after the
  // last clip.
  w.too_loud = s.clipped_samples > kClipsBeforeWarning && s.last_clip &&
               now - *s.last_clip < std::chrono::milliseconds(1500);
  return w;
}

// Lays out, from left to right, the pulsing dot and time (only while recording), the level bars
// and the record/stop button. A click starts or finishes a take, and is ignored while busy.
void recording_strip(Editor& e, ui::Ui& ui, const Warnings& w, const ui::Palette& p, bool busy) {
  MyVoiceRecorder& form = e.my_voice;
  const ui::Response box = ui.allocate_exact_size({ui.available_size().x, 42}, ui::Sense::Hover);
  const ui::Rect r = box.rect;
  ui::Painter painter = ui.painter();
  painter.rect_filled(r, 2, p[Role::bg]);
  painter.rect_stroke(r, 2, {1, w.silent || w.too_loud ? p[Role::danger] : p[Role::border]});
  const float cy = r.center().y;
  float start = r.min.x + 12;
  if (form.recording()) {
    // One pulse per second between full and 55% strength: 0 ms gives 1.0, 500 ms gives 0.55 and
    // 1000 ms gives 1.0 again.
    const double a = (0.5 * std::cos(2 * std::numbers::pi * w.elapsed_ms / 1000) + 0.5) * 0.45 + 0.55;
    ui::Color dot = p[Role::danger];
    // Applied to all four channels, alpha included; at 0.55 a channel of 200 becomes 110.
    auto scale = [a](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::clamp(std::lround(c * a), 0L, 255L));
    };
    dot = {scale(dot.r), scale(dot.g), scale(dot.b), scale(dot.a)};
    painter.circle_filled({start + 5, cy}, 5, dot);
    const auto galley = ui.ctx().layout(format_short_time(w.elapsed_ms), 12.5f, ui::FontKind::Monospace);
    painter.text({start + 15, cy - galley.size.y / 2}, galley, p[Role::text]);
    start += 58;
  }
  // Keeps 88 for the button and 12 as a gap. In a strip 300 wide the bars run from 12 to 200, or
  // from 70 to 200 while recording.
  const float end = r.max.x - 88 - 12;
  // A strip too narrow for any bars gives a pitch of 0 instead of a negative one.
  const float pitch = std::max(end - start, 0.0f) / static_cast<float>(kLevelBars);
  const float bar_w = std::max(0.6f * pitch, 2.0f);
  const auto levels = strip_levels(form);
  for (std::size_t i = 0; i < kLevelBars; ++i) {
    const float level = levels[i];
    const float x = start + (static_cast<float>(i) + 0.5f) * pitch;
    // A level of 0.5 is 10 high. Near silence the height stops at the bar's width, which leaves a
    // small square instead of nothing.
    const float h = std::max(20 * level, bar_w);
    const ui::Color c = level > 0.05f ? (w.too_loud ? p[Role::danger] : p[Role::success]) : p[Role::border];
    painter.rect_filled({{x - bar_w / 2, cy - h / 2}, {x + bar_w / 2, cy + h / 2}}, 1, c);
  }
  const ui::Rect button{{r.max.x - 88, cy - 16}, {r.max.x - 4, cy + 16}};
  bool clicked = false;
  ui.child(button, ui::Layout::right_to_left(),
           [&](ui::Ui& b) { clicked = voice::record_stop_button(b, form.recording()); });
  if (!clicked || busy) return;
  if (form.recording()) {
    form.finish_take(platform::my_voice_folder());
  } else {
    std::optional<AudioDeviceInfo> choice = e.mic_choice;
    form.start_take(choice, microphone_label(e));
  }
}

// The picker and its menu of microphones, listed again on each click so a
// microphone plugged in since shows up; the meter follows the pick.
void microphone_choice(Editor& e, ui::Ui& ui, bool enabled, const std::string& label, bool unplugged) {
  constexpr std::string_view kMenu = "my_voice_microphones";
  if (!enabled) ui::close_popup(ui, kMenu);  // no new pick while recording
  const ui::Response picker =
      voice::microphone_picker(ui, enabled, label, unplugged, ui::is_popup_open(ui, kMenu));
  if (picker.clicked) list_microphones_again(e);
  // Without a popup callback the picker is still drawn, but no menu opens.
  if (!e.microphone_popup) return;
  (void)ui::drop_down(ui, kMenu, picker,
                      [&](ui::Ui& menu) { e.microphone_popup(menu, picker.rect.width()); });
}

}  // namespace

// Lists the form's own takes first, then the voice-overs of the project's first scene. The flag in
// each row tells the two apart, and take_row receives it.
std::vector<MyVoiceRow> my_voice_rows(const Editor& e) {
  const MyVoiceRecorder& form = e.my_voice;
  std::vector<MyVoiceRow> rows;
  for (std::size_t i = 0; i < form.takes.size(); ++i) {
    const TakeInfo& t = form.takes[i];
    // A take without a label is numbered by its place in the list, so index 0 is "Recording 1".
    std::string label = t.label.value_or(fmt::format("Recording {}", i + 1));
    if (t.silent)
      label += " · silent";
    else if (t.clipped)
      label += " · too loud";
    rows.push_back({t.path, std::move(label), true, t.duration_ms});
  }
  const auto& project = e.project();
  if (project.scenes.empty()) return rows;
  for (const auto& take : project.scenes.front().voice_overs) {
    if (take.kokoro_voice()) continue;
    const std::string file = take.original_file();
    // Only a file inside the package's voiceovers folder becomes a row.
    const auto path = session::voice_over_path(*e.session, file);
    if (!path) continue;
    // A file that already has a row, as a take or as an earlier voice-over, isn't listed twice.
    if (std::ranges::any_of(rows, [&](const MyVoiceRow& r) { return same_path(r.path, *path); })) continue;
    // The decoded length is preferred; the duration stored with the voice-over is used when there
    // is no preview audio or no decoded length.
    const auto decoded = e.preview_audio ? e.preview_audio->decoded_duration_ms(file) : std::nullopt;
    rows.push_back({*path, fmt::format("Voice-over {}", project::asset_title(file)), false,
                    decoded.value_or(take.voiceover_duration_ms)});
  }
  return rows;
}

// Sums over the rows, so a chosen path that has no row adds nothing.
double chosen_total_ms(const MyVoiceRecorder& form, const std::vector<MyVoiceRow>& rows) {
  double total = 0;
  for (const auto& r : rows)
    if (form.chosen(r.path)) total += r.duration_ms;
  return total;
}

// The limits belong to the upper step: exactly 10000 ms already reads "enough" and exactly 20000
// ms reads "plenty".
std::string total_hint(double total_ms) {
  if (total_ms <= 0) return "About 20 seconds of your voice sounds best; at least 10 seconds.";
  const std::string t = format_precise_time(total_ms);
  if (total_ms < 10000) return fmt::format("{} of at least 0:10", t);
  if (total_ms < 20000) return fmt::format("{}: enough, 20 seconds sounds better", t);
  return fmt::format("{}: plenty", t);
}

// Joins the open steps into one sentence, or gives none when nothing is left to do. With 4200 ms
// chosen, no recording running and no consent, 5.8 missing seconds round up to 6: "Record 6 more
// seconds (step 1), and tick "This is my own voice" to make your voice."
std::optional<std::string> missing_steps_hint(bool recording, double total_ms, bool consent) {
  std::vector<std::string> parts;
  if (recording) parts.emplace_back("stop the recording");
  if (total_ms < 10000) {
    if (total_ms <= 0)
      parts.emplace_back("record at least 10 seconds (step 1)");
    else
      parts.push_back(
          fmt::format("record {:.0f} more seconds (step 1)", std::ceil((10000 - total_ms) / 1000)));
  }
  if (!consent) parts.emplace_back("tick \"This is my own voice\"");
  if (parts.empty()) return std::nullopt;
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += ", and " + parts[i];
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out + " to make your voice.";
}

// Maps -50 dB to 0 dB onto 0 to 1, clamping beyond both ends: a level of 0.1 is -20 dB and gives
// 0.6. The floor of 0.000001 keeps a level of zero out of the logarithm.
float meter_scale(float level) {
  const double db = 20 * std::log10(std::max(static_cast<double>(level), 0.000001));
  return static_cast<float>(std::clamp((db + 50) / 50, 0.0, 1.0));
}

// Called on every frame, but keeps at most one value per kLevelStepSeconds, so the bars move at
// the same pace whatever the frame rate.
void sample_level(MyVoiceRecorder& form, float level, double now) {
  // A hair of slack, so a clock of exact 50 ms steps keeps every one.
  if (form.last_level_sample && now - *form.last_level_sample < kLevelStepSeconds - 1e-9) return;
  form.last_level_sample = now;
  form.level_history.push_back(meter_scale(level));
  // Drops the oldest entries, so the newest kLevelHistory remain at the end.
  if (form.level_history.size() > kLevelHistory)
    form.level_history.erase(form.level_history.begin(),
                             form.level_history.end() - static_cast<std::ptrdiff_t>(kLevelHistory));
}

// Lines the newest entries up with the right edge. With 14 bars and 3 entries, bars 0 to 10 stay 0
// and bars 11 to 13 show the entries, oldest first. Adding before subtracting keeps the unsigned
// index from wrapping.
std::array<float, kLevelBars> strip_levels(const MyVoiceRecorder& form) {
  std::array<float, kLevelBars> out{};
  const auto& h = form.level_history;
  for (std::size_t i = 0; i < kLevelBars; ++i) {
    // Entry len − 14 + i, when there is one.
    if (h.size() + i >= kLevelBars) out[i] = h[h.size() + i - kLevelBars];
  }
  return out;
}

JobProgressLook my_voice_job_look(const MyVoiceRecorder& form) {
  const double base = form.download_progress ? 0.7 : 0;
  double f = 0;
  std::string stage;
  if (form.job_phase == 1) {
    if (form.making) {
      stage = "getting your voice ready";
      f = base + (1 - base) * (0.9 * form.making_progress + 0.1);
    } else {
      stage = "loading the voice model";
      // The same value as making at progress 0, so the bar doesn't jump when loading turns into
      // making.
      f = base + (1 - base) * 0.1;
    }
  } else if (form.download_progress) {
    const auto [done, total] = *form.download_progress;
    stage =
        fmt::format("downloading the voice model (once, about {:.1f} GB)", static_cast<double>(total) / 1e9);
    // A total of 0 is divided as 1. Half of the download gives 0.35.
    f = 0.7 * static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1));
  } else {
    stage = "getting the voice model ready";
  }
  return {static_cast<float>(std::clamp(f, 0.0, 1.0)),
          fmt::format("Making your voice… {:.0f}% · {}", 100 * f, stage)};
}

void step_heading(ui::Ui& ui, std::uint32_t number, std::string_view title) {
  const ui::Palette p = ui::active_palette();
  ui.add_space(2);
  ui.horizontal([&](ui::Ui& row) {
    const ui::Response badge = row.allocate_exact_size({20, 20}, ui::Sense::Hover);
    ui::Painter painter = row.painter();
    painter.rect_filled(badge.rect, 2, p[Role::surface_hover]);
    const auto galley = row.ctx().layout(std::to_string(number), 12);
    painter.text(badge.rect.center() - galley.size * 0.5f, galley, p[Role::text]);
    row.label(title, 14, p[Role::text], ui::Wrap::None);
  });
  ui.add_space(4);
}

// Used while the form is busy. Cancel only asks the job to stop and leaves form.job in place, so
// progress keeps showing for as long as the job is there.
void my_voice_job_progress(Editor& e, ui::Ui& ui) {
  MyVoiceRecorder& form = e.my_voice;
  const ui::Palette p = ui::active_palette();
  if (form.job) {
    const JobProgressLook look = my_voice_job_look(form);
    thin_bar(ui, look.fraction, p[Role::accent], p[Role::surface]);
    ui::hint_label(ui, look.text);
    // The model download is large: the user may stop the job; it then
    // ends as cancelled, with no failure shown.
    if (ui::secondary_button(ui, "Cancel").clicked) form.job->stop();
  }
  if (form.job_error) ui.label(*form.job_error, 13, p[Role::danger]);
}

// The order matters: the level is sampled before the strip draws it, and the chosen total is
// worked out before the bar, the action row and the hints that use it. `busy` blocks recording and
// a change of microphone, but the name and the checkboxes stay editable.
void my_voice_recorder(Editor& e, ui::Ui& ui, bool busy) {
  MyVoiceRecorder& form = e.my_voice;
  const ui::Palette p = ui::active_palette();
  const double now = ui.ctx().input_time();
  form.last_drawn = now;
  // A take is finished once it is 60 seconds old, checked each time the form is drawn. Its age
  // comes from the steady clock, while the level history runs on the frame's input time.
  if (form.capture &&
      std::chrono::steady_clock::now() - form.capture->started >= std::chrono::milliseconds(60000))
    form.finish_take(platform::my_voice_folder());

  // The level: the recording's own, else the meter's on the chosen device.
  float level = 0;
  if (form.capture) {
    level = form.capture->read_level();
  } else {
    // Created on the first frame without a capture and kept in the form. Its callback asks for a
    // repaint, so the bars can move without user input; it holds a reference to the UI context,
    // which must outlive it.
    if (!form.meter) form.meter.emplace([&ctx = ui.ctx()] { ctx.request_repaint(); });
    const std::string device = e.mic_choice ? e.mic_choice->id : std::string(kDefaultMicrophoneId);
    // With no meter for the device the level stays 0.
    if (const MicMeter* m = form.meter->update(device, now)) level = m->read();
  }
  sample_level(form, level, now);
  // Taken once per frame, so the strip's border, its bars and the message below agree.
  const Warnings w = recording_warnings(form);
  const std::string mic = microphone_label(e);

  step_heading(ui, 1, "Read this aloud");
  (void)framed_card(ui, fmt::format("my_voice_sample/{}", ui.peek_auto_id()), p[Role::bg], 10, 60,
                    [&](ui::Ui& text) { voice::sample_text_block(text, p[Role::text]); });
  ui.add_space(10);
  // The label's text is the only sign of an unplugged device here; rewording it would silence the
  // warning below.
  const bool unplugged = mic.find("(unplugged)") != std::string::npos;
  microphone_choice(e, ui, !form.recording() && !busy, mic, unplugged);
  ui.add_space(8);
  recording_strip(e, ui, w, p, busy);

  ui.add_space(6);
  // Only one line shows, the most pressing first: too loud, then silent, then unplugged, then the
  // plain hint.
  if (w.too_loud)
    ui.label("Too loud: lower the microphone's input volume, or move back from it.", 12.5f, p[Role::danger]);
  else if (w.silent)
    ui.label(fmt::format("No sound from {}: is it muted, or used by a call?", mic), 12.5f, p[Role::danger]);
  else if (unplugged && !form.recording())
    ui.label("Nothing is plugged into this microphone. Choose the one you talk into above.", 12.5f,
             p[Role::danger]);
  else
    ui.label(form.recording() ? "Talk normally, then press Stop at the end."
                              : "The bars should move when you talk.",
             12.5f, p[Role::text_muted]);
  if (form.message) ui.label(*form.message, 12.5f, p[Role::danger]);

  const auto rows = my_voice_rows(e);
  ui.add_space(10);
  step_heading(ui, 2, "Choose recordings");
  if (rows.empty())
    ui::hint_label(ui,
                   "Your recordings show here: about 20 seconds of your voice sounds best, 10 seconds is the "
                   "least. You can also drop audio files of your voice on the window.");
  // A row only notes the path to throw away; the deletion waits until every row has been drawn.
  std::optional<fs::path> throw_away;
  for (const auto& r : rows)
    voice::take_row(ui, r.is_take, form.recording(), throw_away, r.path, r.duration_ms, r.label,
                    p[Role::text], p[Role::text_muted], form);
  // Deletes only a take of the form, inside the form's folder.
  if (throw_away) form.throw_away(*throw_away, platform::my_voice_folder());
  const double total = rows.empty() ? 0 : chosen_total_ms(form, rows);
  if (!rows.empty()) {
    ui.add_space(4);
    // The bar is full at 20 seconds and changes colour at 10: 5000 ms fills a quarter in the faint
    // colour, 10000 ms fills half in the accent colour.
    thin_bar(ui, static_cast<float>(std::clamp(total / 20000, 0.0, 1.0)),
             total < 10000 ? p[Role::text_faint] : p[Role::accent], p[Role::surface]);
    ui::hint_label(ui, total_hint(total));
  }

  ui.add_space(6);
  // The checkbox shows the opposite of the stored flag, so it works on a local value that is
  // inverted again when it changes.
  bool clean = !form.keep_noise;
  const auto noise = ui::wrapping_checkbox(ui, clean, {"Reduce background noise", 13, p[Role::text]},
                                           static_cast<std::uint8_t>(ui::CheckboxMode::Wrap));
  ui.hover_text(noise,
                "Takes hiss, hum and rumble out of the recordings before your voice is made from them");
  if (noise.changed) form.keep_noise = !clean;

  ui.add_space(10);
  step_heading(ui, 3, "Name it and confirm");
  ui.label("Name", 13, p[Role::text_muted]);
  ui::text_field(ui, form.name_text, "My voice");
  // Runs on every frame after the field, so a longer name that was typed or pasted is cut at once.
  services::truncate_to_40_chars(form.name_text);
  ui.add_space(6);
  const auto consent =
      ui::wrapping_checkbox(ui, form.own_voice_confirmed, {"This is my own voice", 13, p[Role::text]},
                            static_cast<std::uint8_t>(ui::CheckboxMode::Wrap));
  ui.hover_text(consent,
                "This is my own voice. I will only use it for my own narration, not to imitate anyone else.");
  ui::hint_label(
      ui,
      "Your voice is kept on this computer and read by Chatterbox Turbo; it is never uploaded. Don't "
      "use it to imitate anyone else.");
  ui.add_space(8);

  if (busy) {
    my_voice_job_progress(e, ui);
    return;
  }
  // Kept in a local because the action row gets a view of this text.
  const std::optional<std::string> unavailable = e.services.speech->own_voice_unavailable_reason();
  switch (voice::my_voice_actions_row(
      ui, form, total, unavailable ? std::optional<std::string_view>(*unavailable) : std::nullopt)) {
    case voice::MyVoiceAction::Make:
      // A job that is still held by the form keeps a second one from starting.
      if (!form.job) form.make_voice(e.services.speech, e.services.spawn);
      break;
    case voice::MyVoiceAction::Cancel:
      form.close();
      break;
    case voice::MyVoiceAction::None:
      break;
  }
  // The busy path has returned by now and shows the error itself, so it appears once in either
  // case.
  if (form.job_error) ui.label(*form.job_error, 13, p[Role::danger]);
  // The reason replaces the list of missing steps, since completing them wouldn't make the voice
  // available.
  if (unavailable) {
    ui::hint_label(ui, voice::unavailable_line("Making your own voice", *unavailable));
    return;
  }
  if (auto missing = missing_steps_hint(form.recording(), total, form.own_voice_confirmed))
    ui::hint_label(ui, *missing);
}

}  // namespace cw::studio
