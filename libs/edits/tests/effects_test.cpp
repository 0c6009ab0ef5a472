// Zooms and masks on a plain project.
#include "cw/edits/effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "plain_project.hpp"

namespace cw::edits {
namespace {

using testing::mask_at;
using testing::plain_project;
using testing::zoom_with_id;

// The plain project holds three zooms, "z" and two named "twin", and one mask, "m". Removing an id
// that isn't there still takes a step, whereas an empty list of automatic zooms is turned down
// with a reason and leaves the stored zooms in place.
TEST(Effects, EachCommandTakesOneStepOrNoneAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<Result(Document&)> run;
    std::function<bool(const project::Scene&)> holds;
    bool stepped;
    const char* status;
  } cases[] = {
      {"both zooms sharing an id go", [](Document& d) { return remove_zoom(d, "twin"); },
       [](const project::Scene& s) { return s.zooms.size() == 1 && s.zooms[0].id == "z"; }, true, ""},
      {"an id matching nothing removes nothing, one step all the same",
       [](Document& d) { return remove_zoom(d, "none"); },
       [](const project::Scene& s) { return s.zooms.size() == 3; }, true, ""},
      {"a mask goes", [](Document& d) { return remove_mask(d, "m"); },
       [](const project::Scene& s) { return s.masks.empty(); }, true, ""},
      {"automatic zooms replace the stored ones",
       [](Document& d) { return set_automatic_zooms(d, {zoom_with_id("auto", 0, 500)}); },
       [](const project::Scene& s) { return s.zooms.size() == 1 && s.zooms[0].id == "auto"; }, true,
       "Generated automatic zooms"},
      {"no automatic zooms keep the stored ones", [](Document& d) { return set_automatic_zooms(d, {}); },
       [](const project::Scene& s) { return s.zooms.size() == 3; }, false, "No clicks to zoom on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(plain_project());
    const project::Project before = doc.project();
    // Starting with one redo entry makes both outcomes visible: a step has to clear it, and a
    // command that takes no step has to keep it.
    doc.history.redo = {before};
    const Result r = c.run(doc);
    EXPECT_TRUE(c.holds(doc.project().scenes.front()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stepped, c.stepped);
    EXPECT_EQ(r.changed(), c.stepped);
    if (c.stepped) {
      ASSERT_EQ(doc.history.undo.size(), 1u);
      EXPECT_EQ(doc.history.undo.back(), before);
      EXPECT_TRUE(doc.history.redo.empty());
    } else {
      EXPECT_TRUE(doc.history.undo.empty());
      EXPECT_EQ(doc.history.redo.size(), 1u);
    }
  }
}

// A new mask is 3000 ms long unless the next mask starts sooner, and at least 500 ms must be free.
// From 10000, a next start of 10500 leaves exactly 500 and is accepted, while 10499 leaves 499 and
// is refused. The end of the recording counts the same way: 60000 - 59501 = 499. The time 10600
// lies inside the next mask, 10499..11499, and gets a status of its own.
TEST(Effects, ABlurMaskGoesWhereThereIsRoom) {
  constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double at_ms;
    double length_ms;
    // Empty means that the scene holds no other mask.
    std::optional<double> next_start_ms;
    std::optional<std::pair<double, double>> added;
    const char* status;
  } cases[] = {
      {"3 s in a long recording", 10000, 60000, std::nullopt, std::pair{10000.0, 13000.0},
       "Added blur mask: drag it on the preview"},
      {"an unknown length does not limit it", 10000, unknown, std::nullopt, std::pair{10000.0, 13000.0},
       "Added blur mask: drag it on the preview"},
      {"500 ms before the next ends at it", 10000, 60000, 10500, std::pair{10000.0, 10500.0},
       "Added blur mask: drag it on the preview"},
      {"499 ms before the next", 10000, 60000, 10499, std::nullopt, "Not enough room for a mask here"},
      {"on the next", 10600, 60000, 10499, std::nullopt, "There is already a mask here"},
      {"499 ms before the end", 59501, 60000, std::nullopt, std::nullopt, "Not enough room for a mask here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p = plain_project();
    // The plain project brings a mask of its own, which is cleared so that the case's numbers
    // alone decide the room.
    p.scenes.front().masks.clear();
    if (c.next_start_ms)
      p.scenes.front().masks = {mask_at("next", *c.next_start_ms, *c.next_start_ms + 1000)};
    Document doc(std::move(p));
    const project::Project before = doc.project();
    const Result r = add_blur_mask(doc, MaskPlace{c.at_ms, c.length_ms, 1920, 1080});
    EXPECT_EQ(r.status, c.status);
    // A refusal leaves the project and the history untouched and names no added id. The rest of
    // the loop reads the new mask, so it is skipped here.
    if (!c.added) {
      EXPECT_FALSE(r.changed());
      EXPECT_FALSE(r.added);
      EXPECT_EQ(doc.project(), before);
      EXPECT_TRUE(doc.history.undo.empty());
      continue;
    }
    // The new mask is stored last, after any mask already there.
    const project::Mask& m = doc.project().scenes.front().masks.back();
    EXPECT_EQ(r.added, m.id);
    EXPECT_EQ(m.source_start_ms, c.added->first);
    EXPECT_EQ(m.source_end_ms, c.added->second);
    EXPECT_EQ(m.type, "sensitive-data");
    // The rectangle is in pixels of the 1920 x 1080 frame and centred: 576 is 30% of the width and
    // 216 is 20% of the height, which leaves (1920 - 576) / 2 = 672 and (1080 - 216) / 2 = 432.
    EXPECT_EQ(m.bounds, (std::vector<project::Rect>{{672, 432, 576, 216}}));
    EXPECT_EQ(m.blur, 32);
    EXPECT_EQ(m.highlight_mask_opacity, 0.5);
    EXPECT_FALSE(m.is_disabled);
    ASSERT_EQ(doc.history.undo.size(), 1u);
    EXPECT_EQ(doc.history.undo.back(), before);
  }
}

// The finders return pointers into the project passed in, so addresses are compared and not
// values. Such a pointer is good while the scene's list stays as it is. A project without scenes
// gives null.
TEST(Effects, FindReadsTheFirstSceneOnly) {
  project::Project p = plain_project();
  EXPECT_EQ(find_zoom(p, "twin"), &p.scenes.front().zooms[1]) << "the first with the id";
  EXPECT_EQ(find_mask(p, "m"), &p.scenes.front().masks[0]);
  EXPECT_EQ(find_zoom(p, "none"), nullptr);
  p.scenes.clear();
  EXPECT_EQ(find_mask(p, "m"), nullptr);
}

}  // namespace
}  // namespace cw::edits
