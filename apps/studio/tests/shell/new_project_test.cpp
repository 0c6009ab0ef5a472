// The New project screen on the headless harness.
#include "shell/new_project.hpp"

#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio {
namespace {

using ui::Role;
using ui::Vec2;
namespace in = new_project_intent;

// 32 hex digits, the id of the links below that are taken.
const std::string id = "0123456789abcdef0123456789abcdef";

TEST(NewProject, DropZoneFollowsTheWindow) {
  // A small window leaves 120 in each direction: 700 - 120 = 580 and 500 - 120 = 380. In the
  // larger one 1280 x 780 would be left, so the cap of 640 x 440 holds.
  EXPECT_EQ(new_project_drop_zone(ui::Rect{{0, 0}, {700, 500}}).size(), (Vec2{580, 380}));
  EXPECT_EQ(new_project_drop_zone(ui::Rect{{0, 0}, {1400, 900}}).size(), (Vec2{640, 440}));
  ui::testing::Harness h{{1400, 900}};
  auto f = h.frame([](ui::Ui& root) { new_project_screen(root); });
  // The zone's top edge is dashed in `border` from x 380.
  bool dash = false;
  // The zone is centred: (1400 - 640) / 2 = 380 and (900 - 440) / 2 = 230. The first dash runs 8
  // to the right from that corner.
  for (const auto* s : f.of_kind(ui::ShapeKind::Line))
    dash |= s->color == ui::active_palette()[Role::border] && s->stroke_width == 1.5f &&
            s->points.at(0) == Vec2{380, 230} && s->points.at(1) == Vec2{388, 230};
  EXPECT_TRUE(dash);
  ASSERT_NE(f.text("Drop a screencast or video here"), nullptr);
  EXPECT_EQ(f.text("Drop a screencast or video here")->font_size, 18);
}

// The screen with what a test needs between frames: the harness, whose context memory holds the
// link, the latest intent and the latest frame's record. `frame` overwrites the intent, even with
// none.
struct Screen {
  ui::testing::Harness h{{1440, 900}};
  std::optional<NewProjectIntent> intent;
  ui::testing::FrameRecord last;
  void set_link(std::string link) { h.ctx().memory_put(new_project_link_key, std::move(link)); }
  // Needs a link in the memory already, put there by `set_link` or by the drawn field; the result
  // is dereferenced unchecked.
  std::string link() { return *h.ctx().memory_get<std::string>(new_project_link_key); }
  ui::testing::FrameRecord frame() {
    last = h.frame([&](ui::Ui& root) { intent = new_project_screen(root); });
    return last;
  }
  // Draws a frame first, because the place to click is read from `last`. During the click an
  // intent is only ever set, not cleared, so a frame that returns none cannot wipe the one the
  // click gave.
  void click(const std::string& text) {
    frame();
    const auto* shape = last.text(text);
    ASSERT_NE(shape, nullptr) << text;
    last = h.click(shape->points.at(0) + Vec2{2, 2}, [&](ui::Ui& root) {
      auto got = new_project_screen(root);
      if (got) intent = got;
    });
  }
};

TEST(NewProject, LinksAndTheirNotes) {
  const std::string fine = "Public Loom videos only. Their camera bubble stays in the picture.";
  const std::string wrong = "That is not a Loom video link. Copy it from Share in Loom.";
  struct Case {
    std::string link;
    std::optional<std::string> imports;  // the trimmed link the Import button hands on
  };
  // Only the spaces around a link are trimmed; a query or fragment is handed on with it. A good id
  // on another host is still refused.
  const Case cases[] = {
      {"", std::nullopt},
      {"  https://www.loom.com/share/" + id + "  ", "https://www.loom.com/share/" + id},
      {"https://www.loom.com/share/demo-0123456789abcde", std::nullopt},  // 15 hex digits
      {"https://www.example.com/share/" + id, std::nullopt},
      {"https://www.loom.com/share/" + id + "?sid=1", "https://www.loom.com/share/" + id + "?sid=1"},
      {"https://www.loom.com/share/" + id + "#t=3", "https://www.loom.com/share/" + id + "#t=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    Screen s;
    s.set_link(c.link);
    s.frame();
    // An empty field imports nothing, yet it is no mistake: it keeps the faint note instead of the
    // red one.
    const bool ok = c.link.empty() || c.imports.has_value();
    const auto* note = s.last.text(ok ? fine : wrong);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->color, ui::active_palette()[ok ? Role::text_faint : Role::danger]);
    s.intent.reset();
    s.click("Import");
    if (c.imports) {
      ASSERT_TRUE(s.intent);
      ASSERT_TRUE(std::holds_alternative<in::ImportLink>(*s.intent));
      EXPECT_EQ(std::get<in::ImportLink>(*s.intent).link, *c.imports);
    } else {
      EXPECT_FALSE(s.intent);
    }
  }
}

TEST(NewProject, EnterImportsOnlyAValidLink) {
  for (bool valid : {true, false}) {
    Screen s;
    s.frame();
    const auto* hint = s.last.text("https://www.loom.com/share/\u2026");
    ASSERT_NE(hint, nullptr);
    // The hint is shown in the empty field, so clicking it puts the focus there for the typing
    // that follows.
    s.h.click(hint->points.at(0) + Vec2{2, 2}, [&](ui::Ui& root) { new_project_screen(root); });
    const std::string link = "https://www.loom.com/share/" + (valid ? id : std::string("nope"));
    // Widening char by char is right only because the link is plain ASCII.
    s.h.type(std::u32string(link.begin(), link.end()));
    // `type` draws nothing itself; this frame lets the field take the text before `link` reads it.
    s.frame();
    EXPECT_EQ(s.link(), link);
    s.intent.reset();
    s.h.tap(ui::Key::Enter, [&](ui::Ui& root) {
      auto got = new_project_screen(root);
      if (got) s.intent = got;
    });
    EXPECT_EQ(s.intent.has_value(), valid);
  }
}

TEST(NewProject, ButtonsGiveTheirIntents) {
  Screen s;
  s.click("Choose a video\u2026");
  ASSERT_TRUE(s.intent);
  EXPECT_TRUE(std::holds_alternative<in::ChooseVideo>(*s.intent));
  s.intent.reset();
  s.click("Back to projects");
  ASSERT_TRUE(s.intent);
  EXPECT_TRUE(std::holds_alternative<in::BackToProjects>(*s.intent));
}

}  // namespace
}  // namespace cw::studio
