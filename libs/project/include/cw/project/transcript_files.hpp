// Transcript files of a package, in its folder `transcripts`:
// microphone-session-<n>.json for microphone session n (from 0) and
// voice-over-<stem>.json for the voice-over take whose file is <stem>.<ext>.
// Each holds a TranscriptFile in the envelope, with `generatedAt` marked as
// a date, and is replaced whole through a temporary file, so a reader sees
// the old or the new transcript, never a mix.
//
// The functions keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "cw/project/errors.hpp"
#include "cw/project/transcript.hpp"

namespace cw::project {

// A new transcript of microphone session `session_index`, made now.
TranscriptFile transcript_for_microphone_session(std::uint32_t session_index, Generator generator,
                                                 std::vector<TranscriptItem> items);
// A new transcript of the voice-over take stored as `file_name`, made now.
TranscriptFile transcript_for_voice_over(std::string_view file_name, Generator generator,
                                         std::vector<TranscriptItem> items);

// project_folder / transcripts / microphone-session-<n>.json
std::filesystem::path microphone_transcript_path(const std::filesystem::path& project_folder,
                                                 std::uint32_t session_index);
// project_folder / transcripts / voice-over-<stem>.json, the stem being the
// take's last path component without its extension ("take.final.wav" gives
// "take.final", ".wav" stays ".wav"). The result always stays inside the
// transcripts folder: a "/" or NUL left in a stem becomes "_".
std::filesystem::path voice_over_transcript_path(const std::filesystem::path& project_folder,
                                                 std::string_view file_name);

// None when no regular file is at the path. `Io` when it cannot be read as
// UTF-8 text, `Json` when it is not a transcript in the envelope.
ProjectResult<std::optional<TranscriptFile>> read_transcript_file(const std::filesystem::path& path);
// voice_over_transcript_path() then read_transcript_file().
ProjectResult<std::optional<TranscriptFile>> read_voice_over_transcript(
    const std::filesystem::path& project_folder, std::string_view file_name);

// Writes the transcript into the package and returns the path it wrote: the
// voice-over file of its `location.fileName` when the location's type is
// "voice-over-file", else the microphone file of its `sessionIndex` (0 when
// absent). A voice-over transcript without a file name is refused (`Io`
// naming the transcripts folder) instead of taking a microphone session's
// place; a number that is not finite is refused (`SuperJson`) before
// anything is written.
ProjectResult<std::filesystem::path> write_transcript_file(const std::filesystem::path& project_folder,
                                                           const TranscriptFile& transcript);

}  // namespace cw::project
