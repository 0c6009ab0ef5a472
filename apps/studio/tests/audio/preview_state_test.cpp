// The preview's state with the real ffmpeg and real files: which buffers
// are decoded under which keys, which results are kept, the counters, the
// warnings, and the jobs' ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "audio/mixer.hpp"
#include "audio/preview_audio.hpp"
#include "cw/testing/env.hpp"
#include "preview_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LogCapture;
using testing::make_tone;

constexpr auto limit = 60s;  // a hang fails instead of hanging

// Decodes with the real ffmpeg at the preview's own rate and channel count. It is the default of
// no_output; several tests wrap it to record, hold back or alter a request before passing it on.
media::Result<DecodedAudio> ffmpeg_decode(const DecodeRequest& r, const Progress& progress) {
  return media::extract_pcm(r.path, r.origin, preview_sample_rate, preview_channels, r.filter, progress);
}

// A package folder with a 6 s timeline, a 2 s microphone file and a 1 s take.
struct Package {
  media::testing::TempDir dir;
  fs::path folder = dir / "Demo.clipwright";
  project::Project project;
  session::ProjectSession session;

  Package() {
    make_tone(folder / "recording" / "mic.wav", 440, 2);
    make_tone(folder / "voiceovers" / "take.wav", 880, 1);
    project::Scene scene;
    project::Slice slice;
    slice.id = "s";
    slice.source_end_ms = 6000;
    scene.slices = {slice};
    project.scenes = {scene};
    session.sources.microphone_paths = {{folder / "recording" / "mic.wav"}};
    session.package.folder = folder;
  }
  project::Scene& scene() { return project.scenes.front(); }
  void add_take(std::string file, double at_ms, double boost_db = 0) {
    project::VoiceOver vo;
    // The count keeps ids apart when one file is added twice (take.wav0, take.wav1). This must
    // come before the next line, which moves `file` away.
    vo.id = file + std::to_string(scene().voice_overs.size());
    vo.file_name = std::move(file);
    vo.source_start_ms = at_ms;
    vo.voiceover_duration_ms = 1000;
    vo.cw_boost_db = boost_db;
    scene().voice_overs.push_back(vo);
  }
  // Rebuilds the timeline from the slices at each call. Take a new view after changing the
  // project, so that the two match.
  PreviewProject view() {
    session.timeline = engine::Timeline(project.scenes.front().slices);
    return PreviewProject{project, session, folder};
  }
};

// Opens no device, so these tests need no sound server. Giving a decoder also keeps the
// recording's sound in memory; the test of the file-backed sound leaves the decoder empty for that
// reason.
PreviewOptions no_output(Decoder decode = ffmpeg_decode) {
  return PreviewOptions{.open_output = false, .sink = {}, .decode = std::move(decode)};
}

// Copies the keys out under the shared mutex, so a later store cannot change the answer. Tests
// that lock the mutex themselves call this before they do.
std::set<std::string> take_keys(const PreviewAudio& audio) {
  std::lock_guard lock(audio.shared().mutex);
  std::set<std::string> keys;
  for (const auto& [key, buffer] : audio.shared().voice_over_audio) keys.insert(key);
  return keys;
}

std::vector<double> recording_boosts(const PreviewAudio& audio) {
  std::lock_guard lock(audio.shared().mutex);
  std::vector<double> boosts;
  for (const auto& entry : audio.shared().recording_audio) boosts.push_back(entry.boost_db);
  return boosts;
}

TEST(PreviewState, TakesAreDecodedUnderTheirBoostKeys) {
  struct Case {
    std::vector<double> boosts;
    std::set<std::string> keys;
  };
  // A take without boost keeps the bare file name, 6 dB goes into the key with one decimal, and 30
  // dB is held to 24.0. One file used at 0 and at 6 dB needs two buffers.
  for (const auto& c : std::vector<Case>{{{0}, {"take.wav"}},
                                         {{6}, {"take.wav@6.0dB"}},
                                         {{0, 6}, {"take.wav", "take.wav@6.0dB"}},
                                         {{30}, {"take.wav@24.0dB"}}}) {
    Package p;
    for (double b : c.boosts) p.add_take("take.wav", 2000, b);
    PreviewAudio audio(no_output());
    audio.reload(p.view());
    ASSERT_TRUE(audio.wait_idle(limit));
    EXPECT_EQ(take_keys(audio), c.keys);
    // Found by its bare name at any boost.
    auto length = audio.decoded_duration_ms("take.wav");
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, 1000, 25);
    // The name must match whole, up to the boost part: "take" is how the key begins, but it names
    // no file of the project.
    EXPECT_FALSE(audio.decoded_duration_ms("take"));
  }
}

