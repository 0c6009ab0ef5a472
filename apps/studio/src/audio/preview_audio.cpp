/*
 * Keeps the sound of a project's first scene ready for an output callback to mix. An edit arrives
 * through sync_with_project, which builds the item lists outside the lock, swaps them into
 * PreviewShared under it and starts jobs for missing takes and music; reload does the same and
 * also decodes the recording again. Jobs hold their own reference to PreviewShared and bump its
 * revision once their buffers are stored. The transport calls write the play position there, and
 * step_playhead reads it back through preview_clock_ms, or counts wall time when there is no audio
 * clock. The mutex is not recursive, so these methods release it before calling one another.
 */
#include "audio/preview_audio.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "audio/mixer.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/platform/audio.hpp"
#include "cw/platform/folders.hpp"
#include "cw/project/voice_overs.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Boosts of one recording channel this close share a buffer.
constexpr double boost_step_db = 0.05;

// Only the first scene is heard in the preview. The pointer leads into the view's project, so it
// must not outlive the call that got the view; with no scenes it is null and callers treat the
// project as having no sound.
const project::Scene* first_scene(const PreviewProject& view) {
  return view.project.scenes.empty() ? nullptr : &view.project.scenes.front();
}

// A channel without any source file is left out, so no lane items are asked for sound that cannot
// exist.
std::vector<engine::AudioChannel> recording_channels(const session::RecordingSources& sources) {
  std::vector<engine::AudioChannel> channels;
  if (!sources.microphone_paths.empty()) channels.push_back(engine::AudioChannel::microphone);
  if (!sources.system_audio_paths.empty()) channels.push_back(engine::AudioChannel::system_audio);
  return channels;
}

// The clip's own file wins over the project's background file. With neither there is no key, and
// the clip is neither listed for mixing nor decoded.
std::optional<std::string> music_key(const project::MusicClip& clip, const project::AudioConfig& audio) {
  if (clip.file_name) return clip.file_name;
  return audio.background_audio_file_name;
}

// Only regular files are handed to ffmpeg: a named pipe would hold it (and
// the job) for ever, and a link could lead out of the package.
bool decodable(const fs::path& path) {
  return entry_kind(path, Links::NoFollow) == EntryKind::File;
}

std::optional<fs::path> resolve_music(const PreviewProject& view, std::string_view key) {
  return view.resolve_music ? view.resolve_music(key) : session::resolve_audio_asset(view.session, key);
}

// Both the mixing list and the decode requests take their clips from here, so a key the mixer
// looks up is also one that gets decoded.
std::vector<project::MusicClip> project_music(const PreviewProject& view, const project::Scene& scene) {
  return engine::music_clips(scene, view.project.config.audio, view.session.timeline);
}

// A take of the scene as the decoder wants it.
struct TakeKey {
  std::string key;
  std::string file_name;
  // Already limited by preview_boost_db, so the filter is built from the same value as the key.
  double boost_db = 0;
};

