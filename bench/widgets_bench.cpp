// The shared widgets against the toolkit's own, in the same headless context
// and frame:
//   panel:  20 toggle_row, 20 slider_row, 30 chips and 56 icons, against 20
//           Checkbox, 20 SliderFloat, 30 Button and 56 AddRect calls;
//   labels: 50 shaped_label cache hits against 50 plain labels;
//   fields: 20 text_field against 20 InputTextWithHint, each holding a line.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <vector>

#include "cw/ui/icons.hpp"
#include "cw/ui/shaped_label.hpp"
#include "cw/ui/widgets.hpp"
#include "null_textures.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace cw::ui;

using cw::bench::NullTextures;

// One instance serves every benchmark here, so widget state and cached textures carry over from
// one to the next. The checkboxes of the baseline write to the same `toggles` as toggle_row, while
// sliders need two arrays because slider_row takes a double and SliderFloat a float pointer. The
// pointer sits at (-100, -100), outside the screen, so hovering adds no work.
struct Fixture {
  Context ctx;
  NullTextures textures;
  FrameInput input;
  std::vector<std::string> chips;
  std::vector<std::string> plain;
  std::vector<std::string> shaped;
  bool toggles[20] = {};
  double sliders[20] = {};
  float baseline_sliders[20] = {};
  std::vector<std::string> fields;
  std::vector<std::string> baseline_fields;
  Fixture() {
    ctx.set_texture_manager(&textures);
    apply_palette(ctx);
    input.screen_size = {1600, 2400};
    input.pointer = Vec2{-100, -100};
    for (int i = 0; i < 30; ++i) chips.push_back("Voice " + std::to_string(i));
    for (int i = 0; i < 20; ++i) fields.push_back("The title of recording number " + std::to_string(i));
    baseline_fields = fields;
    for (int i = 0; i < 50; ++i) {
      plain.push_back("A message of the conversation " + std::to_string(i));
      shaped.push_back("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D message " + std::to_string(i));
    }
    // Stands in for a real text renderer: it returns a solid white bitmap, so no shaping is
    // measured. A request 200 wide gives 200 * 16 * 4 = 12,800 bytes; the std::size_t operand
    // keeps that product out of 32-bit arithmetic.
    set_title_text_renderer(ctx, [](const TitleTextRequest& r) {
      TextBitmap b;
      b.width = static_cast<std::uint32_t>(r.max_width);
      b.height = 16;
      b.rgba.assign(std::size_t{b.width} * b.height * 4, 255);
      return std::optional<TextBitmap>(std::move(b));
    });
  }
  // Time is simulated: each call moves it on by a sixtieth of a second, however long the frame
  // really took, and it keeps rising across benchmarks.
  void frame(const std::function<void(Ui&)>& draw) {
    input.time += 1.0 / 60;
    ctx.run_frame(input, draw);
  }
};

// Built on the first call, so its construction falls outside the timed loops, which all start
// after this call.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PanelWidgets(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.frame([&](Ui& ui) {
      for (int i = 0; i < 20; ++i) toggle_row(ui, "Show the cursor", "", f.toggles[i]);
      for (int i = 0; i < 20; ++i) slider_row(ui, "Speed", f.sliders[i], 0, 4, 1.0, "x");
      choice_chips(ui, 3, f.chips);
      Painter p = ui.painter();
      for (std::size_t i = 0; i < kIconCount; ++i) {
        // Icons fill rows of 28 at a 20-point pitch: icon 30 lands at x = 40, y = 2220. Starting
        // at 2200 keeps both rows of 56 icons within the 2400-point screen. The baseline uses a
        // fixed 56, so a change of kIconCount has to be made there too.
        const float x = 20.0f * static_cast<float>(i % 28);
        const float y = 2200.0f + 20.0f * static_cast<float>(i / 28);
        paint_icon(p, {{x, y}, {x + 16, y + 16}}, static_cast<Icon>(i), kWhite);
      }
    });
  }
}

void BM_PanelImGui(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.frame([&](Ui&) {
      for (int i = 0; i < 20; ++i) {
        // ImGui derives a widget's id from its label and the id stack, so twenty equal labels need
        // a pushed index to stay distinct.
        ImGui::PushID(i);
        ImGui::Checkbox("Show the cursor", &f.toggles[i]);
        ImGui::SliderFloat("Speed", &f.baseline_sliders[i], 0, 4, "%.2fx");
        ImGui::PopID();
      }
      for (int i = 0; i < 30; ++i) {
        ImGui::PushID(100 + i);
        ImGui::Button(f.chips[static_cast<std::size_t>(i)].c_str());
        ImGui::PopID();
        // Breaks the line after every sixth button (i = 5, 11 and so on), giving five rows of six.
        if (i % 6 != 5) ImGui::SameLine();
      }
      ImDrawList* l = ImGui::GetWindowDrawList();
      for (int i = 0; i < 56; ++i) {
        const float x = 20.0f * static_cast<float>(i % 28);
        const float y = 2200.0f + 20.0f * static_cast<float>(i / 28);
        l->AddRect({x, y}, {x + 16, y + 16}, IM_COL32_WHITE, 2, 0, 1.6f);
      }
    });
  }
}

void BM_ShapedLabelHits(benchmark::State& state) {
  Fixture& f = fixture();
  // This frame, outside the timed loop, fills the label cache, so the timed frames find all 50
  // strings already there.
  f.frame([&](Ui& ui) {
    for (const auto& t : f.shaped) shaped_label(ui, t, kWhite);
  });
  for (auto _ : state) {
    f.frame([&](Ui& ui) {
      for (const auto& t : f.shaped) shaped_label(ui, t, kWhite);
    });
  }
  state.counters["textures"] = static_cast<double>(shaped_label_textures(f.ctx));
}

void BM_PlainLabels(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.frame([&](Ui& ui) {
      for (const auto& t : f.plain) ui.label(t, 14, kWhite);
    });
  }
}

void BM_TextFields(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.frame([&](Ui& ui) {
      for (auto& t : f.fields) text_field(ui, t, "Title");
    });
  }
}

void BM_TextFieldsImGui(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.frame([&](Ui&) {
      for (std::size_t i = 0; i < f.baseline_fields.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The width applies to the next item only, so it is set again for each field; 1600 is the
        // full screen width.
        ImGui::SetNextItemWidth(1600);
        ImGui::InputTextWithHint("##t", "Title", &f.baseline_fields[i]);
        ImGui::PopID();
      }
    });
  }
}

BENCHMARK(BM_PanelWidgets);
BENCHMARK(BM_PanelImGui);
BENCHMARK(BM_ShapedLabelHits);
BENCHMARK(BM_PlainLabels);
BENCHMARK(BM_TextFields);
BENCHMARK(BM_TextFieldsImGui);

}  // namespace

int main(int argc, char** argv) {
  // These strings repeat the names of the registered functions, so renaming a benchmark means
  // changing its entry here as well.
  cw::bench::RatioReporter reporter({
      {"panel: shared widgets / ImGui widgets (at most 2)", "BM_PanelWidgets", "BM_PanelImGui"},
      {"labels: shaped_label cache hits / plain labels (at most 1.5)", "BM_ShapedLabelHits",
       "BM_PlainLabels"},
      {"fields: text_field / ImGui InputText (at most 3)", "BM_TextFields", "BM_TextFieldsImGui"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
