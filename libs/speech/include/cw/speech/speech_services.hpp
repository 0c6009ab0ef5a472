// What the program asks of the speech side: reading scripts aloud, making an
// own voice from recordings, and the on-device voice model's removal. The
// voice features see only this interface; the program is given one
// implementation, tests their own.
//
// Threads: the job bodies run on the caller's worker thread and talk back
// only over the channel they are given; they read their cancel flag between
// steps. The other calls run on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/speech/error.hpp"

namespace cw::speech {

// One spoken word: a copy of the word as written (its punctuation attached)
// and when it begins and ends; in a Speech, milliseconds from its first sample.
struct WordTime {
  std::string text;
  double start = 0;
  double end = 0;
  friend bool operator==(const WordTime&, const WordTime&) = default;
};

// Mono samples at 24,000 a second, nominally within -1 … 1, with the times of
// the spoken words in reading order (empty when unknown).
struct Speech {
  std::vector<float> samples;
  std::vector<WordTime> words{};

  // A 16-bit mono WAV of the samples (media::wav_bytes), written whole with
  // write_file_atomic: a failure leaves what was at `path` as it was. More
  // samples than a WAV can describe are refused before anything is written.
  // The word times are not written.
  [[nodiscard]] std::expected<void, SpeechError> write_wav(const std::filesystem::path& path) const;
};
inline constexpr std::uint32_t kSpeechRate = 24000;

// A model download's progress; the kind is the worker's.
struct DownloadProgress {
  std::uint8_t kind = 0;
  std::uint64_t done = 0;
  bool has_total = false;
  std::uint64_t total = 0;
  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// One script to read.
struct NarrationRequest {
  std::string text;
  std::string voice;                    // on-device, "el_…" cloud, "my_voice[:<folder>]" or "el_my_voice"
  std::optional<std::string> language;  // none: English
  std::optional<std::string> replace;   // the take this reading replaces
  double speed = 1.0;
  double at_source_ms = 0;
  friend bool operator==(const NarrationRequest&, const NarrationRequest&) = default;
};

// One finished reading, in request order.
struct NarrationResult {
  std::string file_name;  // in the project's voiceovers folder
  std::string text;
  std::string voice;
  std::optional<std::string> replace;
  double duration_ms = 0;
  double at_source_ms = 0;
  friend bool operator==(const NarrationResult&, const NarrationResult&) = default;
};

struct NarrationMsg {
  struct Progress {
    DownloadProgress report;
  };
  struct Failed {
    std::string text;  // "cancelled" when the user stopped the job
  };
  struct Done {
    std::vector<NarrationResult> results;
  };
  struct ModelReady {};
  struct Preview {
    Speech speech;
  };
  std::variant<Progress, Failed, Done, ModelReady, Preview> value;
};

// The make-my-voice job's messages; the last one is its result (on
// success its text is the id of the own voice it made).
struct VoiceJobMsg {
  struct Stage {
    std::uint32_t stage = 0;  // 0 while the voice model is fetched, 1 once it is ready
    double fraction = 0;      // of making the voice, 0 … 1
    std::uint64_t done = 0;   // bytes of the model download
    std::optional<std::uint64_t> total{};
  };
  struct Finished {
    bool ok = false;
    std::string text;  // the success's or the failure's text
  };
  std::variant<Stage, Finished> value;
};

struct MyVoiceJobInput {
  std::vector<std::filesystem::path> takes;
  std::string name;
  std::optional<std::string> remake_voice;
  bool clean_up = true;
};

// The on-device voices.
struct KokoroVoice {
  std::string_view id;  // also its style file's name, voices/<id>.bin
  std::string_view name;
  bool female = false;
  std::string_view style_sha256{};  // of the style file, lower-case hex
};
// The six, males first: Fenrir (the fallback), Michael, Puck, Heart, Bella, Nicole.
std::span<const KokoroVoice> kokoro_voices();
// Exactly that id (bytes compared), or none.
std::optional<KokoroVoice> find_kokoro_voice(std::string_view id);
inline constexpr std::string_view kFallbackVoice = "am_fenrir";
// What the on-device and own-voice previews read.
inline constexpr std::string_view kEnglishPreview = "Hi! This is how I sound reading your video's narration.";

enum class WhisperModel : std::uint8_t { Base, Small };

// The transcription job's messages; Finished is the last.
struct TranscriptionMsg {
  struct Preparing {};
  struct Downloading {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
  };
  struct Transcribing {
    std::uint64_t part = 0;
    std::uint64_t parts = 0;
    std::uint8_t percent = 0;
  };
  struct Finished {
    // The words of the new transcripts, or the error with its causes
    // ("cancelled" when the cancel flag stopped it).
    std::expected<std::uint64_t, std::string> words;
  };
  std::variant<Preparing, Downloading, Transcribing, Finished> value;
};

class SpeechServices {
 public:
  virtual ~SpeechServices() = default;
  // Reads the requests in order (after any model download), checking
  // `progress` before each; ends with one Done, or one Failed.
  virtual void narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest> requests,
                                std::filesystem::path project_folder, const Progress& progress) = 0;
  // Makes the own voice; reports stages, then its result as the last message
  // (Finished{false, "cancelled"} once `progress` is cancelled).
  virtual void my_voice_job(MyVoiceJobInput input, Sender<VoiceJobMsg> tx, const Progress& progress) = 0;
  // Deletes the on-device model's folder; the failure's text with its causes.
  virtual std::optional<std::string> remove_kokoro_model() = 0;

  // ---- the defaults below are a build without the speech side: nothing
  // installed, and every job ends at once with kNotAvailable.

  // Transcribes the project's microphone sessions and recorded takes into
  // transcript files (language none: detect it).
  virtual void transcription_job(std::filesystem::path project_folder, WhisperModel model,
                                 std::optional<std::string> language, const Progress& progress,
                                 Sender<TranscriptionMsg> tx);
  // The on-device model's download list, in bytes.
  [[nodiscard]] virtual std::uint64_t kokoro_download_size() const { return 0; }
  // Every file of the download list is there as a regular file.
  [[nodiscard]] virtual bool kokoro_model_installed() const { return false; }
  // Why the on-device voices (their download, previews and the own voice)
  // cannot run in this build, for the screens to say before a click; none
  // when they can.
  [[nodiscard]] virtual std::optional<std::string> unavailable_reason() const { return std::nullopt; }
  // The same for making an own voice alone (the form says it before the
  // user records); the on-device voices' reason unless told.
  [[nodiscard]] virtual std::optional<std::string> own_voice_unavailable_reason() const {
    return unavailable_reason();
  }
  // A short clip of the voice reading the language's preview sentence: one
  // Preview, or one Failed.
  virtual void voice_preview_job(std::string voice, std::optional<std::string> language, double speed,
                                 Sender<NarrationMsg> tx, const Progress& progress);
  // Fetches the on-device model, with Progress on the way: one ModelReady,
  // or one Failed.
  virtual void kokoro_download_job(Sender<NarrationMsg> tx, const Progress& progress);
};

// The stand-in of a build without the speech side: every job fails with
// "not available in this build yet".
std::shared_ptr<SpeechServices> unavailable_speech_services();
inline constexpr std::string_view kNotAvailable = "not available in this build yet";

}  // namespace cw::speech