// Gives one entry per buffer to decode, not per placed take: a file used three times at one boost
// is decoded once. Takes without a file name are passed over.
std::vector<TakeKey> scene_take_keys(const project::Scene& scene) {
  std::vector<TakeKey> takes;
  for (const auto& vo : scene.voice_overs) {
    if (vo.file_name.empty()) continue;
    const double boost = preview_boost_db(vo.cw_boost_db);
    takes.push_back({voice_over_key(vo.file_name, boost), vo.file_name, boost});
  }
  // Keys round the boost to one decimal, so 6.01 and 6.04 dB of one file both end in "@6.0dB". The
  // stable sort keeps such takes in scene order, and unique then keeps the first, whose exact
  // boost is the one decoded.
  std::stable_sort(takes.begin(), takes.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  takes.erase(
      std::unique(takes.begin(), takes.end(), [](const auto& a, const auto& b) { return a.key == b.key; }),
      takes.end());
  return takes;
}

// Where the recording's decoded sound is kept (as unnamed files) while an
// editor is open; none when it cannot be made.
std::optional<fs::path> sound_folder() {
  auto cache = platform::cache_home();
  if (!cache) return std::nullopt;
  fs::path folder = *cache / "Clipwright" / "preview-sound";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  return folder;
}

// How much of the recording's sound in files stays resident: what the
// mixer reads in the next seconds and a little behind; the play position
// moves `keep_step_ms` before that is looked at again.
constexpr double keep_behind_ms = 1000;
constexpr double keep_ahead_ms = 6000;
// Must stay well below keep_ahead_ms: when playback has moved just under 2000 ms since the last
// trim, about 4000 of the 6000 ms kept ahead are still left.
constexpr double keep_step_ms = 2000;

// The frame `ms` into a sound: below 0 and not-a-number as 0.
std::uint64_t frame_of(double ms, double sample_rate) {
  const double n = ms / 1000.0 * sample_rate;
  // Written as a negated test so that not-a-number, which fails every comparison, also ends up as
  // 0.
  if (!(n > 0)) return 0;
  // Converting a double too large for the integer type is undefined, so huge values stop at the
  // signed 64-bit maximum. That also leaves room in the unsigned result for a caller to add 1.
  if (n >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::uint64_t>(n);
}

// Moves the buffers whose key is not in `held` out of the map instead of destroying them there.
// The caller holds the mutex the callback waits on, and freeing large sample blocks under it would
// lengthen that wait.
template <typename Map>
void drop_unheld(Map& map, const std::set<std::string, std::less<>>& held,
                 std::vector<DecodedAudio>& dropped) {
  for (auto it = map.begin(); it != map.end();) {
    if (held.contains(it->first)) {
      ++it;
    } else {
      dropped.push_back(std::move(it->second));
      it = map.erase(it);
    }
  }
}

}  // namespace

// The finite test comes first because clamp would pass not-a-number through. For example 30 gives
// 24, and -3 gives 0.
double preview_boost_db(double boost_db) {
  return std::isfinite(boost_db) ? std::clamp(boost_db, 0.0, 24.0) : 0.0;
}

std::string voice_over_key(std::string_view file_name, double boost_db) {
  if (!(boost_db > 0)) return std::string(file_name);
  return fmt::format("{}@{:.1f}dB", file_name, boost_db);
}

// Assumes every recording item could sound from every recording buffer at once. With 10 items, 4
// buffers, 3 takes and 2 music clips that is 10 x 4 + 3 + 2 = 45 entries. The capacity only grows,
// and it does so on the thread that changed the lists.
void PreviewShared::reserve_mix_sources() {
  const std::size_t worst = recording_items.size() * std::max<std::size_t>(recording_audio.size(), 1) +
                            voice_overs.size() + music.size();
  if (mix_sources.capacity() < worst) mix_sources.reserve(worst);
}

// Takes the mutex itself, so the caller must not hold it.
std::optional<ClockReading> preview_clock_ms(const PreviewShared& shared, Clock::time_point now) {
  if (!shared.output_live.load()) return std::nullopt;
  std::lock_guard lock(shared.mutex);
  if (shared.recording_audio.empty() && shared.music_audio.empty() && shared.voice_over_audio.empty())
    return std::nullopt;
  ClockReading reading{shared.position_ms, shared.playing};
  if (shared.playing && shared.last_callback) {
    const double since = std::chrono::duration<double, std::milli>(now - *shared.last_callback).count();
    // Wall time since the last callback smooths the steps between buffers, and position_ms caps it
    // so a late callback cannot push the playhead past what was mixed. With 1000 at the callback
    // and position_ms at 1021, a call 10 ms later reads 1010 and one 50 ms later reads 1021.
    reading.position_ms = std::min(shared.position_at_callback_ms + since, shared.position_ms);
  }
  return reading;
}

// ---------------------------------------------------------------- lifecycle

PreviewAudio::PreviewAudio(PreviewOptions options)
    : shared_(std::make_shared<PreviewShared>()), decode_(std::move(options.decode)) {
  if (!decode_) {
    decode_ = [](const DecodeRequest& r, const Progress& progress) -> media::Result<DecodedAudio> {
      // The recording lasts as long as the project: its sound waits in a
      // file, and only what plays near the playhead is read in.
      if (r.origin == media::Origin::Recording) {
        if (auto folder = sound_folder()) {
          auto kept = media::extract_pcm_to_file(r.path, r.origin, preview_sample_rate, preview_channels,
                                                 r.filter, *folder, progress);
          // Success is tested first because error() is only meaningful on a failure. Only an Io
          // error falls through to decoding into memory; a cancelled job or another kind of error
          // is returned as it is.
          if (kept || progress.cancelled() || !kept.error().get_if<media::MediaError::Io>()) return kept;
          log::warn("preview sound held in memory: {}", kept.error().to_string());
        }
      }
      return media::extract_pcm(r.path, r.origin, preview_sample_rate, preview_channels, r.filter, progress);
    };
  }
  // output_live is still false here, so without an output the wall clock drives the playhead.
  if (!options.open_output) return;
  // The callbacks own a share of the state and never touch `this`.
  auto shared = shared_;
  auto fill = [shared](std::span<std::byte> bytes) {
    // The server's buffers are aligned for any sample type.
    mix_playback_output(*shared,
                        std::span(reinterpret_cast<float*>(bytes.data()), bytes.size() / sizeof(float)));
  };
  auto on_error = [shared](std::string text) {
    log::warn("audio stream error: {}", text);
    // The stream has ended for good: the wall clock moves the playhead on.
    shared->output_live.store(false);
  };
  platform::AudioPlaybackStream::Format format{platform::SampleFormat::F32, preview_sample_rate,
                                               preview_channels, 1024};
  // Live before the stream opens, so a stream that dies at once turns it off.
  shared_->output_live.store(true);
  auto stream =
      platform::AudioPlaybackStream::open(options.sink, format, "Clipwright preview", std::move(fill),
                                          std::move(on_error), std::chrono::seconds(5));
  if (!stream) {
    shared_->output_live.store(false);
    log::warn("audio output unavailable: {}", stream.error().to_string());
    return;
  }
  stream_ = std::move(*stream);
}

PreviewAudio::~PreviewAudio() {
  stream_.reset();  // no callback runs after this
  // Every job is asked to stop before the first join. Otherwise clearing the list would stop and
  // join them one by one, and the waits would add up.
  for (auto& job : jobs_) job.thread.request_stop();
  jobs_.clear();  // joins
}

void PreviewAudio::start_job(std::function<void(const Progress&)> body) {
  // Dropping a finished job joins its thread, which is short because the flag is set as the body
  // ends. jobs_ has no lock and relies on being touched by the UI thread alone.
  std::erase_if(jobs_, [](const Job& job) { return job.finished->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto shared = shared_;
  // Counted before the thread exists, so a wait_idle right after this call already sees the job.
  shared->busy.fetch_add(1);
  auto end_job = [shared, finished] {
    {
      // The count falls under busy_mutex so that a waiter cannot test it, miss the notification
      // and then sleep until its limit.
      std::lock_guard lock(shared->busy_mutex);
      shared->busy.fetch_sub(1);
      finished->store(true);
    }
    shared->busy_changed.notify_all();
  };
  auto thread = start_thread(
      "preview-decode",
      [body = std::move(body), end_job](std::stop_token stop) {
        // Counted out however the body ends.
        struct EndJob {
          const decltype(end_job)& end;
          ~EndJob() { end(); }
        } ending{end_job};
        body(Progress(std::move(stop)));
      },
      [](std::string what) { log::warn("preview decode job failed: {}", what); });
  if (!thread) {
    log::warn("preview decode job failed: {}", thread.error().to_string());
    // The body never ran, so nothing else would count this job out and wait_idle would run into
    // its limit from then on.
    end_job();
    return;
  }
  jobs_.push_back(Job{std::move(*thread), std::move(finished)});
}

// `map` is a pointer to member that picks the music or the voice-over buffers, so both kinds share
// one job body. Each file is stored as soon as it is decoded, while the revision grows once after
// the last.
void PreviewAudio::start_keyed_job(KeyedBuffers PreviewShared::*map, std::string_view kind,
                                   std::vector<std::pair<std::string, DecodeRequest>> requests) {
  if (requests.empty()) return;
  start_job([shared = shared_, decode = decode_, map, kind = std::string(kind),
             requests = std::move(requests)](const Progress& progress) {
    for (const auto& [key, request] : requests) {
      auto got = decode(request, progress);
      if (progress.cancelled()) return;
      if (!got) {
        log::warn("{} decode failed for {}: {}", kind, request.path.string(), got.error().to_string());
        // One bad file does not hold up the rest. Its key stays absent from the map, so the next
        // sync asks for it again.
        continue;
      }
      // Taken for each store and released before the next decode, so the callback never waits for
      // a whole file.
      std::lock_guard lock(shared->mutex);
      ((*shared).*map).insert_or_assign(key, std::move(*got));
    }
    shared->revision.fetch_add(1);
  });
}

// The result is the condition itself, so a limit of zero simply asks whether any job is running.
bool PreviewAudio::wait_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->busy_mutex);
  return shared_->busy_changed.wait_for(lock, limit, [&] { return shared_->busy.load() == 0; });
}

// ---------------------------------------------------------------- operations

void PreviewAudio::sync_with_project(const PreviewProject& view) {
  std::vector<engine::LaneItem> parts;
  std::vector<PreviewVoiceOver> voice_overs;
  std::vector<MusicItem> music;
  std::set<std::string, std::less<>> held_takes;
  std::set<std::string, std::less<>> held_music;
  if (const project::Scene* scene = first_scene(view)) {
    const auto& audio = view.project.config.audio;
    const auto channels = recording_channels(view.session.sources);
    parts = engine::recording_audio_parts(*scene, channels, audio);
    for (auto& take : engine::placed_voice_overs(*scene, view.session.timeline)) {
      std::string key = voice_over_key(take.file_name, preview_boost_db(take.boost_db));
      voice_overs.push_back({std::move(take), std::move(key)});
    }
    const auto clips = project_music(view, *scene);
    const auto fades = project::music_clip_fades(clips);
    for (std::size_t i = 0; i < clips.size(); ++i) {
      auto key = music_key(clips[i], audio);
      if (!key) continue;
      // Held before the mute is looked at: a muted clip keeps its buffer and only gets gain 0, so
      // unmuting needs no new decode.
      held_music.insert(*key);
      const bool muted = clips[i].muted || audio.mute_background_audio;
      const double volume = clips[i].volume.value_or(audio.background_audio_volume);
      music.push_back(MusicItem{clips[i], std::move(*key), i < fades.size() ? fades[i].fade_in_ms : 0,
                                i < fades.size() ? fades[i].fade_out_ms : 0,
                                muted ? 0.0f : static_cast<float>(volume)});
    }
    // Taken from the same list decode_pending decodes from, so a buffer it made is not dropped by
    // the next sync while its take remains.
    for (auto& take : scene_take_keys(*scene)) held_takes.insert(std::move(take.key));
  }
  std::vector<DecodedAudio> dropped;  // freed after the lock, not under it
  {
    // Lists, end and buffers change under a single lock, so the callback never mixes new items
    // against an old end.
    std::lock_guard lock(shared_->mutex);
    shared_->recording_items = std::move(parts);
    shared_->voice_overs = std::move(voice_overs);
    shared_->music = std::move(music);
    shared_->end_ms = view.session.timeline.length_ms();
    // Buffers of old boosts and removed clips would pile up for ever.
    drop_unheld(shared_->voice_over_audio, held_takes, dropped);
    drop_unheld(shared_->music_audio, held_music, dropped);
    shared_->reserve_mix_sources();
  }
  dropped.clear();
  // These take the mutex themselves, so they come after the block above. They also come after the
  // dropping, since they skip keys that still have a buffer.
  decode_music(view);
  decode_pending(view);
}

void PreviewAudio::decode_music(const PreviewProject& view) {
  const project::Scene* scene = first_scene(view);
  if (scene == nullptr) return;
  std::vector<std::string> keys;
  for (const auto& clip : project_music(view, *scene))
    if (auto key = music_key(clip, view.project.config.audio)) keys.push_back(std::move(*key));
  // Several clips can play the same file; sorting and removing repeats leaves one request for it.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  {
    std::lock_guard lock(shared_->mutex);
    std::erase_if(keys, [&](const std::string& key) { return shared_->music_audio.contains(key); });
  }
  // The asset look-ups ask the disk: outside the lock.
  std::vector<std::pair<std::string, DecodeRequest>> requests;
  for (auto& key : keys) {
    auto path = resolve_music(view, key);
    // A key without a usable file is passed over and looked up again at the next call.
    if (!path || !decodable(*path)) continue;
    requests.push_back(
        {std::move(key), DecodeRequest{std::move(*path), media::Origin::Imported, std::nullopt}});
  }
  start_keyed_job(&PreviewShared::music_audio, "music", std::move(requests));
}

