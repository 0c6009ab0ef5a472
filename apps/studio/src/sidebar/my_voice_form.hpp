// The my-voice recorder: the form in which the user records samples of
// their voice, chooses recordings, names the voice and starts the job that
// makes it, with the meter's strip of bars and the job's progress. The
// form's state is the editor's MyVoiceRecorder. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.hpp"

namespace cw::studio {

inline constexpr std::size_t kLevelHistory = 48;
inline constexpr std::size_t kLevelBars = 14;
inline constexpr double kLevelStepSeconds = 0.05;
inline constexpr double kLongestSampleMs = 60000;

// One row of "Choose recordings".
struct MyVoiceRow {
  std::filesystem::path path;
  std::string label;
  bool is_take = false;
  double duration_ms = 0;
};
// The form's takes, then the first scene's voice-over takes that are not
// narration readings and whose file is one inside the package, each path
// listed once.
std::vector<MyVoiceRow> my_voice_rows(const Editor& e);
double chosen_total_ms(const MyVoiceRecorder& form, const std::vector<MyVoiceRow>& rows);

// The total's line under its bar, and the missing-steps hint (none when
// nothing is missing).
std::string total_hint(double total_ms);
std::optional<std::string> missing_steps_hint(bool recording, double total_ms, bool consent);

// A meter level on the bars' scale: -50 dBFS and below 0, full scale 1.
float meter_scale(float level);
// Adds the level to the history when the last entry is 50 ms old (or there
// is none), keeping the newest 48.
void sample_level(MyVoiceRecorder& form, float level, double now);
// The 14 bars' levels, newest on the right, 0 where the history is short.
std::array<float, kLevelBars> strip_levels(const MyVoiceRecorder& form);

// The running own-voice job's bar and line.
struct JobProgressLook {
  float fraction = 0;  // clamped, for the bar
  std::string text;
};
JobProgressLook my_voice_job_look(const MyVoiceRecorder& form);

void step_heading(ui::Ui& ui, std::uint32_t number, std::string_view title);
void my_voice_recorder(Editor& e, ui::Ui& ui, bool busy);
// The job's bar, line and "Cancel" while it runs, then its failure text.
void my_voice_job_progress(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