TEST(PreviewState, RecordingBoostsCloserThanATwentiethShareABuffer) {
  struct Case {
    double first, second;
    std::vector<double> boosts;
  };
  // The 0 dB buffer comes first in each list, also when no clip asks for it. 3.04 is 0.04 from
  // 3.0, below 0.05, so it uses that buffer; 3.1 is 0.1 away and gets its own; 0.01 counts as 0
  // dB.
  for (const auto& c : std::vector<Case>{{3.0, 3.04, {0, 3.0}}, {3.0, 3.1, {0, 3.0, 3.1}}, {0, 0.01, {0}}}) {
    Package p;
    project::AudioClip a;
    a.id = "a";
    a.source_end_ms = 3000;
    a.cw_boost_db = c.first;
    project::AudioClip b = a;
    b.id = "b";
    b.output_start_ms = 3000;
    b.cw_boost_db = c.second;
    ASSERT_TRUE(p.scene().set_audio_clips(std::vector{a, b}));
    PreviewAudio audio(no_output());
    audio.reload(p.view());
    ASSERT_TRUE(audio.wait_idle(limit));
    EXPECT_EQ(recording_boosts(audio), c.boosts) << c.first << " and " << c.second;
  }
}

TEST(PreviewState, ANewMicrophoneModeDecodesEveryTakeAgain) {
  Package p;
  p.add_take("take.wav", 2000);
  // Declared before the preview, so that they outlive it: the decoder below uses them from the
  // preview's jobs, which are joined when the preview goes.
  std::mutex m;
  std::vector<std::optional<std::string>> take_filters;
  PreviewAudio audio(no_output([&](const DecodeRequest& r, const Progress& progress) {
    if (r.path.filename() == "take.wav") {
      std::lock_guard lock(m);
      take_filters.push_back(r.filter);
    }
    return ffmpeg_decode(r, progress);
  }));
  audio.reload(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  audio.sync_with_project(p.view());  // decoded already: nothing again
  ASSERT_TRUE(audio.wait_idle(limit));
  p.project.config.audio.microphone_audio_preset = "noise-reduction";
  audio.decode_pending(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  // Two entries show both halves: the sync in between added none, and the new mode decoded the
  // take again with its filter. The mode is not part of the key, so the key set alone could not
  // tell.
  EXPECT_EQ(take_filters, (std::vector<std::optional<std::string>>{
                              std::nullopt, media::voice_cleanup_filter("noise-reduction", 0)}));
  EXPECT_EQ(take_keys(audio), (std::set<std::string>{"take.wav"}));
}

TEST(PreviewState, AnOlderReloadsResultIsDropped) {
  Package p;
  const fs::path first_file = p.session.sources.microphone_paths.front().path;
  const fs::path second_file = p.folder / "recording" / "mic-2.wav";
  fs::copy_file(first_file, second_file);
  // Holds the first reload's decode back until the second has stored, so the older job ends last,
  // the order in which it could overwrite newer buffers.
  std::latch release(1);
  PreviewAudio audio(no_output([&](const DecodeRequest& r, const Progress& progress) {
    // The first reload's recording job waits until the second has stored.
    if (r.path == first_file) release.wait();
    return ffmpeg_decode(r, progress);
  }));
  audio.reload(p.view());
  p.session.sources.microphone_paths = {{second_file}};
  p.project.config.audio.cw_microphone_boost_db = 6;
  audio.reload(p.view());
  EXPECT_EQ(audio.generation(), 2u);
  // The second stores 0 and 6 dB while the first still waits.
  for (const auto deadline = std::chrono::steady_clock::now() + limit; recording_boosts(audio).size() != 2;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
  release.count_down();
  ASSERT_TRUE(audio.wait_idle(limit));
  EXPECT_EQ(recording_boosts(audio), (std::vector<double>{0, 6}));
}

TEST(PreviewState, ARecordingWithoutSoundStoresAnEmptyList) {
  Package p;
  PreviewAudio audio(no_output());
  audio.reload(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  EXPECT_EQ(recording_boosts(audio).size(), 1u);
  p.session.sources.microphone_paths.clear();
  audio.reload(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  EXPECT_TRUE(recording_boosts(audio).empty());
  std::lock_guard lock(audio.shared().mutex);
  EXPECT_TRUE(audio.shared().recording_items.empty());
}

TEST(PreviewState, MusicFromTheAssetsFolderAndAnUnresolvedKey) {
  Package p;
  make_tone(p.folder / "assets" / "song.wav", 1320, 1);
  p.project.config.audio.background_audio_file_name = "song.wav";
  // This clip has no file name of its own, so it plays the project's background file, found as
  // assets/song.wav. `missing` names a file that is nowhere: it stays in the music list with its
  // key but gets no buffer.
  project::MusicClip known;
  known.id = "known";
  known.duration_ms = 3000;
  project::MusicClip missing = known;
  missing.id = "missing";
  missing.output_start_ms = 3000;
  missing.file_name = "nowhere.mp3";
  ASSERT_TRUE(p.scene().set_music_clips(std::vector{known, missing}));
  PreviewAudio audio(no_output());
  audio.reload(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  std::lock_guard lock(audio.shared().mutex);
  const auto& s = audio.shared();
  ASSERT_EQ(s.music.size(), 2u);
  EXPECT_EQ(s.music[1].key, "nowhere.mp3");
  EXPECT_EQ(s.music_audio.size(), 1u);
  EXPECT_TRUE(s.music_audio.contains("song.wav"));
}

TEST(PreviewState, CountersAndWarnings) {
  Package p;
  p.add_take("take.wav", 2000);
  p.add_take("broken.wav", 3000);
  std::ofstream(p.folder / "voiceovers" / "broken.wav") << "not a sound file";
  std::ofstream(p.folder / "recording" / "broken.m4a") << "not a sound file";
  std::ofstream(p.folder / "recording" / "song.mp3") << "not a sound file";
  p.session.sources.system_audio_paths = {{p.folder / "recording" / "broken.m4a"}};
  p.project.config.audio.background_audio_file_name = "song.mp3";
  LogCapture log;
  PreviewAudio audio(no_output());
  const fs::path song = p.folder / "recording" / "song.mp3";
  auto view = p.view();
  view.resolve_music = [&](std::string_view) { return std::optional(song); };
  audio.reload(view);
  ASSERT_TRUE(audio.wait_idle(limit));
  // Both takes belong to one job and add one revision together, although one of them fails. The
  // music job counts too, with nothing decoded.
  EXPECT_EQ(audio.generation(), 1u);
  // The reload, the recording job's store, the music job and the take job.
  EXPECT_EQ(audio.revision(), 4u);
  EXPECT_EQ(audio.busy(), 0u);
  EXPECT_EQ(
      log.count("voice-over decode failed for " + (p.folder / "voiceovers" / "broken.wav").string() + ": "),
      1u);
  EXPECT_EQ(log.count("audio decode failed for " + (p.folder / "recording" / "broken.m4a").string() + ": "),
            1u);
  EXPECT_EQ(log.count("music decode failed for " + song.string() + ": "), 1u);
  EXPECT_EQ(take_keys(audio), (std::set<std::string>{"take.wav"}));
  EXPECT_EQ(recording_boosts(audio).size(), 1u);  // the microphone; the system audio failed

  // A failed take is tried again at the next sync; the good one is not.
  audio.sync_with_project(view);
  ASSERT_TRUE(audio.wait_idle(limit));
  EXPECT_EQ(log.count("voice-over decode failed for "), 2u);
  EXPECT_EQ(audio.revision(), 6u);
}

TEST(PreviewState, BuffersNoListHoldsAreDroppedAtSync) {
  Package p;
  p.add_take("take.wav", 2000);
  PreviewAudio audio(no_output());
  audio.reload(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  // The boost is part of the key, so after this change no take asks for "take.wav": the sync drops
  // that buffer and decodes the file under the new key.
  p.scene().voice_overs[0].cw_boost_db = 6;
  audio.sync_with_project(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  EXPECT_EQ(take_keys(audio), (std::set<std::string>{"take.wav@6.0dB"}));
  p.scene().voice_overs.clear();
  audio.sync_with_project(p.view());
  // No wait comes before this check: sync_with_project drops the buffers itself, not in a job.
  EXPECT_TRUE(take_keys(audio).empty());
}

// The recording's sound waits in an unnamed file of the cache folder and
// plays the same as sound held in memory, also after its pages were let go
// by a seek away and read back by one home.
TEST(PreviewState, TheRecordingPlaysFromItsFileAsFromMemory) {
  Package p;
  // Set before the previews exist, so the sound file lands in the temporary folder and not in the
  // user's cache.
  cw::testing::ScopedEnv cache("XDG_CACHE_HOME", (p.dir / "cache").string());
  PreviewAudio kept(PreviewOptions{.open_output = false, .sink = {}, .decode = {}});
  PreviewAudio held(no_output());
  for (PreviewAudio* audio : {&kept, &held}) {
    audio->reload(p.view());
    ASSERT_TRUE(audio->wait_idle(limit));
  }
  {
    std::lock_guard lock(kept.shared().mutex);
    ASSERT_EQ(kept.shared().recording_audio.size(), 1u);
    EXPECT_TRUE(kept.shared().recording_audio[0].audio.file_backed);
    EXPECT_FALSE(held.shared().recording_audio[0].audio.file_backed);
  }
  // The folder is there but lists nothing, although `kept` still holds the file: without a name,
  // it leaves nothing behind when it is closed.
  EXPECT_TRUE(fs::is_empty(p.dir / "cache" / "Clipwright" / "preview-sound"));

  // Runs the mixer by hand, as no device is open to call it. From 250 ms the half second ends at
  // 750 ms, well inside the 2 s tone. The pause leaves the preview stopped for the next run.
  const auto mixed_from = [](PreviewAudio& audio, double ms) {
    PlayheadClock clock;
    audio.seek(clock, ms);
    audio.play(clock, std::chrono::steady_clock::now());
    std::vector<float> out(48000);  // half a second
    mix_playback_output(audio.shared(), out);
    audio.pause(clock);
    return out;
  };
  const auto heard = mixed_from(held, 250);
  // Without this, two silent mixes would pass as equal. The comparison after it is exact to the
  // sample, with no tolerance.
  EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.001f);
  EXPECT_EQ(mixed_from(kept, 250), heard);
  PlayheadClock away;
  kept.seek(away, 5000);  // past the 2 s file: all of it let go
  EXPECT_EQ(mixed_from(kept, 250), heard);
}

// The disk is asked outside the mixer's lock: a look-up that hangs does not
// hold the sound thread.
TEST(PreviewState, TheMixerRunsWhileAnAssetLookUpBlocks) {
  Package p;
  p.project.config.audio.background_audio_file_name = "song.mp3";
  PreviewAudio audio(no_output());
  // `inside` tells that the look-up has begun and `release` lets it return; between the two, the
  // `ui` thread is stuck in it.
  std::latch inside(1);
  std::latch release(1);
  auto view = p.view();
  view.resolve_music = [&](std::string_view) -> std::optional<fs::path> {
    inside.count_down();
    release.wait();
    return std::nullopt;
  };
  std::thread ui([&] { audio.decode_music(view); });
  inside.wait();
  auto mixed = std::async(std::launch::async, [&] {
    std::vector<float> out(2048);
    mix_playback_output(audio.shared(), out);
  });
  // The outcome is kept and checked last: the look-up is released and the thread joined first, so
  // a mixer blocked by it fails the test instead of hanging it.
  const bool done = mixed.wait_for(limit) == std::future_status::ready;
  release.count_down();
  ui.join();
  EXPECT_TRUE(done);
}

// A named pipe in the package is never handed to ffmpeg (it would wait on it for ever).
TEST(PreviewState, ANamedPipeTakeOrAssetPlaysSilence) {
  Package p;
  ASSERT_EQ(::mkfifo((p.folder / "voiceovers" / "pipe.wav").c_str(), 0600), 0);
  fs::create_directories(p.folder / "assets");
  ASSERT_EQ(::mkfifo((p.folder / "assets" / "pipe.mp3").c_str(), 0600), 0);
  // A link is refused too, even to a good file: take.wav itself would decode, so the empty key set
  // below shows that the link was not followed.
  fs::create_symlink(p.folder / "voiceovers" / "take.wav", p.folder / "voiceovers" / "link.wav");
  p.add_take("pipe.wav", 2000);
  p.add_take("link.wav", 3000);
  p.project.config.audio.background_audio_file_name = "pipe.mp3";
  PreviewAudio audio(no_output());
  audio.reload(p.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  EXPECT_EQ(audio.busy(), 0u);
  EXPECT_TRUE(take_keys(audio).empty());
  std::lock_guard lock(audio.shared().mutex);
  EXPECT_TRUE(audio.shared().music_audio.empty());
}

// Dropping the preview mid-decode kills ffmpeg and joins the job at once.
TEST(PreviewState, ClosingMidDecodeReturnsAtOnceWithNoFfmpegLeft) {
  Package p;
  p.add_take("take.wav", 2000);
  // Held by pointer, so the preview can be dropped on another thread and the drop timed.
  auto audio =
      std::make_unique<PreviewAudio>(no_output([&](const DecodeRequest& r, const Progress& progress) {
        // Every file decodes for ever: its sound padded with endless silence.
        DecodeRequest endless = r;
        // Replaces the filter the request came with. ffmpeg then reaches no end of its own, so the
        // job is sure to be unfinished when the preview closes.
        endless.filter = "apad";
        return ffmpeg_decode(endless, progress);
      }));
  audio->reload(p.view());
  // The drop must meet a running ffmpeg; without this wait, finding none left afterwards would
  // prove nothing.
  ASSERT_TRUE(cw::testing::wait_for_child_named("ffmpeg", limit));
  auto closed = std::async(std::launch::async, [&] { audio.reset(); });
  const bool done = closed.wait_for(limit) == std::future_status::ready;
  ASSERT_TRUE(done);
  EXPECT_EQ(testing::ffmpeg_children(), 0);
}

}  // namespace
}  // namespace cw::studio