void PreviewAudio::decode_pending(const PreviewProject& view) {
  const project::Scene* scene = first_scene(view);
  if (scene == nullptr) return;
  const std::string& mode = view.project.config.audio.microphone_audio_preset;
  auto takes = scene_take_keys(*scene);
  std::map<std::string, DecodedAudio, std::less<>> stale;  // freed after the lock
  {
    std::lock_guard lock(shared_->mutex);
    // Before the first call no mode is stored, which also counts as a change and swaps out an
    // empty map. The swap has to come before the check below: with the map emptied, no take is
    // struck off and all are requested.
    if (shared_->voice_filter_mode != mode) {
      // A new microphone mode: every take is decoded again with its filter.
      stale.swap(shared_->voice_over_audio);
      shared_->voice_filter_mode = mode;
    }
    std::erase_if(takes, [&](const TakeKey& t) { return shared_->voice_over_audio.contains(t.key); });
  }
  stale.clear();
  std::vector<std::pair<std::string, DecodeRequest>> requests;
  for (auto& take : takes) {
    auto path = media::voice_over_path(view.folder, take.file_name);
    if (!path || !decodable(*path)) continue;
    requests.push_back(
        {std::move(take.key), DecodeRequest{std::move(*path), media::Origin::Imported,
                                            media::voice_cleanup_filter(mode, take.boost_db)}});
  }
  start_keyed_job(&PreviewShared::voice_over_audio, "voice-over", std::move(requests));
}

