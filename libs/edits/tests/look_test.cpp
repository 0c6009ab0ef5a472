// The crop, the background image and a style preset on a plain project.
#include "cw/edits/look.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "plain_project.hpp"

namespace cw::edits {
namespace {

namespace fs = std::filesystem;
using testing::plain_project;

// Each row runs one command on a fresh document, then checks the status, the step and the stored
// configuration, so a row never depends on the one before it. A new row needs only a command and a
// `holds` check.
TEST(Look, CropAndBackgroundTakeOneStepOrNone) {
  struct Case {
    const char* what;
    std::function<Result(Document&)> run;
    const char* status;
    bool stepped;
    // Runs for the row without a step too, so a command that reports nothing but still alters the
    // crop is caught.
    std::function<bool(const project::Config&)> holds;
  } cases[] = {
      {"a crop",
       [](Document& d) {
         return set_crop(d, {0.1, 0.1, 0.5, 0.5});
       },
       "Cropped", true,
       [](const project::Config& c) {
         return c.crop.rect01 == project::Rect{0.1, 0.1, 0.5, 0.5};
       }},
      {"a crop clamped into the frame",
       [](Document& d) {
         // The width survives and the position gives way: 0.8 + 0.5 would end at 1.3, so x moves
         // back to 0.5. The height of 2 can't fit at any position and is cut to 1.
         return set_crop(d, {0.8, 0, 0.5, 2});
       },
       "Cropped", true,
       [](const project::Config& c) {
         return c.crop.rect01 == project::Rect{0.5, 0, 0.5, 1};
       }},
      {"the whole frame",
       [](Document& d) {
         return set_crop(d, {0, 0, 1, 1});
       },
       "Crop removed", true,
       [](const project::Config& c) {
         return c.crop.rect01 == project::Rect{0, 0, 1, 1};
       }},
      {"the stored crop: nothing",
       [](Document& d) {
         return set_crop(d, {0.2, 0.2, 0.4, 0.4});
       },
       "", false,
       [](const project::Config& c) {
         return c.crop.rect01 == project::Rect{0.2, 0.2, 0.4, 0.4};
       }},
      {"a background image", [](Document& d) { return set_background_image(d, "sky.png"); }, "", true,
       [](const project::Config& c) { return c.styles.background.image == json::Value("sky.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p = plain_project();
    // Must equal the crop of the "stored crop" row and differ from the other crop rows: it is what
    // makes that one command a no-op and lets the others count as changes.
    p.config.crop.rect01 = {0.2, 0.2, 0.4, 0.4};
    Document doc(std::move(p));
    const project::Project before = doc.project();
    const Result r = c.run(doc);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stepped, c.stepped);
    EXPECT_EQ(doc.history.undo.size(), c.stepped ? 1u : 0u);
    EXPECT_TRUE(c.holds(doc.project().config));
  }
}

// Three stages share one document and one preset: applied, refused, then applied as already
// copied. The undo counts add up across them, so the order matters.
TEST(Look, APresetKeepsTheCropAndARefusedOneChangesNothing) {
  const fs::path dir = fs::temp_directory_path() /
                       ("cw-edits-look-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // A run that stopped early leaves its folder behind, and a plain file at `project.cw` would make
  // the next line fail. Removing a path that doesn't exist is no error.
  fs::remove_all(dir);
  fs::create_directories(dir / "project.cw");
  project::StylePreset preset;
  preset.path = dir / "Warm.cwpreset";
  preset.config.styles.background.image = json::Value("warm.png");
  // Differs from the project's own crop, so the check that the crop is kept would fail if the
  // preset's were applied.
  preset.config.crop.rect01 = {0, 0, 0.5, 0.5};

  project::Project p = plain_project();
  p.config.crop.rect01 = {0.1, 0.1, 0.8, 0.8};
  Document doc(std::move(p));
  // Nothing exists at the preset's path yet, so this also shows that a preset without an assets
  // folder applies.
  const Result r = apply_preset(doc, preset, dir / "project.cw");
  EXPECT_EQ(r.status, "Applied preset " + project::preset_display_name(preset));
  EXPECT_TRUE(r.stepped);
  EXPECT_EQ(doc.project().config.styles.background.image, json::Value("warm.png"));
  EXPECT_EQ(doc.project().config.crop.rect01, (project::Rect{0.1, 0.1, 0.8, 0.8}));

  // Assets that cannot be copied: the project as it was and no step (a
  // file stands where the package's assets folder goes).
  fs::create_directories(preset.path / "assets");
  // The folder has to go first: a stream can't open a file where a directory of that name stands.
  fs::remove_all(dir / "project.cw");
  { std::ofstream(dir / "project.cw") << "not a folder"; }
  // A new image, since "warm.png" is already in the project and a half-applied preset would
  // otherwise compare as equal.
  preset.config.styles.background.image = json::Value("cold.png");
  const project::Project before = doc.project();
  const Result refused = apply_preset(doc, preset, dir / "project.cw");
  EXPECT_FALSE(refused.stepped);
  EXPECT_FALSE(refused.status.empty());
  EXPECT_EQ(doc.project(), before);
  // The one step is the first preset's; the refused one added none.
  EXPECT_EQ(doc.history.undo.size(), 1u);

  // Once its assets are copied, the preset is its configuration alone: one
  // step, the crop kept, and no file looked at (the folder is still not one).
  const Result copied = apply_copied_preset(doc, preset);
  // The same preset and the same blocked folder as in the refusal, so the only difference is the
  // command that was called.
  EXPECT_TRUE(copied.stepped);
  EXPECT_EQ(copied.status, "Applied preset " + project::preset_display_name(preset));
  EXPECT_EQ(doc.project().config.styles.background.image, json::Value("cold.png"));
  EXPECT_EQ(doc.project().config.crop.rect01, (project::Rect{0.1, 0.1, 0.8, 0.8}));
  EXPECT_EQ(doc.history.undo.size(), 2u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cw::edits
