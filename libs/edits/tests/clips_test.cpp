// Recording clips and the transitions at their cuts on a plain project.
#include "cw/edits/clips.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "plain_project.hpp"

namespace cw::edits {
namespace {

using testing::plain_project;

// The plain project's second slice starts with a blur of 1200 ms. Setting a crossfade must give
// 500 ms, which shows that the old duration isn't carried over. The two cases with an index past
// the end leave the slices alone but still take a step and ask for a refresh.
TEST(Clips, EachCommandTakesOneStep) {
  struct Case {
    const char* what;
    std::function<Result(Document&)> run;
    std::function<bool(const project::Scene&)> holds;
  } cases[] = {
      {"a transition is replaced whole", [](Document& d) { return set_cut_transition(d, "crossfade", 1); },
       [](const project::Scene& s) {
         return s.slices[1].cw_transition == project::Transition{"crossfade", 500};
       }},
      {"a transition past the end changes nothing",
       [](Document& d) { return set_cut_transition(d, "fade", 7); },
       [](const project::Scene& s) {
         return s.slices[1].cw_transition == project::Transition{"blur", 1200};
       }},
      {"a clip goes", [](Document& d) { return delete_clip(d, 0); },
       [](const project::Scene& s) { return s.slices.size() == 1 && s.slices[0].id == "s1"; }},
      {"an index past the end removes nothing", [](Document& d) { return delete_clip(d, 9); },
       [](const project::Scene& s) { return s.slices.size() == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(plain_project());
    const project::Project before = doc.project();
    // The redo list is filled by hand so that the check for an empty one at the end proves that
    // the command cleared it.
    doc.history.redo = {before};
    const Result r = c.run(doc);
    EXPECT_TRUE(c.holds(doc.project().scenes.front()));
    EXPECT_TRUE(r.stepped);
    EXPECT_EQ(r.refresh, Refresh::edit);
    // Fatal, because the next line reads back(), which needs at least one step.
    ASSERT_EQ(doc.history.undo.size(), 1u);
    EXPECT_EQ(doc.history.undo.back(), before);
    EXPECT_TRUE(doc.history.redo.empty());
  }
}

}  // namespace
}  // namespace cw::edits
