// The editor's side of the transcription job, and the checks on what the
// voice jobs hand back. UI thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/editor.hpp"

namespace cw::studio {

inline constexpr std::string_view kTranscriptionStoppedUnexpectedly =
    "The transcription stopped unexpectedly.";

// Starts transcribing the project folder unless a transcription runs; a
// given language becomes the captions' language first, and unsaved edits
// are saved in full before (when the folder is still there).
void start_transcription(Editor& e, std::optional<std::string> language, EditorTime now);

// Takes the transcription's waiting messages; on success the captions are
// built again from the transcripts. A channel that closes without the
// final message ends the job with kTranscriptionStoppedUnexpectedly. The
// repaint delay while the job runs (150 ms), if it does.
std::optional<double> poll_transcription(Editor& e);

// Whether a file name a job handed back may name a take's file: one plain
// name inside voiceovers/. Others are logged with `what` and dropped.
bool take_file_name_allowed(std::string_view name, std::string_view what);

}  // namespace cw::studio
