// The editor's preview sound: the project's audio items (the recording's own
// microphone and system audio, the placed voice-over takes, the music), their
// files decoded on job threads (the recording's into unnamed files of the
// cache folder, mapped, with only the stretch near the playhead resident; the
// others into memory), and the state the output stream's callback mixes from
// (mixer.hpp).
//
// Threads:
//   - the UI thread makes and drops the PreviewAudio and calls every
//     operation below;
//   - one decode job thread ("cw-preview-decode") per started job, owned by
//     the PreviewAudio: dropping it stops them (killing their ffmpeg) and
//     joins them;
//   - the sound server loop's thread ("cw-pulse") runs the output stream's
//     fill and error callbacks.
//
// Locks: `PreviewShared::mutex` guards the shared fields; the counters are
// atomics outside it. Order: the sound server loop's lock, then
// `PreviewShared::mutex` (the loop thread takes the mutex inside its
// callbacks). So nobody opens or drops the output stream while holding the
// mutex, and nothing reads the disk or asks for an asset while holding it:
// the mixer waits on whatever the mutex's holder does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/media/audio.hpp"
#include "cw/project/music.hpp"
#include "cw/project/project.hpp"
#include "cw/session/session.hpp"

namespace cw::platform {
class AudioPlaybackStream;
}

namespace cw::studio {

inline constexpr std::uint32_t preview_sample_rate = 48000;
inline constexpr std::uint16_t preview_channels = 2;
// How far the play position moves per output frame.
inline constexpr double preview_frame_ms = 1000.0 / 48000.0;

// One decoded file: interleaved floats, shared by reference and never changed.
using DecodedAudio = media::PcmAudio;

// A take's boost as it is played and decoded: 0 to 24 dB, 0 when not finite.
double preview_boost_db(double boost_db);
// The take's file name, or "<name>@<boost with one decimal>dB" when the
// boost is above 0: a new boost is a new buffer.
std::string voice_over_key(std::string_view file_name, double boost_db);

// The recording's decoded sound of one file at one boost. A paused
// recording holds one file per session: each plays from `file_start_ms` of
// the recording's time for `file_duration_ms` (none: to the end).
struct RecordingBuffer {
  DecodedAudio audio;
  double boost_db = 0;
  std::uint8_t channel = 0;  // 0 microphone, 1 system audio
  double file_start_ms = 0;
  std::optional<double> file_duration_ms{};
};

// A placed take with its key, built when the lists are rebuilt so the mixer
// never makes one.
struct PreviewVoiceOver {
  engine::PlacedVoiceOver take;
  std::string key;
};

// One music clip prepared for mixing.
struct MusicItem {
  project::MusicClip clip;
  std::string key;  // the clip's file, else the project's background file
  double fade_in_ms = 0;
  double fade_out_ms = 0;
  float gain = 0;  // 0 when muted
};

namespace detail {
// One sounding buffer of one item, found once per output buffer.
struct MixSource {
  enum class Kind : std::uint8_t { Recording, VoiceOver, Music };
  Kind kind = Kind::Recording;
  const float* samples = nullptr;
  std::uint64_t frames = 0;
  std::uint16_t channels = 1;  // at least 1
  double sample_rate = 0;
  double start_ms = 0;
  double end_ms = 0;
  double rate = 1;       // recording: source ms per timeline ms
  double offset_ms = 0;  // recording: source start; others: file offset
  // recording: the span of the recording's time this file holds
  double file_start_ms = 0;
  double file_end_ms = std::numeric_limits<double>::infinity();
  float gain = 0;  // volume x master gain (music: without the fade)
  const MusicItem* music = nullptr;
};
}  // namespace detail

// Decoded files by key.
using KeyedBuffers = std::map<std::string, DecodedAudio, std::less<>>;

// What the output callback reads, behind `mutex`. The counters and
// `output_live` are atomics read without it.
struct PreviewShared {
  mutable std::mutex mutex;

  // ---- guarded by `mutex`
  std::vector<RecordingBuffer> recording_audio;
  std::vector<engine::LaneItem> recording_items;
  std::vector<PreviewVoiceOver> voice_overs;
  std::vector<MusicItem> music;
  // The microphone mode the voice-over buffers were decoded with.
  std::optional<std::string> voice_filter_mode;
  // When the callback last started a buffer while playing; none after a start or seek.
  std::optional<std::chrono::steady_clock::time_point> last_callback;
  KeyedBuffers music_audio;
  KeyedBuffers voice_over_audio;
  double position_ms = 0;
  double position_at_callback_ms = 0;
  double end_ms = 0;
  float master_gain = 1;
  bool playing = false;
  // The mixer's list of sources; its capacity is kept for the worst case
  // of the lists above, so the callback never allocates.
  std::vector<detail::MixSource> mix_sources;
  // Call after changing any list above (lock held).
  void reserve_mix_sources();

