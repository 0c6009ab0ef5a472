// One headless frame of the timeline widget in a 1440 × 300 window:
//   fitted: 1,000 one-second clips fitted into the width, against a bare Ui
//           frame of the same window;
//   zoomed: the same project at 100 points per second, against a 30-clip
//           project in the same view (what lies off screen must cost
//           next to nothing);
//   lanes:  the same projects with a zoom (3 s, across cuts) and a mask
//           (2 s) every 10 s, a chapter every 33 s and two rows with a
//           title every 20 s (50 each), against the clips alone, fitted;
//           and zoomed, 1,000 against 30 clips;
//   audio:  the fitted project with 2,000 detached clips, 20 takes and 10
//           music clips on the audio lanes, against the project without.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cw/session/session.hpp"
#include "cw/ui/ui.hpp"
#include "editor_screen/timeline_host.hpp"
#include "null_textures.hpp"
#include "ratio_reporter.hpp"
#include "timeline/timeline.hpp"

namespace {

using namespace cw;

using cw::bench::NullTextures;

// 2,000 detached microphone clips on two lanes, 20 takes and 10 music clips
// over a project of `clips` seconds.
void add_audio_items(studio::Editor& editor, int clips) {
  session::ProjectSession& session = *editor.session;
  session.sources.microphone_paths = {media::PlacedFile{"mic.m4a"}};
  project::Scene& scene = session.package.project.scenes.front();
  const double total = 1000.0 * clips;
  std::vector<project::AudioClip> detached;
  for (int i = 0; i < 2000; ++i) {
    project::AudioClip c;
    c.id = "a" + std::to_string(i);
    c.output_start_ms = total / 1000 * (i / 2);
    c.source_start_ms = c.output_start_ms;
    c.source_end_ms = c.output_start_ms + total / 1000;
    c.layer = static_cast<std::uint32_t>(i % 2);
    detached.push_back(c);
  }
  (void)scene.set_audio_clips(std::move(detached));
  for (int i = 0; i < 20; ++i) {
    project::VoiceOver v;
    v.id = "t" + std::to_string(i);
    v.source_start_ms = total / 20 * i;
    v.voiceover_duration_ms = total / 40;
    v.file_name = "take" + std::to_string(i) + ".wav";
    scene.voice_overs.push_back(v);
  }
  session.package.project.config.audio.background_audio_file_name = "calm.mp3";
  std::vector<project::MusicClip> music;
  for (int i = 0; i < 10; ++i) {
    project::MusicClip m;
    m.id = "m" + std::to_string(i);
    m.output_start_ms = total / 10 * i;
    m.duration_ms = total / 10;
    music.push_back(m);
  }
  (void)scene.set_music_clips(std::move(music));
}

// An editor over a session holding only a project of `clips` one-second
// clips and its timeline.
struct Timeline {
  studio::Editor editor;
  studio::TimelineState& state = studio::timeline_state(editor);
  explicit Timeline(int clips, float px_per_second, bool lanes = false, bool audio = false) {
    editor.session = std::make_unique<session::ProjectSession>();
    session::ProjectSession& session = *editor.session;
    project::Scene scene;
    scene.id = "scene";
    for (int i = 0; i < clips; ++i) {
      project::Slice s;
      s.id = "clip" + std::to_string(i);
      s.source_start_ms = 1000.0 * i;
      s.source_end_ms = 1000.0 * (i + 1);
      scene.slices.push_back(s);
    }
    if (lanes) {
      for (int t = 0; t + 10 <= clips; t += 10) {
        project::Zoom z;
        z.id = "zoom" + std::to_string(t);
        z.zoom = 2;
        z.source_start_ms = 1000.0 * t + 500;
        z.source_end_ms = z.source_start_ms + 3000;
        scene.zooms.push_back(z);
        project::Mask m;
        m.id = "mask" + std::to_string(t);
        m.type = "sensitive-data";
        m.source_start_ms = 1000.0 * t + 5000;
        m.source_end_ms = m.source_start_ms + 2000;
        scene.masks.push_back(m);
      }
      std::vector<project::Chapter> chapters;
      for (int t = 0; t < clips; t += 33) {
        project::Chapter c;
        c.id = "chapter" + std::to_string(t);
        c.title = "Chapter " + std::to_string(t);
        c.source_ms = 1000.0 * t + 200;
        chapters.push_back(c);
      }
      (void)scene.set_chapters(std::move(chapters));
      // Two rows of titles, one every 20 s (50 each over 1,000 clips).
      std::vector<project::Track> tracks(2);
      for (std::size_t row = 0; row < tracks.size(); ++row) {
        tracks[row].id = "row" + std::to_string(row);
        tracks[row].kind = project::TrackKind::Text;
        for (int k = 0; k < clips / 20; ++k) {
          project::Clip c;
          c.id = "title" + std::to_string(row) + "-" + std::to_string(k);
          c.output_start_ms = 20000.0 * k + 300.0 * static_cast<double>(row);
          c.source_end_ms = 2000;
          c.text = project::TextStyle{};
          c.text->content = "Title *" + std::to_string(k) + "*";
          tracks[row].clips.push_back(std::move(c));
        }
      }
      (void)scene.set_tracks(std::move(tracks));
    }
    session.package.project.scenes.push_back(std::move(scene));
    session.timeline = engine::Timeline(session.package.project.scenes.front().slices);
    session.sources.duration_ms = 1000.0 * clips;
    if (audio) add_audio_items(editor, clips);
    // Not the default zoom: the first frame keeps it instead of fitting.
    if (px_per_second != 40) state.px_per_second = px_per_second;
  }
};

struct Fixture {
  ui::Context ctx;
  NullTextures textures;
  ui::FrameInput input;
  Fixture() {
    ctx.set_texture_manager(&textures);
    ui::apply_palette(ctx);
    input.screen_size = {1440, 300};
    input.pointer = ui::Vec2{-100, -100};
  }
  void frame(const std::function<void(ui::Ui&)>& draw) {
    input.time += 1.0 / 60;
    ctx.run_frame(input, draw);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run(benchmark::State& state, Timeline& t) {
  Fixture& f = fixture();
  auto draw = [&](ui::Ui& ui) {
    studio::EditorTimelineHost host(t.editor, ui.ctx().input_time());
    studio::timeline_view(ui, t.state, host);
  };
  f.frame(draw);  // the fit and the fonts of the labels
  for (auto _ : state) f.frame(draw);
}

void BM_BareFrame(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.frame([](ui::Ui&) {});
}

void BM_FittedThousandClips(benchmark::State& state) {
  Timeline t(1000, 40);
  run(state, t);
}

void BM_ZoomedThousandClips(benchmark::State& state) {
  Timeline t(1000, 100);
  run(state, t);
}

void BM_ZoomedThirtyClips(benchmark::State& state) {
  Timeline t(30, 100);
  run(state, t);
}

void BM_FittedThousandClipsWithLanes(benchmark::State& state) {
  Timeline t(1000, 40, true);
  run(state, t);
}

void BM_FittedThousandClipsWithAudio(benchmark::State& state) {
  Timeline t(1000, 40, false, true);
  run(state, t);
}

void BM_ZoomedThousandClipsWithLanes(benchmark::State& state) {
  Timeline t(1000, 100, true);
  run(state, t);
}

void BM_ZoomedThirtyClipsWithLanes(benchmark::State& state) {
  Timeline t(30, 100, true);
  run(state, t);
}

BENCHMARK(BM_BareFrame);
BENCHMARK(BM_FittedThousandClipsWithAudio);
BENCHMARK(BM_FittedThousandClips);
BENCHMARK(BM_ZoomedThousandClips);
BENCHMARK(BM_ZoomedThirtyClips);
BENCHMARK(BM_FittedThousandClipsWithLanes);
BENCHMARK(BM_ZoomedThousandClipsWithLanes);
BENCHMARK(BM_ZoomedThirtyClipsWithLanes);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"fitted: 1,000 clips / bare frame (at most 150)", "BM_FittedThousandClips", "BM_BareFrame"},
      {"zoomed: 1,000 clips / 30 clips at 100 pps (at most 1.3)", "BM_ZoomedThousandClips",
       "BM_ZoomedThirtyClips"},
      {"lanes: 1,000 clips with lanes / clips alone, fitted (at most 1.3)", "BM_FittedThousandClipsWithLanes",
       "BM_FittedThousandClips"},
      {"lanes zoomed: 1,000 clips / 30 clips with lanes at 100 pps (at most 1.3)",
       "BM_ZoomedThousandClipsWithLanes", "BM_ZoomedThirtyClipsWithLanes"},
      {"audio lanes: 2,000 detached clips, 20 takes, 10 music clips / none (at most 2)",
       "BM_FittedThousandClipsWithAudio", "BM_FittedThousandClips"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
