// The program's Captions and Narration sections on the tests' X server, on
// a package whose recording lists a microphone with one session. The same
// editor is laid out headless with the program's fonts to find where the
// controls are; the real program is then clicked and typed into with XTest
// and its screen checked at those places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor/job_results.hpp"
#include "editor_screen/editor_frame.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"
#include "sidebar/sections.hpp"

// The speech tests' Kokoro-shaped echo graph (model.onnx), written once per program.
namespace cw::speech::testing {
const std::filesystem::path& kokoro_echo_graphs();
}

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::colour_box;
using testing::screen_pixel;

class VoicePanelsProgramTest : public testing::ProgramWindowTest {
 protected:
  fs::path recording_with_microphone() {
    session::testing::RecordingPlan plan;
    plan.microphone_file = "mic.wav";
    return package(
        "Voice",
        [](const fs::path& file) -> std::expected<void, std::string> {
          if (auto made = session::testing::red_then_blue(1, 1)(file); !made) return made;
          return media::testing::ffmpeg({"-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=48000:duration=2",
                                         (file.parent_path() / "mic.wav").string()});
        },
        2000, {}, plan);
  }

  // The editor headless in a window of the program's size, its voice panels
  // in place; `act` runs on it between frames and the last frame is kept.
  ui::testing::FrameRecord headless(const fs::path& folder, const std::function<void(Editor&)>& act = {},
                                    const std::function<void(ui::testing::Harness&)>& input = {}) {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    open_start_section(*e);  // as the program does when it opens an editor
    ui::WindowFrame frame;
    ui::testing::FrameRecord f;
    for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    if (act) act(*e);
    if (input) input(h);
    if (act || input)
      for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    return f;
  }

  // The filled rectangle under a label (its button), in window points.
  static ui::Rect button_of(const ui::testing::FrameRecord& f, const ui::Shape& label) {
    ui::Rect best;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
      const ui::Rect r{s->points[0], s->points[1]};
      if (r.contains({label.points[0].x + 1, label.points[0].y + 1}) && r.height() < 60 &&
          (best.width() == 0 || r.width() < best.width()))
        best = r;
    }
    return best;
  }
};

