// The narration panel's busiest frame (the ElevenLabs tab with 40 voices,
// 20 narration takes and a running reading's row) and the my-voice form
// (10 recordings and a live meter), each against a bare frame of the same
// window painting the same filled shapes and the same texts as plain
// labels: whole frames in a real window (render and swap included; run
// under scripts/test-services), interleaved, and the same frames headless.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar_shapes.hpp"

namespace {

using namespace cw;

constexpr ui::Vec2 window_size{430, 1400};

// A fixed catalog held in memory: the list and the lookup answer from `voices`, while speaking
// fails and the remaining calls return empty or do nothing, so drawing the panel starts no voice
// work through it.
class ManyVoices final : public services::VoiceCatalog {
 public:
  ManyVoices() {
    // Varies the rows: el_v0 to el_v29 carry a language and el_v30 to el_v39 have none, while the
    // last field is true for odd numbers, so el_v1 has it set and el_v2 does not.
    for (int i = 0; i < 40; ++i)
      voices.push_back({fmt::format("el_v{}", i), fmt::format("Voice {}", i), "Warm and clear",
                        i < 30 ? std::optional<std::string>("en") : std::nullopt, i % 2 == 1});
  }
  std::vector<services::CloudVoice> voices;
  std::vector<services::CloudVoice> cloud_voices() const override { return voices; }
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view id) const override {
    for (const auto& v : voices)
      if (v.id == id) return v;
    return std::nullopt;
  }
  std::optional<services::CloudVoice> my_cloud_voice() const override { return std::nullopt; }
  std::expected<services::SpokenNarration, std::string> speak_narration(
      const std::filesystem::path&, const std::string&, const std::string&, double,
      const std::optional<std::string>&) override {
    return std::unexpected(std::string("no"));
  }
  // The sender arrives by value and is dropped unused, so no message ever comes from here.
  void enhance_voice_over(Sender<services::EnhanceMsg>, std::filesystem::path, std::string, std::string,
                          std::optional<std::string>, const Progress&) override {}
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string&) override { return std::nullopt; }
};

// An editor over a session holding only the project.
struct Panel {
  studio::Editor editor;
  // The sending end of the running reading's channel, kept as long as the panel. Nothing is sent
  // through it, so the job receives no progress and no final message between frames. Stays empty
  // for the form.
  std::optional<Sender<speech::NarrationMsg>> job_tx;
  explicit Panel(bool form) {
    project::Scene scene;
    scene.id = "scene";
    editor.session = bench::session_of(std::move(scene));
    editor.services.voices = std::make_shared<ManyVoices>();
    // Refers into the session, so it can be taken only after the session is set above.
    project::Project& p = editor.session->package.project;
    if (form) {
      studio::MyVoiceRecorder& f = editor.my_voice;
      f.open = true;
      for (int i = 0; i < 10; ++i)
        f.takes.push_back(
            {fmt::format("/tmp/voiceover-{}.wav", i), std::nullopt, 2500.0 + i * 100, i == 3, false});
      // A sawtooth of 48 levels that climbs from 0 to 6/7 and starts again every seventh entry:
      // entry 6 is about 0.86, entry 7 is 0.
      for (int i = 0; i < 48; ++i) f.level_history.push_back(static_cast<float>(i % 7) / 7);
      f.name_text = "Studio voice";
      // The form needs no takes, script or job, so the narration state keeps its defaults.
      return;
    }
    p.config.audio.cw_narration_voice = "el_v0";
    for (int i = 0; i < 20; ++i) {
      project::VoiceOver t;
      t.id = fmt::format("take-{}", i);
      t.file_name = t.id + ".wav";
      // Every third take, from 0 to 18, names el_v1 (7 takes); the other 13 name el_v0, the voice
      // configured above.
      t.source = json::Value(json::Object{{"type", json::Value("kokoro")},
                                          {"voiceId", json::Value(i % 3 == 0 ? "el_v1" : "el_v0")},
                                          {"text", json::Value("A line of the narration script.")}});
      p.scenes.front().voice_overs.push_back(t);
    }
    editor.narration_state.script = "Welcome to the demo. Today we trim the start and export it.";
    auto [tx, rx] = make_channel<speech::NarrationMsg>();
    job_tx.emplace(std::move(tx));
    editor.narration_state.job.emplace(Job<speech::NarrationMsg>::adopt(std::move(rx), studio::narration_final));
    // Set by hand, since no message will advance them; the row shows the same progress in each
    // frame.
    editor.narration_state.stage = 2;
    editor.narration_state.count = 20;
    editor.narration_state.all_cloud = true;
  }
  void draw(ui::Ui& root) {
    bench::in_scroll(root, "panel", [&](ui::Ui& body) { studio::narration_panel(editor, body); });
  }
};

struct Painted {
  std::vector<bench::Label> labels;
  std::vector<ui::Shape> rects;
};

// What one headless frame of the panel paints.
Painted painted(Panel& panel) {
  Painted out;
  for (const ui::Shape& s : bench::painted_shapes(window_size, [&](ui::Ui& root) { panel.draw(root); })) {
    // Every shape is offered to `add_text`, but only filled rectangles are kept beside the labels.
    // Other kinds, such as strokes, are not replayed as shapes by the bare frame.
    bench::add_text(out.labels, s);
    if (s.kind == ui::ShapeKind::RectFilled) out.rects.push_back(s);
  }
  return out;
}

void run(benchmark::State& state, bool form) {
  Panel panel(form);
  // Captured once, before the timed frames, from the same panel that is timed, so state left in
  // the editor by this draw carries over. The frame lambdas hold references to `base` and `panel`,
  // which outlive the call below.
  const Painted base = painted(panel);
  state.counters["labels"] = static_cast<double>(base.labels.size());
  state.counters["rects"] = static_cast<double>(base.rects.size());
  bench::run_palette_frames(
      state, window_size,
      {{"bare",
        [&](ui::Ui& root) {
          bench::in_scroll(root, "bare", [&](ui::Ui& body) {
            const ui::Painter painter = body.painter();
            // Rectangles come first and labels after, since the two lists do not record how they
            // were interleaved; this way no rectangle covers a text.
            for (const ui::Shape& r : base.rects)
              painter.rect_filled({r.points[0], r.points[1]}, r.radius, r.color);
            bench::paint_labels(body, base.labels);
          });
        }},
       {form ? "my_voice_form" : "narration", [&](ui::Ui& root) { panel.draw(root); }}});
}

void BM_NarrationPanelFrames(benchmark::State& state) {
  run(state, false);
}
void BM_MyVoiceFormFrames(benchmark::State& state) {
  run(state, true);
}
// One iteration, because `run` does not loop over the state itself: it hands it to
// `run_palette_frames`. A fixed count also stops the library from choosing its own number of
// iterations.
BENCHMARK(BM_NarrationPanelFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyVoiceFormFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
