// The output format's rows and its command on a plain project.
#include "cw/edits/output_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "cw/engine/cards.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "plain_project.hpp"

namespace cw::edits {
namespace {

TEST(OutputFormat, RowsAreCheckedByTheStoredRatio) {
  const auto sixteen_nine = project::OutputAspect::from_text("16:9");
  ASSERT_TRUE(sixteen_nine);
  struct Case {
    project::OutputAspect stored;
    std::string_view checked;
  } cases[] = {
      {*sixteen_nine, "Wide 16:9"},
      {project::OutputAspect::automatic(), "Auto"},
      {project::OutputAspect::ratio(1.78), ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const OutputFormat& f : OUTPUT_FORMATS)
      if (format_checked(f, c.stored)) shown += f.label;
    EXPECT_EQ(shown, c.checked);
  }
}

TEST(OutputFormat, AChangeRescalesTemplatesAndDropsThePlatformFormat) {
  // A template's title over the picture, which keeps its place on screen.
  const auto templated = [] {
    project::Project p = testing::plain_project();
    p.config.output.aspect_ratio = project::OutputAspect::automatic();
    p.config.output.extras.insert("cwTemplate", json::Value(true));
    p.config.output.extras.insert("cwFormat", json::Value("reels"));
    p.config.output.extras.insert("A", json::Value(1.0));
    p.config.output.extras.insert("B", json::Value(2.0));
    auto tracks = p.scenes.front().tracks();
    project::Clip title = project::new_title_clip(0, 1000, "Hi");
    title.rect01 = project::Rect{0.1, 0.2, 0.3, 0.1};
    project::add_clip_to_tracks(tracks, title);
    EXPECT_TRUE(p.scenes.front().set_tracks(tracks));
    return p;
  };
  const auto keys = [](const project::Project& p) {
    std::string out;
    for (const auto& [k, v] : p.config.output.extras) out += k + " ";
    return out;
  };
  const auto rescaled = [](project::Project p, double from, double to) {
    EXPECT_TRUE(engine::rescale_layers_for_aspect(p.scenes.front(), TEMPLATE_DESIGN_ASPECT, from, to));
    return p.scenes.front().tracks();
  };
  struct Case {
    std::size_t row;
    std::string keys_after;
  } cases[] = {
      {1, "cwTemplate B A "},           // Wide: cwFormat goes, the last key takes its place
      {2, "cwTemplate B A "},           // Square
      {0, "cwTemplate cwFormat A B "},  // Auto keeps it
      {4, "cwTemplate cwFormat A B "},  // 9:16 keeps it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OUTPUT_FORMATS[c.row].label);
    Document doc(templated());
    const project::Project before = doc.project();
    EXPECT_TRUE(set_output_format(doc, c.row).stepped);
    EXPECT_EQ(keys(doc.project()), c.keys_after);
    const double to = OUTPUT_FORMATS[c.row].ratio.value_or(TEMPLATE_DESIGN_ASPECT);
    EXPECT_EQ(doc.project().scenes.front().tracks(), rescaled(before, TEMPLATE_DESIGN_ASPECT, to));
    // One undo brings the format, the layers and the keys back together.
    ASSERT_EQ(doc.history.undo.size(), 1u);
    doc.undo();
    EXPECT_EQ(doc.project(), before);
  }
  // And back from Wide to Auto the rescale runs the other way.
  Document doc(templated());
  set_output_format(doc, 1);
  const project::Project wide = doc.project();
  set_output_format(doc, 0);
  EXPECT_EQ(doc.project().scenes.front().tracks(), rescaled(wide, 16.0 / 9.0, TEMPLATE_DESIGN_ASPECT));
  EXPECT_TRUE(
      std::holds_alternative<project::OutputAspect::Auto>(doc.project().config.output.aspect_ratio.value));
  // A row past the list changes nothing.
  EXPECT_FALSE(set_output_format(doc, OUTPUT_FORMATS.size()).changed());
  EXPECT_EQ(doc.history.undo.size(), 2u);
}

}  // namespace
}  // namespace cw::edits
