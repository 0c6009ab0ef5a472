// The captions panel's parts that tests reach beside the panel itself
// (captions_panel in cw/studio/panels.hpp): which block it shows, the
// caption file's format, the export, and the transcription job's start
// over the speech services. UI thread only, except the job's workers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cw/platform/file_chooser.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

enum class CaptionsBlock : std::uint8_t {
  NoMicrophone,   // nothing to caption
  NarrationOnly,  // the narration scripts are the captions
  Transcribe,
};
CaptionsBlock captions_block(const Editor& e);

// True for WebVTT: the text after the file name's last dot (a first-character
// dot does not count) equals "vtt" in any case; everything else is SubRip.
bool caption_file_is_vtt(const std::filesystem::path& path);

// The save dialog's answer: a path, none when cancelled, or why it failed.
using SaveChoice = std::expected<std::optional<std::filesystem::path>, std::string>;
using SaveDialog = std::function<SaveChoice(const platform::SaveFileRequest&)>;
// What the export asks the dialog: "{project name}.srt" ("/" replaced)
// with the SubRip and WebVTT filters.
platform::SaveFileRequest caption_save_request(const project::Project& project);
// Asks the dialog for a path and writes the captions there atomically, both
// on a task (the frame goes on meanwhile); one export at a time.
void export_captions(Editor& e, const SaveDialog& dialog, EditorTime now);
// Takes the export's outcome onto the status line ("Saved {}" / "Could not
// save captions: {}"); the delay until the next look while it runs.
std::optional<double> poll_captions_export(Editor& e, EditorTime now);

// The transcription's start over the editor's speech services: the job
// runs `transcription_job` with the slot's model and trimmed language and
// its cancel flag; its messages arrive as the slot's.
TranscriptionStarter speech_transcription_starter(TranscriptionSlot& slot, const EditorServices& services);

}  // namespace cw::studio
