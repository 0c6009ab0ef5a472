// Project edits of the voice features: functions over the project that the
// editor's commands apply, each after taking one undo snapshot when the
// edit reports a change. They work on the first scene, as the editor does.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/project/project.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio {

// The first scene's take with that id.
const project::VoiceOver* find_take(const project::Project& project, std::string_view id);

// Anchors the take at `source_ms`. False when the take is gone. (The editor
// snapshots before it, also when the take starts there already.)
bool move_take_to(project::Project& project, std::string_view id, double source_ms);

// A narration take as the "Read all" row lists it.
struct NarrationTake {
  std::string id;
  std::string text;
  double source_start_ms = 0;
  std::string voice;  // the voice it was read with; empty when the take names none
};
// Every take whose source is of type "kokoro" and holds a text, in order.
std::vector<NarrationTake> narration_takes(const project::Project& project);

struct NarrationPlacement {
  bool changed = false;                 // snapshot first when true
  std::optional<std::string> selected;  // the one placed take, when exactly one
  std::string status;
};
// Places the readings: a result replacing a take that is gone is dropped.
// Call on a copy taken for undo: the whole list is one step.
NarrationPlacement place_narration(project::Project& project,
                                   std::span<const speech::NarrationResult> results);

// Switches every take whose file is `take_file` to the enhanced file.
// False (and the project unchanged) when none has it any more.
bool switch_to_enhanced(project::Project& project, std::string_view take_file, const std::string& new_file,
                        std::string_view kind);
// Switches every take sharing the take's file back to its recording. False
// when the take is gone.
bool use_original(project::Project& project, std::string_view id);

// Drops the camera's colour grade. False when it had none.
bool reset_grade(project::Project& project);
// Whether "Reset grade" can do anything.
bool grade_resettable(const project::Project& project);

}  // namespace cw::studio