  // ---- atomics
  // Grows at every reload's start, every voice-over and music job's end and
  // when a recording job stores its list: waveforms redraw when it changed.
  std::atomic<std::uint64_t> revision{0};
  // Grows at every reload; only the newest reload's recording job stores.
  std::atomic<std::uint64_t> generation{0};
  // Decode jobs started and not finished.
  std::atomic<std::uint64_t> busy{0};
  // Whether an output stream plays: off when none opened or it died.
  std::atomic<bool> output_live{false};

  // Jobs finishing wake waiters of busy here (not the callback's mutex).
  std::mutex busy_mutex;
  std::condition_variable busy_changed;
};

// One file to decode.
struct DecodeRequest {
  std::filesystem::path path;
  media::Origin origin = media::Origin::Imported;
  std::optional<std::string> filter;
};
using Decoder = std::function<media::Result<DecodedAudio>(const DecodeRequest&, const Progress&)>;

// What the operations read of the open project: a view, valid for the call.
struct PreviewProject {
  const project::Project& project;
  const session::ProjectSession& session;  // its sources and timeline
  std::filesystem::path folder;            // the session's package folder: voiceovers/ in it
  // The file of a music key; empty: session::resolve_audio_asset.
  std::function<std::optional<std::filesystem::path>(std::string_view)> resolve_music = {};
};

struct PreviewOptions {
  bool open_output = true;
  std::string sink = {};  // empty: the default output device
  // empty: ffmpeg at 48 kHz stereo (the recording's sound through
  // extract_pcm_to_file, the rest through extract_pcm)
  Decoder decode = {};
};

// The editor's playhead while it plays (the editor holds it).
struct PlayheadClock {
  double playhead_ms = 0;
  bool playing = false;
  std::chrono::steady_clock::time_point last_frame{};
};

// The audio clock: the position the listener hears, and whether the mixer
// still plays. None when the wall clock must drive the playhead (no output
// stream, it died, or nothing is decoded yet).
struct ClockReading {
  double position_ms = 0;
  bool playing = false;
};
std::optional<ClockReading> preview_clock_ms(const PreviewShared& shared,
                                             std::chrono::steady_clock::time_point now);

class PreviewAudio {
 public:
  // Opens the output stream (a failure is logged once as "audio output
  // unavailable: {}" and the preview goes on without sound). UI thread.
  explicit PreviewAudio(PreviewOptions options = {});
  // Drops the stream, then stops and joins the decode jobs; returns at once
  // even mid-decode.
  ~PreviewAudio();
  PreviewAudio(const PreviewAudio&) = delete;
  PreviewAudio& operator=(const PreviewAudio&) = delete;

  // Decodes all recording audio again and brings the other lists up to date.
  void reload(const PreviewProject& view);
  // Rebuilds the item lists and the end, drops buffers no list holds any
  // more, then starts decoding what is missing.
  void sync_with_project(const PreviewProject& view);
  // Starts decoding the takes not decoded yet (all again after a change
  // of microphone mode).
  void decode_pending(const PreviewProject& view);
  // Starts decoding the music files not decoded yet.
  void decode_music(const PreviewProject& view);
  // The length of a decoded take found by its file name at any boost.
  [[nodiscard]] std::optional<double> decoded_duration_ms(std::string_view file_name) const;

  // The editor's controls (UI thread). play starts from the playhead, or
  // from 0 when it is at the end.
  void play(PlayheadClock& clock, std::chrono::steady_clock::time_point now);
  void pause(PlayheadClock& clock);
  void seek(PlayheadClock& clock, double ms);
  void set_master_gain(float gain);
  // Moves the playhead for one frame: the audio clock when it runs, else
  // the wall clock; stops both at the end.
  void step_playhead(PlayheadClock& clock, std::chrono::steady_clock::time_point now);

  [[nodiscard]] bool has_output() const { return shared_->output_live.load(); }
  [[nodiscard]] PreviewShared& shared() { return *shared_; }
  [[nodiscard]] const PreviewShared& shared() const { return *shared_; }
  [[nodiscard]] std::uint64_t revision() const { return shared_->revision.load(); }
  [[nodiscard]] std::uint64_t generation() const { return shared_->generation.load(); }
  [[nodiscard]] std::uint64_t busy() const { return shared_->busy.load(); }
  // Waits until no decode job runs, at most `limit`; whether none runs.
  bool wait_idle(std::chrono::milliseconds limit) const;

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Counts the job in `busy` and starts it; the body gets the stop token.
  void start_job(std::function<void(const Progress&)> body);
  // A job that decodes files into one of the keyed maps; "{kind} decode failed for {}: {}".
  void start_keyed_job(KeyedBuffers PreviewShared::*map, std::string_view kind,
                       std::vector<std::pair<std::string, DecodeRequest>> requests);

  // Lets the recording's sound in files go but for the stretch the mixer
  // reads next from `ms` (its pages are read ahead), once the position has
  // moved far enough since the last time.
  void keep_sound_near(double ms);

  std::shared_ptr<PreviewShared> shared_;
  Decoder decode_;
  std::optional<double> kept_near_ms_;
  std::unique_ptr<platform::AudioPlaybackStream> stream_;
  std::vector<Job> jobs_;
};

}  // namespace cw::studio
