// The first scene's voice-over takes: a recorded take kept, takes a crash
// cut short recovered, moving one, narration readings placed, a take's
// enhanced file switched in and back, and the camera's colour grade reset.
// The project-level rules are plain functions; the commands take one undo
// step when they change something and none otherwise.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/edits/document.hpp"
#include "cw/project/project.hpp"

namespace cw::edits {

// The first scene's take with that id.
const project::VoiceOver* find_take(const project::Project& project, std::string_view id);

// Anchors the take at `source_ms`. False when the take is gone.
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

// A reading made for the narration: a new take at `at_source_ms`, or one
// replacing the take `replace`.
struct Reading {
  std::string file_name;  // in the project's voiceovers folder
  std::string text;
  std::string voice;
  std::optional<std::string> replace;
  double duration_ms = 0;
  double at_source_ms = 0;
};

struct NarrationPlacement {
  bool changed = false;
  std::optional<std::string> selected;  // the one placed take, when exactly one
  std::string status;
};
// Places the readings: a result replacing a take that is gone is dropped.
// Call on a copy taken for undo: the whole list is one step.
NarrationPlacement place_narration(project::Project& project, std::span<const Reading> results);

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

// ---- commands

// A recorded take kept in the first scene: `added` its id, no status.
Result add_take(Document& doc, project::VoiceOver take);
// The takes whose file no take has yet: "Recovered a voice-over take that
// was cut short", "Recovered {n} voice-over takes that were cut short";
// none new: no step.
Result add_recovered_takes(Document& doc, std::vector<project::VoiceOver> takes);
// The take anchored at `source_ms`; a take that is gone no step.
Result move_take(Document& doc, std::string_view id, double source_ms);
// The readings placed as one step with place_narration's status, `added`
// the one placed take; "The take was deleted while it was being read" and
// no step when none could be placed.
Result place_readings(Document& doc, std::span<const Reading> results);
// switch_to_enhanced, use_original and reset_grade as commands: one step
// when they change something ("Back to the voice-over as recorded" for
// use_original), none otherwise.
Result switch_take_to_enhanced(Document& doc, std::string_view take_file, const std::string& new_file,
                               std::string_view kind);
Result use_original_take(Document& doc, std::string_view id);
Result reset_camera_grade(Document& doc);

}  // namespace cw::edits
