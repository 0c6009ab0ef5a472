// The Opening screen: the card that follows a loader or appender job, and
// the rows it shows.
//
// Threads: UI thread only; the job's progress is read from its Progress.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cw/ui/ui.hpp"
#include "shell/jobs.hpp"
#include "shell/source.hpp"

namespace cw::studio {

struct OpeningState {
  std::uint64_t job = 0;  // the ShellJob whose message ends the screen
  SourceKey key;
  Progress progress;       // the job's: its counts and its stop
  bool appending = false;  // adds to the open project instead of opening one
};

// The Opening card's rows, given what the card shows.
struct CardRows {
  std::string title, name, percent, status, time_left, hint;
};
struct CardInput {
  SourceKey key;
  std::uint64_t done = 0, total = 0;
  bool cancel = false;
  bool appending = false;
  double seconds_since_start = 0;
};
CardRows opening_card_rows(const CardInput& in);
std::string duration_text(double ms);

// What the Opening screen hands the shell.
struct OpeningActions {
  bool cancel = false;
  std::optional<ui::Rect> card;  // the card floated over the window, for its region
};

// One frame of the Opening screen over `root`: the progress card while the
// job reports a total, else a spinner with the source's name.
OpeningActions draw_opening(ui::Ui& root, OpeningState& state);

}  // namespace cw::studio