TEST_F(VoicePanelsProgramTest, GenerateTranscriptShowsTheStandInsFailureInRed) {
  cw::testing::ScopedEnv section{"CW_START_SECTION", "captions"};
  const fs::path folder = recording_with_microphone();
  ui::Rect button;
  ui::Rect failure;
  {
    const auto f = headless(folder);
    const ui::Shape* label = f.text("Generate transcript");
    ASSERT_TRUE(label);
    // Inside the button, left of its label: a point of its fill whatever the face's shapes.
    const ui::Rect fill = button_of(f, *label);
    ASSERT_GT(fill.width(), 0);
    button = ui::Rect::from_min_size({fill.min.x + 2, fill.center().y - 6}, {10, 10});
  }
  {
    const auto f = headless(folder, [](Editor& e) {
      start_transcription(e, std::nullopt, 0);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (e.transcription.job && std::chrono::steady_clock::now() < give_up) (void)poll_transcription(e);
    });
    for (const ui::Shape* t : f.texts())
      if (t->text.starts_with("Transcription failed: "))
        failure = ui::Rect::from_min_size(t->points[0], {300, 14});
    ASSERT_GT(failure.width(), 0) << "no failure line headless";
  }

  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const x11_look::Geometry line{g.x + static_cast<int>(failure.min.x), g.y + static_cast<int>(failure.min.y),
                                static_cast<int>(failure.width()), static_cast<int>(failure.height())};
  ASSERT_TRUE(x11_look::eventually([&] {
    return screen_pixel(g.x + static_cast<int>(button.min.x) + 2, g.y + static_cast<int>(button.min.y) + 6)
        .near(dark[ui::Role::accent], 40);
  })) << "no Generate button";
  EXPECT_FALSE(colour_box(line, dark[ui::Role::danger], 30)) << "red before the click";
  testing::click_at(g.x + static_cast<int>(button.min.x) + 4, g.y + static_cast<int>(button.min.y) + 6);
  EXPECT_TRUE(x11_look::eventually([&] { return colour_box(line, dark[ui::Role::danger], 30).has_value(); }))
      << "no line in " << testing::rgb_of(dark[ui::Role::danger]);
  if (const char* shot = std::getenv("CW_VOICE_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-captions.png");
  proc->kill();
}

// Where the narration section's "Add at" button and script field are once
// the wheel has brought them up, found headless with the program's fonts.
struct AddAtPlaces {
  ui::Rect add;
  ui::Rect script;
  ui::Vec2 wheel_at;
  ui::Rect tab;  // the chosen engine tab, before the wheel
};
constexpr int kNotches = 6;

class NarrationProgramTest : public VoicePanelsProgramTest {
 protected:
  // The section is longer than the window: the wheel brings the script and
  // the button up, here and in the program alike.
  AddAtPlaces add_at_places(const fs::path& folder) {
    AddAtPlaces at;
    const auto first = headless(folder);
    const ui::Shape* heading = first.text("Narration");
    EXPECT_TRUE(heading);
    if (heading == nullptr) return at;
    at.wheel_at = {heading->points[0].x + 40, 500};
    const ui::Shape* tab = first.text("On this computer");
    EXPECT_TRUE(tab);
    if (tab == nullptr) return at;
    at.tab = button_of(first, *tab);
    const auto f = headless(folder, {}, [&](ui::testing::Harness& h) {
      h.move_to(at.wheel_at);
      h.scroll({0, -static_cast<float>(kNotches)});
    });
    const ui::Shape* label = f.text("Add at 0:00.00");
    const ui::Shape* hint = f.text("Type what the voice should say…");
    EXPECT_TRUE(label && hint);
    if (label == nullptr || hint == nullptr) return at;
    at.add = button_of(f, *label);
    at.script = ui::Rect::from_min_size(hint->points[0], {10, 10});
    EXPECT_GT(at.add.width(), 0);
    EXPECT_LT(at.add.max.y, 880) << "the button is below the window's bottom";
    return at;
  }
  // In the started program: waits for the section, turns the wheel as
  // headless and types the script; the button then lights up.
  void type_script(const x11_look::Geometry& g, const AddAtPlaces& at, const std::string& text) {
    const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
    ASSERT_TRUE(x11_look::eventually([&] {
      return screen_pixel(g.x + static_cast<int>(at.tab.max.x) - 3, g.y + static_cast<int>(at.tab.center().y))
          .near(dark[ui::Role::surface_hover], 4);
    })) << "no narration section";
    x11_look::tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(at.wheel_at.x)),
                               std::to_string(g.y + static_cast<int>(at.wheel_at.y))});
    for (int i = 0; i < kNotches; ++i) x11_look::tool("xdotool", {"click", "5"});
    // Inside the button, right of its label.
    const int px = g.x + static_cast<int>(at.add.max.x) - 5;
    const int py = g.y + static_cast<int>(at.add.center().y);
    ASSERT_TRUE(x11_look::eventually([&] {
      return screen_pixel(px, py).near(dark[ui::Role::surface_hover], 4);
    })) << "Add at is "
        << screen_pixel(px, py).text() << ", not " << testing::rgb_of(dark[ui::Role::surface_hover]);
    testing::click_at(g.x + static_cast<int>(at.script.min.x) + 4,
                      g.y + static_cast<int>(at.script.min.y) + 6);
    x11_look::tool("xdotool", {"type", "--delay", "30", text});
    EXPECT_TRUE(x11_look::eventually([&] { return screen_pixel(px, py).near(dark[ui::Role::accent], 4); }))
        << "Add at is " << screen_pixel(px, py).text() << ", not " << testing::rgb_of(dark[ui::Role::accent]);
  }
};

