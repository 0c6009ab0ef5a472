// The transcription job: a project's microphone sessions and voice-over takes
// are decoded to 16 kHz mono, run one by one through a whisper model (fetched
// first when it is missing) and written as transcript files of one word per
// item into the project's transcripts folder.
//
// Threads: transcribe_project and transcription_thread run on the caller's
// job thread and block it. The library calls the progress and abort
// callbacks from its own threads: they only send through the locked sender
// and read the job's stop.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/media/audio.hpp"
#include "cw/net/http.hpp"
#include "cw/project/transcript.hpp"
#include "cw/speech/error.hpp"
#include "cw/speech/models.hpp"
#include "cw/speech/speech_services.hpp"

struct whisper_full_params;

namespace cw::speech {

struct TranscribeOptions {
  std::optional<std::string> language;  // none: the model detects it
  std::optional<std::string> prompt;    // the model's initial prompt
};

// One audio source of a project.
struct TranscriptionSource {
  struct MicrophoneSession {
    std::uint32_t index = 0;
    std::filesystem::path path;
    friend bool operator==(const MicrophoneSession&, const MicrophoneSession&) = default;
  };
  struct VoiceOverFile {
    std::string file_name;
    std::filesystem::path path;
    friend bool operator==(const VoiceOverFile&, const VoiceOverFile&) = default;
  };
  std::variant<MicrophoneSession, VoiceOverFile> value;
  friend bool operator==(const TranscriptionSource&, const TranscriptionSource&) = default;
};

struct WrittenTranscript {
  std::filesystem::path path;
  std::uint64_t items = 0;
};

// The whisper model file the job uses: where it lies (none: no models
// folder), its exact size and digest, and where it is fetched from.
struct WhisperModelFile {
  std::optional<std::filesystem::path> path;
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<std::string> sources;
};
// The real table over the models folder and the hosts.
WhisperModelFile whisper_model_file(WhisperModel model, const ModelHosts& hosts = {});

// What the job is given besides the project: the model, how it is fetched
// and the client that fetches it.
struct TranscriptionJob {
  std::filesystem::path project_folder;
  WhisperModel model = WhisperModel::Base;
  TranscribeOptions options;
  WhisperModelFile model_file;
  const net::Client* client = nullptr;
};

// The sender behind a lock, shared by the job and the library's callbacks.
// A send to a receiver that has gone is ignored.
struct SharedSender {
  std::mutex mutex;
  Sender<TranscriptionMsg> tx;
};
void send_transcribe_msg(SharedSender& sender, TranscriptionMsg msg);
// The library's progress for source `part` of `parts`, clamped to 0…100.
void report_whisper_progress(SharedSender& sender, int percent, std::uint64_t part, std::uint64_t parts);
std::uint8_t clamp_percent(int percent);

// Parenthesised, bracketed or starred text ("(music)", "[laughs]", "**").
bool is_sound_label(std::string_view text);

// What the model is handed for a source: its sound decoded to 16 kHz mono
// 32-bit floats. Error: "decoding <path>" with the media error.
std::expected<media::PcmAudio, SpeechError> whisper_input(const TranscriptionSource& source,
                                                          const Progress& progress = {});

// The microphone sessions with media (in session order), then the regular
// voice-over files (in name order, once each); narration takes of the
// on-device voices are left out. Errors: the project store's; "the
// microphone recording is missing"; "nothing to transcribe: …". An empty
// list: only narration takes.
std::expected<std::vector<TranscriptionSource>, SpeechError> transcription_sources(
    const std::filesystem::path& project_folder);

// One segment of the library's output, times in 10 ms units.
struct WhisperSegment {
  std::optional<std::string> text;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
};
// Trimmed, blank and "[BLANK_AUDIO]" segments dropped, ms times with the end
// never before the start, sound labels marked.
std::vector<project::TranscriptItem> transcript_items(const std::vector<WhisperSegment>& segments);

// Worker threads for the model: the processors, at most 8; 4 when unknown (0).
int whisper_thread_count(unsigned processors);
// The language the library is given: "auto" for none, else one of the
// library's own codes ("en", "de", "yue", …) as it is. Anything else (a
// name, capitals, "auto") is refused: "the language "…" is not a language
// code: …".
std::expected<std::string, SpeechError> whisper_language(const std::optional<std::string>& language);
// The run's parameters without their callbacks; they point into `options`
// and `language`, which must outlive them.
whisper_full_params transcription_params(const TranscribeOptions& options, const std::string& language,
                                         unsigned processors);

// Every source into a transcript file, in source order. Sends Downloading
// while the model downloads and Transcribing{i, n, 0} before each source.
// Transcripts written stay when a later step fails.
std::expected<std::vector<WrittenTranscript>, SpeechError> transcribe_project(const TranscriptionJob& job,
                                                                              const Progress& progress,
                                                                              SharedSender& sender);

// The job thread's body: Preparing, transcribe_project, then one Finished
// with the items written or the error with its causes.
void transcription_thread(const TranscriptionJob& job, const Progress& progress, Sender<TranscriptionMsg> tx);

}  // namespace cw::speech
