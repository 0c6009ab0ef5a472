// The editor's side of the voice features: the commands that apply the
// voice edits (cw/edits/voice_overs.hpp) with one undo step each, starting the
// voice jobs on the editor's services, reading their results once per
// frame, and stopping them when the editor closes. UI thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/editor.hpp"

namespace cw::studio {

// ---- commands: the document's command applied to the editor, one undo
// step only when it changed the project. Each says whether it changed anything.

// "Move to playhead": anchors the take at the playhead's source time (0
// where the playhead maps to none); a step also when it starts there.
bool move_voice_over_to_playhead(Editor& e, std::string_view take_id, EditorTime now);
// Places finished readings as one step (a whole "Read all" included),
// selects a single placed take and says what happened.
bool place_narration_results(Editor& e, std::span<const speech::NarrationResult> results, EditorTime now);
// Switches the takes of a finished enhancement to its file; says "The
// voice-over was deleted …" when none has the file it started from.
bool apply_enhanced_take(Editor& e, const EnhanceDone& done, EditorTime now);
// "Use original" on a take and every piece sharing its file.
bool use_original_take(Editor& e, std::string_view take_id, EditorTime now);
// "Reset grade": the camera back to the neutral grade.
bool reset_camera_grade(Editor& e, EditorTime now);

// ---- starting jobs on the editor's services (a running job is left alone)

// A reading from a take's inspector: its failure shows there.
void start_narration(Editor& e, std::vector<speech::NarrationRequest> requests);
void start_take_enhancement(Editor& e, const std::string& take_id, std::optional<std::string> voice);
void remove_studio_voice(Editor& e);
void make_my_voice(Editor& e);

// Reads every voice job's messages and applies what finished. The delay
// after which the frame should repaint while something runs, if any.
std::optional<double> poll_voice_jobs(Editor& e, EditorTime now);

// Tells every running voice job to stop, then joins them all; what the
// my-voice form records stops too.
void stop_voice_jobs(Editor& e);

}  // namespace cw::studio