TEST_F(NarrationProgramTest, AddAtLightsUpOnceAScriptIsTyped) {
  cw::testing::ScopedEnv section{"CW_START_SECTION", "narration"};
  const fs::path folder = recording_with_microphone();
  const AddAtPlaces at = add_at_places(folder);
  ASSERT_GT(at.add.width(), 0);
  start({folder.string()}, 1440, 900);
  type_script(window_geometry(), at, "Hello there");
  if (const char* shot = std::getenv("CW_VOICE_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-narration.png");
  proc->kill();
}

// The program reads the script with its own speech side: Fenrir on the
// Kokoro-shaped test graph in a models folder of the test's, and the take
// lands in the package's voiceovers folder and its project.
TEST_F(NarrationProgramTest, AddAtReadsATakeWithTheOnDeviceVoice) {
  cw::testing::ScopedEnv section{"CW_START_SECTION", "narration"};
  const fs::path models = temp / "models";
  const fs::path kokoro = models / "kokoro-v1.0";
  fs::create_directories(kokoro / "voices");
  fs::copy_file(speech::testing::kokoro_echo_graphs() / "model.onnx", kokoro / "model.onnx");
  ASSERT_TRUE(write_file_atomic(kokoro / "us_gold.json", R"({"hello": "həlˈO", "there": "ðˈɛɹ"})"));
  ASSERT_TRUE(write_file_atomic(kokoro / "us_silver.json", "{}"));
  for (const auto& v : speech::kokoro_voices())
    fs::copy_file(fs::path(CW_KOKORO_VOICES) / (std::string(v.id) + ".bin"),
                  kokoro / "voices" / (std::string(v.id) + ".bin"));
  cw::testing::ScopedEnv model_folder{"CW_WHISPER_MODELS", models.string()};
  const fs::path folder = recording_with_microphone();
  const AddAtPlaces at = add_at_places(folder);
  ASSERT_GT(at.add.width(), 0);
  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  type_script(g, at, "Hello there");
  testing::click_at(g.x + static_cast<int>(at.add.max.x) - 5, g.y + static_cast<int>(at.add.center().y));
  const auto takes = [&] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder / "voiceovers", ec))
      if (f.path().filename().string().starts_with("narration-")) out.push_back(f.path());
    return out;
  };
  ASSERT_TRUE(x11_look::eventually([&] { return takes().size() == 1; })) << "no take was read";
  // The editor saves the placed take into the project.
  EXPECT_TRUE(x11_look::eventually([&] {
    const auto text = read_file(folder / "project.json");
    return text && text->find(takes().front().filename().string()) != std::string::npos;
  })) << "the take is not in the project";
  if (const char* shot = std::getenv("CW_VOICE_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-narration-take.png");
  proc->kill();
}

// Without the voice model and without a network (every download meets a
// proxy that refuses it), each failure shows on the screen right under the
// button that started it: "Add at" once the wheel has brought it up, then
// "Preview" at the top of the section.
TEST_F(NarrationProgramTest, FailuresWithoutModelOrNetworkShowUnderTheirButtons) {
  cw::testing::ScopedEnv section{"CW_START_SECTION", "narration"};
  fs::create_directories(temp / "no-models");
  cw::testing::ScopedEnv model_folder{"CW_WHISPER_MODELS", (temp / "no-models").string()};
  net::testing::RefusingProxy proxy("HTTP/1.1 502 Bad Gateway");
  cw::testing::ScopedEnv no_network{"https_proxy", proxy.url()};
  const fs::path folder = recording_with_microphone();
  ui::Rect preview;
  {
    const auto f = headless(folder);
    const ui::Shape* label = f.text("Preview");
    ASSERT_TRUE(label && f.text("Download voice model"));
    preview = button_of(f, *label);
  }
  const AddAtPlaces at = add_at_places(folder);
  ASSERT_GT(at.add.width(), 0);
  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  auto red_in = [&](float x0, float y0, float x1, float y1) {
    return x11_look::eventually([&] {
      return colour_box({g.x + static_cast<int>(x0), g.y + static_cast<int>(y0), static_cast<int>(x1 - x0),
                         static_cast<int>(y1 - y0)},
                        dark[ui::Role::danger], 30)
          .has_value();
    });
  };

  type_script(g, at, "Hello there");
  testing::click_at(g.x + static_cast<int>(at.add.max.x) - 5, g.y + static_cast<int>(at.add.center().y));
  // The button was the last thing in view: the sidebar scrolls the failure under it into view.
  EXPECT_TRUE(red_in(at.add.min.x, at.add.min.y - 120, at.add.min.x + 300, 890)) << "no failure under Add at";
  if (const char* shot = std::getenv("CW_VOICE_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-narration-add-failed.png");

  // Back to the top: "Preview" is where it was laid out unscrolled.
  x11_look::tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(at.wheel_at.x)),
                             std::to_string(g.y + static_cast<int>(at.wheel_at.y))});
  for (int i = 0; i < kNotches + 2; ++i) x11_look::tool("xdotool", {"click", "4"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing::click_at(g.x + static_cast<int>(preview.center().x), g.y + static_cast<int>(preview.center().y));
  EXPECT_TRUE(red_in(preview.min.x, preview.max.y, preview.min.x + 300, preview.max.y + 40))
      << "no failure under Preview";
  x11_look::tool("xdotool", {"mousemove", "0", "0"});  // no hover text over the line
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (const char* shot = std::getenv("CW_VOICE_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-narration-preview-failed.png");
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
