// What the program asks of the speech side: reading scripts aloud, making an
// own voice from recordings, and the on-device voice model's removal. The
// voice features see only this interface; the program is given one
// implementation, tests their own.
//
// Threads: the job bodies run on the caller's worker thread and talk back
// only over the channel they are given; they read their cancel flag between
// steps. The other calls run on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"

namespace cw::speech {

// Mono samples at 24,000 a second.
struct Speech {
  std::vector<float> samples;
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

// The make-my-voice job's messages; the last one is its result.
struct VoiceJobMsg {
  struct Stage {
    std::uint32_t stage = 0;
    double fraction = 0;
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

class SpeechServices {
 public:
  virtual ~SpeechServices() = default;
  // Reads the requests in order (after any model download), checking
  // `cancel` before each; ends with one Done, or one Failed.
  virtual void narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest> requests,
                                std::filesystem::path project_folder,
                                std::shared_ptr<std::atomic<bool>> cancel) = 0;
  // Makes the own voice; reports stages, then its result as the last message.
  virtual void my_voice_job(MyVoiceJobInput input, Sender<VoiceJobMsg> tx) = 0;
  // Deletes the on-device model's folder; the failure's text with its causes.
  virtual std::optional<std::string> remove_kokoro_model() = 0;
};

// The stand-in of a build without the speech side: every job fails with
// "not available in this build yet".
std::shared_ptr<SpeechServices> unavailable_speech_services();
inline constexpr std::string_view kNotAvailable = "not available in this build yet";

}  // namespace cw::speech