void PreviewAudio::reload(const PreviewProject& view) {
  // fetch_add returns the old value, so adding 1 gives this reload's own number, which its job
  // compares before storing.
  const std::uint64_t generation = shared_->generation.fetch_add(1) + 1;
  // Forgotten so that the next position update trims the new buffers even if the playhead has not
  // moved. The old recording list is not cleared here and stays usable until the job swaps in the
  // new one.
  kept_near_ms_.reset();
  shared_->revision.fetch_add(1);

  struct RecordingRequest {
    DecodeRequest request;
    double boost_db = 0;
    std::uint8_t channel = 0;
    double file_start_ms = 0;
    std::optional<double> file_duration_ms{};
  };
  std::vector<RecordingRequest> requests;
  if (const project::Scene* scene = first_scene(view)) {
    const auto& sources = view.session.sources;
    const auto& audio = view.project.config.audio;
    const auto parts = engine::recording_audio_parts(*scene, recording_channels(sources), audio);
    auto add_files = [&](const std::vector<media::PlacedFile>& files, engine::AudioChannel channel,
                         std::string_view mode) {
      for (const auto& placed : files) {
        const fs::path& file = placed.path;
        // 0 dB is decoded for each file even if no part uses it, and then each distinct boost of
        // this channel. Parts at 0, 6, 6.02 and 12 dB give buffers at 0, 6 and 12, because 6.02
        // lies within boost_step_db of 6.
        std::vector<double> boosts{0.0};
        for (const auto& part : parts) {
          if (part.channel != channel) continue;
          if (std::all_of(boosts.begin(), boosts.end(),
                          [&](double b) { return std::fabs(b - part.boost_db) >= boost_step_db; }))
            boosts.push_back(part.boost_db);
        }
        if (!decodable(file)) continue;
        for (double boost : boosts) {
          requests.push_back(
              {DecodeRequest{file, media::Origin::Recording, media::voice_cleanup_filter(mode, boost)}, boost,
               static_cast<std::uint8_t>(channel), placed.start_ms, placed.duration_ms});
        }
      }
    };
    add_files(sources.microphone_paths, engine::AudioChannel::microphone, audio.microphone_audio_preset);
    // System audio gets the boost chain only, never the voice clean-up.
    add_files(sources.system_audio_paths, engine::AudioChannel::system_audio, "voice");
  }

  sync_with_project(view);

  // Started even with no requests: the job then stores an empty list, which is what clears the
  // sound of a recording that no longer has usable files.
  start_job([shared = shared_, decode = decode_, requests = std::move(requests),
             generation](const Progress& progress) {
    // Collected in full and stored in one step, so the mixer never sees half a reload. Declared
    // before the lock, hence destroyed after it is released.
    std::vector<RecordingBuffer> decoded;
    for (const auto& r : requests) {
      auto got = decode(r.request, progress);
      if (progress.cancelled()) return;
      if (!got) {
        log::warn("audio decode failed for {}: {}", r.request.path.string(), got.error().to_string());
        continue;
      }
      decoded.push_back({std::move(*got), r.boost_db, r.channel, r.file_start_ms, r.file_duration_ms});
    }
    std::lock_guard lock(shared->mutex);
    // A newer reload has started: its list is the one to keep.
    if (shared->generation.load() != generation) return;
    shared->recording_audio.swap(decoded);
    shared->reserve_mix_sources();
    shared->revision.fetch_add(1);
    // `decoded` now holds the old list; freed once unlocked.
  });
}

std::optional<double> PreviewAudio::decoded_duration_ms(std::string_view file_name) const {
  std::lock_guard lock(shared_->mutex);
  for (const auto& [key, audio] : shared_->voice_over_audio) {
    const bool same = key == file_name;
    const bool boosted =
        key.size() > file_name.size() && key.starts_with(file_name) && key[file_name.size()] == '@';
    if (!same && !boosted) continue;
    const std::size_t channels = std::max<std::uint16_t>(audio.channels, 1);
    // sample_count counts all channels together: 96000 samples in stereo are 48000 frames, which
    // is 1000 ms at 48 kHz.
    const double frames = static_cast<double>(audio.sample_count / channels);
    return frames * 1000.0 / static_cast<double>(audio.sample_rate);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- playing

void PreviewAudio::play(PlayheadClock& clock, Clock::time_point now) {
  {
    std::lock_guard lock(shared_->mutex);
    const double end = shared_->end_ms;
    // The last millisecond already counts as the end, so with an end of 10000 a playhead at 9999.5
    // starts again from 0. An empty timeline gives -1, which also sends any playhead from 0
    // upwards to 0.
    const double limit = end > 0 ? end - 1 : -1;
    if (clock.playhead_ms >= limit) clock.playhead_ms = 0;
    shared_->position_ms = clock.playhead_ms;
    // Without this, preview_clock_ms would go on counting from the position of a callback before
    // the jump.
    shared_->last_callback.reset();
    shared_->playing = true;
    clock.playing = true;
    // Keeps the time spent paused out of the first wall-clock step.
    clock.last_frame = now;
  }
  keep_sound_near(clock.playhead_ms);
}

void PreviewAudio::pause(PlayheadClock& clock) {
  std::lock_guard lock(shared_->mutex);
  shared_->playing = false;
  clock.playing = false;
}

// Moves the position without starting or stopping playback. `ms` is not limited here; play and
// step_playhead deal with a position past the end.
void PreviewAudio::seek(PlayheadClock& clock, double ms) {
  {
    std::lock_guard lock(shared_->mutex);
    clock.playhead_ms = ms;
    shared_->position_ms = ms;
    shared_->last_callback.reset();
  }
  keep_sound_near(ms);
}

void PreviewAudio::keep_sound_near(double ms) {
  // Measured both ways: after a trim at 10000, a call at 11999 returns without locking and one at
  // 12000 trims again.
  if (kept_near_ms_ && std::fabs(ms - *kept_near_ms_) < keep_step_ms) return;
  std::vector<RecordingBuffer> buffers;
  std::vector<engine::LaneItem> items;
  {
    std::lock_guard lock(shared_->mutex);
    if (std::none_of(shared_->recording_audio.begin(), shared_->recording_audio.end(),
                     [](const RecordingBuffer& b) { return b.audio.file_backed; }))
      return;
    // Copies share the samples, so none is unmapped while its pages are given back.
    buffers = shared_->recording_audio;
    items = shared_->recording_items;
  }
  // Noted only once there is a file to trim: sound decoded after this call
  // is trimmed at the next one, however near the playhead stays.
  kept_near_ms_ = ms;
  std::vector<media::FrameSpan> keep;
  for (const auto& buffer : buffers) {
    if (!buffer.audio.file_backed) continue;
    keep.clear();
    for (const auto& item : items) {
      if (static_cast<std::uint8_t>(item.channel) != buffer.channel) continue;
      // The window is cut to the item. For an item from 5000 to 20000 and `ms` at 8000 it runs
      // from 7000 to 14000.
      const double from = std::max(item.timeline_start_ms, ms - keep_behind_ms);
      const double to = std::min(item.timeline_end_ms, ms + keep_ahead_ms);
      if (!(to > from)) continue;
      // The mixer's own mapping from play time to the file's time.
      const auto file_frame = [&](double t) {
        // Continuing with rate 2, source start 1000 and a file that begins at 3000: 7000 maps to
        // (7000 - 5000) x 2 + 1000 = 5000, which is 2000 ms into the file, or frame 96000 at 48
        // kHz. Times before the file's start become frame 0.
        const double source_ms = (t - item.timeline_start_ms) * item.rate + item.source_start_ms;
        return frame_of(source_ms - buffer.file_start_ms, buffer.audio.sample_rate);
      };
      // The added frame keeps the span from being empty when both ends fall on the same frame.
      keep.push_back({file_frame(from), file_frame(to) + 1});
    }
    // Also called with an empty list when no item of the channel plays near, so such a buffer is
    // not passed over. Done on the copies, outside the lock.
    media::keep_pcm_frames(buffer.audio, keep);
  }
}

void PreviewAudio::set_master_gain(float gain) {
  std::lock_guard lock(shared_->mutex);
  shared_->master_gain = gain;
}

void PreviewAudio::step_playhead(PlayheadClock& clock, Clock::time_point now) {
  if (!clock.playing) return;
  // The audio clock wins whenever it gives a reading, and a mixer that has stopped stops the
  // playhead too.
  if (auto reading = preview_clock_ms(*shared_, now)) {
    clock.playhead_ms = reading->position_ms;
    if (!reading->playing) clock.playing = false;
  } else {
    clock.playhead_ms += std::chrono::duration<double, std::milli>(now - clock.last_frame).count();
  }
  // Updated on both paths, so if the stream dies the first wall-clock step adds one frame's time
  // and not all the time since play.
  clock.last_frame = now;
  {
    std::lock_guard lock(shared_->mutex);
    if (clock.playhead_ms >= shared_->end_ms) {
      // Set to exactly the end, which play recognises as a reason to start over. The shared flag
      // is cleared here as well because on the wall clock no callback would do it.
      clock.playhead_ms = shared_->end_ms;
      clock.playing = false;
      shared_->playing = false;
    }
  }
  keep_sound_near(clock.playhead_ms);
}

}  // namespace cw::studio
