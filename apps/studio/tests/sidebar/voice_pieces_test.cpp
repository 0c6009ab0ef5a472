// The voice pieces in the headless harness, on a model project, with an
// in-test voice catalogue.
#include "sidebar/voice/voice_pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "cw/edits/voice_overs.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio::voice {
namespace {

using ui::Role;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

// Stands in for the voice catalogue with no network or files behind it. Only delete_own_voice does
// anything a test can observe; the other overrides hand back fixed values or do nothing, so a
// piece that reached them would change no state here.
struct Catalog : services::VoiceCatalog {
  // The id last passed to delete_own_voice. Empty means no deletion was asked for, which the
  // confirmation tests check before the click and after "Cancel".
  std::optional<std::string> deleted;
  // What delete_own_voice answers. A test sets it before drawing to play a failing deletion; left
  // empty, the deletion reports no failure.
  std::optional<std::string> failure;
  std::vector<services::CloudVoice> cloud_voices() const override {
    // The two entries differ in id, name and the closing flag only.
    return {{"el_anna", "Anna", "", std::nullopt, true}, {"el_ben", "Ben", "", std::nullopt, false}};
  }
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<services::CloudVoice> my_cloud_voice() const override { return std::nullopt; }
  std::expected<services::SpokenNarration, std::string> speak_narration(
      const std::filesystem::path&, const std::string&, const std::string&, double,
      const std::optional<std::string>&) override {
    return std::unexpected("unused");
  }
  void enhance_voice_over(Sender<services::EnhanceMsg>, std::filesystem::path, std::string, std::string,
                          std::optional<std::string>, const Progress&) override {}
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string& id) override {
    // The id is noted before the failure is returned, so a test can check both that the deletion
    // was attempted and that its error was passed on.
    deleted = id;
    return failure;
  }
};

// A point inside the painted text `s`.
Vec2 on_text(const FrameRecord& f, std::string_view s) {
  // A missing text fails the test but doesn't stop it: the helper returns a point at -100, -100,
  // left of and above the layout, so a click that follows lands on nothing instead of reading
  // through a null shape.
  const ui::Shape* t = f.text(s);
  EXPECT_TRUE(t) << s;
  // The first point is the text's top left corner; 3 right and 5 down moves off the edge and onto
  // the glyphs.
  return t ? Vec2{t->points[0].x + 3, t->points[0].y + 5} : Vec2{-100, -100};
}

// Hovers the text and returns the tooltip the frame after shows.
std::string tooltip_over(Harness& h, std::string_view s, const std::function<void(ui::Ui&)>& draw) {
  // The order matters. The first frame only finds where the text is, the second sees the pointer
  // there, the clock then moves on a second for the hover delay, and the third frame carries the
  // tooltip. Leaving at the end keeps the hover out of the caller's next frames. No tooltip gives
  // an empty string, so a comparison fails readably.
  const auto first = h.frame(draw);
  h.move_to(on_text(first, s));
  h.frame(draw);
  h.advance(1.0);
  const auto shown = h.frame(draw);
  h.leave();
  return shown.output.tooltips.empty() ? std::string() : shown.output.tooltips.back();
}

TEST(VoicePieces, ClockTexts) {
  // Milliseconds become minutes, two-digit seconds and hundredths: 65250 is one minute and 5.25
  // seconds, so "1:05.25". 7254 loses its last 4 ms, and a negative time shows as zero instead of
  // with a minus sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {65250, "1:05.25"}, {7254, "0:07.25"}, {65500, "1:05.50"}, {-5, "0:00.00"}, {75500, "1:15.50"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(clock_text(ms), text) << ms;
}

// The take runs from 1000 to 2000. Splitting counts the start as inside and the end as outside,
// while moving and deleting also work with the playhead at 5000, well past the take.
TEST(VoicePieces, TakeActionsSplitOnlyInsideTheTake) {
  struct Case {
    const char* name;
    double playhead;
    const char* press;
    TakeAction got;
  };
  const std::vector<Case> cases = {
      {"at the end: no split", 2000, "Split at playhead", TakeAction::None},
      {"at the start: split", 1000, "Split at playhead", TakeAction::Split},
      {"move", 5000, "Move to playhead", TakeAction::MoveToPlayhead},
      {"delete", 5000, "Delete", TakeAction::Delete},
  };
  for (const auto& c : cases) {
    // A fresh harness for each case, so no pointer position or press is carried over from the one
    // before.
    Harness h;
    TakeAction got = TakeAction::None;
    auto draw = [&](ui::Ui& ui) {
      const auto a = voice_over_take_actions(ui, 1000, 2000, c.playhead);
      // Only a real action is stored. A frame drawn after the click returns None again and would
      // otherwise wipe the result before it is checked.
      if (a != TakeAction::None) got = a;
    };
    h.click(on_text(h.frame(draw), c.press), draw);
    EXPECT_EQ(got, c.got) << c.name;
  }
}

TEST(VoicePieces, TakeActionsWrapInsideANarrowPanel) {
  // A panel narrower than the three buttons side by side.
  constexpr float kPanel = 240;
  Harness h;
  const FrameRecord f = h.frame([](ui::Ui& ui) {
    // The child gives the buttons a fixed 240-point width to wrap in, with height to spare for
    // further rows.
    ui.child(ui::Rect{{0, 0}, {kPanel, 300}}, ui::Layout::top_down(),
             [](ui::Ui& panel) { voice_over_take_actions(panel, 1000, 2000, 1500); });
  });
  float lowest = 0;
  for (const char* label : {"Split at playhead", "Move to playhead", "Delete"}) {
    const ui::Shape* t = f.text(label);
    // Stops the test here, because the next lines read through the pointer.
    ASSERT_NE(t, nullptr) << label;
    // The second point is the text's lower right corner, so its x is the label's right edge.
    EXPECT_LE(t->points[1].x, kPanel) << label << " runs past the panel";
    lowest = std::max(lowest, t->points[0].y);
  }
  // The largest top edge among the three labels must lie below that of "Split at playhead"; if all
  // shared one row, the two would be equal.
  EXPECT_GT(lowest, f.text("Split at playhead")->points[0].y) << "the row wrapped";
}

TEST(VoicePieces, ReadAgainNeedsAChangedScriptAndNoJob) {
  struct Case {
    const char* name;
    std::string edited;
    bool job;
    bool enabled;
  };
  // Surrounding white space doesn't count as a change: "  Hello there \n" equals the stored "Hello
  // there" once trimmed. An emptied script is a change but leaves nothing to read, and a running
  // job blocks even a real change.
  const std::vector<Case> cases = {{"only spaces added", "  Hello there \n", false, false},
                                   {"emptied", "", false, false},
                                   {"changed", "Hello again", false, true},
                                   {"changed while a job runs", "Hello again", true, false}};
  for (const auto& c : cases)
    EXPECT_EQ(read_again_enabled(c.edited, "Hello there", c.job), c.enabled) << c.name;

  Harness h;
  std::optional<ReadAgain> slot;
  const std::string edited = " Hello again ";
  // The slot is how the button reports a press: it stays empty until the click fills it with the
  // script and the voice to read it in.
  auto draw = [&](ui::Ui& ui) { read_again_button(ui, edited, slot, "am_fenrir", true); };
  EXPECT_EQ(tooltip_over(h, "Read again", draw), "Replace this take with the new script, in the same place");
  h.click(on_text(h.frame(draw), "Read again"), draw);
  ASSERT_TRUE(slot);
  // Trimming serves the comparison only; the request keeps the outer spaces.
  EXPECT_EQ(slot->text, " Hello again ");  // as typed
  EXPECT_EQ(slot->voice, "am_fenrir");
  // The same button drawn disabled. It still answers a hover, and its tooltip then says what has
  // to be done first.
  auto off = [&](ui::Ui& ui) { read_again_button(ui, edited, slot, "am_fenrir", false); };
  EXPECT_EQ(tooltip_over(h, "Read again", off), "Change the script to read it again");
}

TEST(VoicePieces, EnhanceButtonTellsWhyItWaits) {
  struct Case {
    const char* name;
    bool already, enabled;
    std::string tip;
  };
  // In the second case the button is passed as enabled, yet the tooltip says the take already
  // sounds like this, so that reason comes before the ready text. The ready text includes the
  // take's length, 65250 ms as 1:05.25.
  const std::vector<Case> cases = {
      {"ready", false, true, "ElevenLabs works on the whole take (1:05.25), online"},
      {"already", true, false, "This take already sounds like this"},
      {"another job", false, false, "ElevenLabs is working on a voice-over"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto draw = [&](ui::Ui& ui) {
      studio_voice_controls(ui, "Clean up voice-over", 65250, c.already, c.enabled);
    };
    EXPECT_EQ(tooltip_over(h, "Clean up voice-over", draw), c.tip) << c.name;
  }
  Harness h;
  // The row names the file it would go back to in its tooltip, so the name passed in has to reach
  // it unchanged.
  auto row = [&](ui::Ui& ui) {
    use_original_row(ui, "Cleaned up", ui::active_palette()[Role::text], "voiceover-1.wav");
  };
  EXPECT_EQ(tooltip_over(h, "Use original", row), "Play voiceover-1.wav as recorded");
}

TEST(VoicePieces, NarrationRequests) {
  // Blank lines and spaces around the script are cut off before it becomes a request.
  const auto add =
      add_narration_request("  \n Hello there.\n\n ", "am_fenrir", 1.1, std::nullopt, std::nullopt);
  EXPECT_EQ(add.text, "Hello there.");
  EXPECT_EQ(add.at_source_ms, 0);  // no source time at the playhead
  // Nothing to replace marks a new take; the requests made by read_all_requests below name the
  // piece they replace instead.
  EXPECT_FALSE(add.replace);

  project::Project p;
  p.scenes.emplace_back();
  project::VoiceOver piece;
  piece.id = "a";
  piece.source =
      json::Value(json::Object{{"type", json::Value("kokoro")}, {"text", json::Value("Whole script")}});
  // The copy keeps the source and so the whole script. Only the id and the start in the source
  // differ, as for two pieces of one split take.
  auto second = piece;
  second.id = "a2";
  second.source_start_ms = 900;
  p.scenes[0].voice_overs = {piece, second};
  const auto all = read_all_requests(p, "el_anna", 1.0, std::string("de"));
  ASSERT_EQ(all.size(), 2u);  // a split take is read once per piece
  // Each request keeps its own piece's id and start (a2 at 900), so the new reading goes back to
  // where that piece was, although both carry the same full text.
  EXPECT_EQ(all[1].replace, "a2");
  EXPECT_EQ(all[1].text, "Whole script");
  EXPECT_EQ(all[1].at_source_ms, 900);
  EXPECT_EQ(all[1].language, "de");

  // A missing or NaN speed falls back to 1.0, and the rest is held between 0.7 and 1.3: 2.0
  // becomes 1.3, 0.5 becomes 0.7, and 1.1 passes through.
  const std::vector<std::pair<std::optional<double>, double>> speeds = {
      {std::nullopt, 1.0}, {NAN, 1.0}, {2.0, 1.3}, {0.5, 0.7}, {1.1, 1.1}};
  for (auto [stored, speed] : speeds) {
    p.config.audio.cw_narration_speed = stored;
    EXPECT_EQ(narration_speed(p), speed);
  }

  Harness h;
  // The label carries the time it is given, in the clock_text form: 75500 ms reads 1:15.50.
  auto draw = [&](ui::Ui& ui) { add_narration_button(ui, true, 75500); };
  EXPECT_TRUE(h.frame(draw).text("Add at 1:15.50"));
}

TEST(VoicePieces, MicrophonePickerOutlineAndLabel) {
  const auto p = ui::active_palette();
  struct Case {
    const char* name;
    std::string label;
    bool unplugged;
    ui::Color outline;
  };
  // Both cases pass a finished label, so the picker shows the text as given; the unplugged flag is
  // what turns the outline from the border colour to the danger colour.
  const std::vector<Case> cases = {{"unplugged", "USB Mic (unplugged)", true, p[Role::danger]},
                                   {"plugged", "USB Mic", false, p[Role::border]}};
  for (const auto& c : cases) {
    Harness h;
    const auto f = h.frame([&](ui::Ui& ui) { microphone_picker(ui, true, c.label, c.unplugged, false); });
    EXPECT_TRUE(f.text(c.label)) << c.name;
    const auto strokes = f.of_kind(ui::ShapeKind::RectStroke);
    // Guards the index below: an empty list ends the test instead of being read.
    ASSERT_FALSE(strokes.empty()) << c.name;
    EXPECT_EQ(strokes[0]->color, c.outline) << c.name;
    // The outline's height is exactly 34 points in either state, so unplugging the microphone
    // doesn't shift what lies below.
    EXPECT_EQ(strokes[0]->points[1].y - strokes[0]->points[0].y, 34) << c.name;
  }
}

TEST(VoicePieces, VoiceChipsReportWhatWasClicked) {
  const std::vector<std::string> names = {"Calm", "Bright"};
  struct Case {
    const char* name;
    const char* press;
    bool enabled, form_open;
    std::optional<std::size_t> chosen;
    bool add;
  };
  // Index 0, "Calm", is current. Clicking it reports nothing, since there is nothing to change;
  // clicking "Bright" reports index 1. The add chip is silent while its form is already open.
  const std::vector<Case> cases = {
      {"another chip", "Bright", true, false, 1, false},
      {"the current chip", "Calm", true, false, std::nullopt, false},
      {"add a voice", "Add a voice", true, false, std::nullopt, true},
      {"add while the form is open", "Add a voice", true, true, std::nullopt, false},
      {"no choice while a job runs", "Bright", false, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    Harness h;
    VoiceChipsOutput seen;
    auto draw = [&](ui::Ui& ui) {
      auto out = voice_chips(ui, {names, 0, c.enabled, c.form_open});
      // Both results are kept across frames: a click is reported in one frame only, and a later
      // quiet frame must not clear it.
      if (out.chosen) seen.chosen = out.chosen;
      seen.add = seen.add || out.add;
    };
    h.click(on_text(h.frame(draw), c.press), draw);
    EXPECT_EQ(seen.chosen, c.chosen) << c.name;
    EXPECT_EQ(seen.add, c.add) << c.name;
  }
  // The current chip: the raised fill and a 1.5-point light accent outline;
  // another: no fill and a 1-point border.
  const auto p = ui::active_palette();
  Harness look;
  const auto drawn = look.frame([&](ui::Ui& ui) { voice_chips(ui, {names, 0, true, false}); });
  const auto fills = drawn.of_kind(ui::ShapeKind::RectFilled);
  const auto outlines = drawn.of_kind(ui::ShapeKind::RectStroke);
  ASSERT_GE(fills.size(), 2u);
  // Two voice chips and the add chip make three outlines. The indexes below rely on the chips
  // being painted in the order of their names.
  ASSERT_GE(outlines.size(), 3u);
  EXPECT_EQ(fills[0]->color, p[Role::surface_hover]);
  EXPECT_EQ(outlines[0]->color, p[Role::accent_hover]);
  EXPECT_EQ(outlines[0]->stroke_width, 1.5f);
  EXPECT_EQ(drawn.text("Calm")->color, p[Role::text]);
  // The fill is still painted, but fully transparent, so fills[1] exists for a chip that looks
  // empty.
  EXPECT_EQ(fills[1]->color.a, 0);
  EXPECT_EQ(outlines[1]->color, p[Role::border]);
  EXPECT_EQ(outlines[1]->stroke_width, 1.0f);
  EXPECT_EQ(drawn.text("Bright")->color, p[Role::text_muted]);

  Harness h;
  const auto f = h.frame([&](ui::Ui& ui) { voice_chips(ui, {{}, std::nullopt, true, false}); });
  EXPECT_TRUE(f.text("Add a voice"));  // no own voice: only the add chip
  EXPECT_FALSE(f.text("Calm"));
}

TEST(VoicePieces, DeleteConfirmationDeletesThroughTheCatalogue) {
  Catalog catalog;
  // The deletion is made to fail, so the test follows the error all the way to the caller's
  // message.
  catalog.failure = "Could not delete your voice: busy";
  const services::OwnVoice v{"v1", "Morning voice", 21.6};
  std::optional<std::string> failure;
  bool done = false;
  Harness h;
  auto draw = [&](ui::Ui& ui) {
    // The call stands left of the ||. With done first, the confirmation would no longer be drawn
    // once it had reported true.
    done = chip_delete_confirmation(ui, v, catalog, failure, ui::active_palette()[Role::text]) || done;
  };
  const auto f = h.frame(draw);
  EXPECT_TRUE(f.text("Delete Morning voice?"));
  // Showing the question must not delete anything; only the click below may.
  EXPECT_FALSE(catalog.deleted);
  h.click(on_text(f, "Delete"), draw);
  // The confirmation is finished even when the deletion fails, so the question goes away and the
  // failure is told separately.
  EXPECT_TRUE(done);
  EXPECT_EQ(catalog.deleted, "v1");
  EXPECT_EQ(failure, "Could not delete your voice: busy");

  Harness info;
  auto line = [&](bool confirming) {
    return info.frame(
        [&](ui::Ui& ui) { own_voice_info_line(ui, confirming, v, ui::active_palette()[Role::text]); });
  };
  // 21.6 seconds are rounded to the nearest whole second, 22.
  EXPECT_TRUE(line(false).text("22 s of voice · on this computer"));
  EXPECT_TRUE(line(true).text("Delete Morning voice?"));
}

// The icon buttons hovered along a row at `y`, from `right` leftwards:
// each one's centre and tooltip.
std::vector<std::pair<Vec2, std::string>> icons_from_right(Harness& h, float right, float y,
                                                           const std::function<void(ui::Ui&)>& draw) {
  std::vector<std::pair<Vec2, std::string>> out;
  // Sweeps the pointer leftwards over about 150 points in steps of 3, drawing at each step,
  // because the icons have no text to be found by and show themselves by their fill under the
  // pointer.
  for (float x = right - 2; x > right - 150; x -= 3) {
    h.move_to({x, y});
    const auto f = h.frame(draw);
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
      const Vec2 c{(s->points[0].x + s->points[1].x) / 2, (s->points[0].y + s->points[1].y) / 2};
      // An icon button is told from other filled rectangles by its corner radius of 7 and by
      // having the pointer inside it. Changing that radius in the piece means changing it here.
      const bool under = s->radius == 7 && s->points[0].x <= x && x <= s->points[1].x &&
                         s->points[0].y <= y && y <= s->points[1].y;
      // Several steps fall on one button. Comparing with the last centre found keeps one entry for
      // each, and the list stays ordered from the right.
      if (!under || (!out.empty() && out.back().first.x == c.x)) continue;
      // A second passes before the next frame so the tooltip is due by then.
      h.advance(1.0);
      const auto shown = h.frame(draw);
      out.emplace_back(c, shown.output.tooltips.empty() ? std::string() : shown.output.tooltips.back());
    }
  }
  h.leave();
  return out;
}

TEST(VoicePieces, OwnVoiceDetailsActionsAboveTheInfoLine) {
  const services::OwnVoice v{"v1", "Morning voice", 21.6};
  struct Case {
    const char* name;
    bool busy;
    std::size_t icon;  // from the right
    bool confirm, rename, remake;
  };
  // The icon number counts from the right edge: 0 deletes, 1 makes the voice again, 2 renames. The
  // busy cases click the same places and expect no change at all.
  const std::vector<Case> cases = {
      {"the delete icon only asks", false, 0, true, false, false},
      {"make it again opens the form on the voice", false, 1, false, false, true},
      {"rename starts with the name", false, 2, false, true, false},
      {"nothing while a job runs", true, 0, false, false, false},
      {"nothing while a job runs", true, 1, false, false, false},
  };
  for (const auto& c : cases) {
    Catalog catalog;
    MyVoiceRecorder form;
    std::optional<std::string> message;
    Harness h;
    auto draw = [&](ui::Ui& root) {
      root.child({{0, 0}, {300, 200}}, ui::Layout::top_down(), [&](ui::Ui& ui) {
        // The key's presence is the state, not the value stored under it; the piece is told it is
        // confirming as soon as anything is there.
        const bool confirming = ui.ctx().memory_get<bool>("confirm") != nullptr;
        own_voice_details(ui, c.busy, confirming, v, ui::active_palette(),
                          {"confirm", "rename", message, form, catalog});
      });
    };
    const auto f = h.frame(draw);
    const ui::Shape* info = f.text("22 s of voice · on this computer");
    ASSERT_TRUE(info) << c.name;
    // The panel is 300 wide, so the sweep starts at its right edge, and a height of 15 runs
    // through the first row.
    const auto icons = icons_from_right(h, 300, 15, draw);
    // All three icons still react to the pointer while a job runs; they are not hidden. Their
    // tooltips are checked only when idle.
    ASSERT_EQ(icons.size(), 3u) << c.name;
    if (!c.busy) {
      EXPECT_EQ(icons[0].second, "Delete Morning voice");
      EXPECT_EQ(icons[1].second, "Make it again from other recordings");
      EXPECT_EQ(icons[2].second, "Rename");
    }
    EXPECT_GT(info->points[0].y, icons[0].first.y + 10) << "the info line is the second row";
    h.click(icons[c.icon].first, draw);
    h.leave();
    // One more frame after the click, so that what it stored has been through a full draw before
    // it is read.
    h.frame(draw);
    EXPECT_EQ(h.ctx().memory_get<bool>("confirm") != nullptr, c.confirm) << c.name;
    const auto* typed = h.ctx().memory_get<std::string>("rename");
    EXPECT_EQ(typed != nullptr, c.rename) << c.name;
    if (typed) {
      EXPECT_EQ(*typed, "Morning voice");
    }
    // Making the voice again opens the form already filled in: it holds the id of the voice to
    // replace and its present name. In the other cases the form stays closed and blank.
    EXPECT_EQ(form.open, c.remake) << c.name;
    EXPECT_EQ(form.remake_voice, c.remake ? std::optional<std::string>("v1") : std::nullopt) << c.name;
    EXPECT_EQ(form.name_text, c.remake ? "Morning voice" : "") << c.name;
    // Even the delete icon leaves the catalogue alone; it only raises the question.
    EXPECT_FALSE(catalog.deleted) << c.name;
  }

  // Confirming: "Cancel" at the right edge, then "Delete", and the question
  // in the info line. "Delete" deletes and puts the failure in the message.
  for (const bool cancel : {true, false}) {
    Catalog catalog;
    catalog.failure = "Could not delete your voice: busy";
    MyVoiceRecorder form;
    std::optional<std::string> message;
    Harness h;
    // Starts in the confirming state directly, without going through the icon.
    h.ctx().memory_put("confirm", true);
    auto draw = [&](ui::Ui& ui) {
      const bool confirming = ui.ctx().memory_get<bool>("confirm") != nullptr;
      own_voice_details(ui, false, confirming, v, ui::active_palette(),
                        {"confirm", "rename", message, form, catalog});
    };
    const auto f = h.frame(draw);
    ASSERT_TRUE(f.text("Delete Morning voice?") && f.text("Cancel") && f.text("Delete"));
    EXPECT_GT(f.text("Cancel")->points[0].x, f.text("Delete")->points[0].x);
    EXPECT_FALSE(f.text("22 s of voice · on this computer"));
    h.click(on_text(f, cancel ? "Cancel" : "Delete"), draw);
    // Either answer must remove the key, or the question would stay up. The check is on the
    // returned pointer, so a stored false would still fail it.
    EXPECT_FALSE(h.ctx().memory_get<bool>("confirm")) << cancel;
    EXPECT_EQ(catalog.deleted, cancel ? std::nullopt : std::optional<std::string>("v1"));
    // Only "Delete" may write the message, and what it writes is the catalogue's own text.
    EXPECT_EQ(message, cancel ? std::nullopt : catalog.failure);
  }
}

TEST(VoicePieces, StatusTexts) {
  // 5 of 20 million bytes is 25%; without a total the amount is shown in megabytes instead. A
  // total of zero gives 500% for 5 bytes, as if it were 1, so nothing is divided by zero. Parts
  // are counted from 0 but shown from 1, and a single part isn't mentioned.
  const std::vector<std::pair<TranscriptionProgress, std::string>> cases = {
      {Downloading{5'000'000, 20'000'000}, "Downloading the speech model… 25%"},
      {Downloading{5'000'000, std::nullopt}, "Downloading the speech model… 5 MB"},
      {Downloading{5, 0}, "Downloading the speech model… 500%"},
      {Preparing{}, "Preparing…"},
      {Transcribing{40, 0, 1}, "Transcribing… 40%"},
      {Transcribing{40, 0, 3}, "Transcribing part 1 of 3… 40%"},
  };
  for (const auto& [progress, text] : cases) EXPECT_EQ(transcription_status_text(progress), text);
}

TEST(VoicePieces, LanguageMenuSetsOnlyAnotherCode) {
  Harness h;
  std::string code = "en";
  int changes = 0;
  auto draw = [&](ui::Ui& ui) {
    // The menu writes straight into the code, so a change is seen by comparing it before and after
    // the draw. Picking English again must leave the count at zero.
    const std::string before = code;
    narration_language_menu(ui, code);
    changes += code != before;
  };
  const auto f = h.frame(draw);
  EXPECT_TRUE(f.text("Chinese"));
  h.click(on_text(f, "English"), draw);
  EXPECT_EQ(changes, 0);
  h.click(on_text(h.frame(draw), "German"), draw);
  EXPECT_EQ(code, "de");
}

TEST(VoicePieces, SampleTextRowsAre20PointsApart) {
  Harness h;
  float below = 0;
  const auto f = h.frame([&](ui::Ui& root) {
    root.child({{0, 0}, {300, 600}}, ui::Layout::top_down(), [&](ui::Ui& ui) {
      sample_text_block(ui, ui::active_palette()[Role::text]);
      // Taken inside the child, right after the block, where the cursor marks the start of the
      // next item.
      below = ui.cursor().y;
    });
  });
  const auto texts = f.texts();
  ASSERT_EQ(texts.size(), 1u);
  const ui::Shape& t = *texts[0];
  // The wrapped text is one shape with line breaks in it, so the rows are the breaks plus one.
  const auto rows = static_cast<float>(std::ranges::count(t.text, '\n') + 1);
  EXPECT_GT(rows, 3) << "wrapped at the width";
  EXPECT_EQ(t.font_size, 14);
  // The shape's full height has to match the row count at 20 points each, though the font size is
  // 14; four rows, for example, take 80.
  EXPECT_FLOAT_EQ(t.points[1].y - t.points[0].y, 20 * rows);
  EXPECT_GE(below, 20 * rows) << "the next item starts under the last row";
}

TEST(VoicePieces, MyVoiceRowsAndTheMakeButton) {
  MyVoiceRecorder form;
  const std::filesystem::path own = "/cache/my-voice-recordings/voiceover-1.wav";
  form.takes.push_back({own, std::nullopt, 4500, false, false});
  form.chosen_takes = {own};
  const auto p = ui::active_palette();
  struct Case {
    const char* name;
    bool own_take, recording;
    bool icon;
  };
  // Throwing away is offered only for a take recorded in the form, and not while a recording is
  // running.
  const std::vector<Case> cases = {{"a form take", true, false, true},
                                   {"a project take", false, false, false},
                                   {"while recording", true, true, false}};
  for (const auto& c : cases) {
    Harness h;
    std::optional<std::filesystem::path> throw_away;
    const auto f = h.frame([&](ui::Ui& ui) {
      take_row(ui, c.own_take, c.recording, throw_away, own, 7254, "Recording 1", p[Role::text],
               p[Role::text_muted], form);
    });
    EXPECT_TRUE(f.text("0:07.25")) << c.name;
    EXPECT_TRUE(f.text("Recording 1")) << c.name;
    // The throw-away icon is the only thing right of the length.
    const float length_right = f.text("0:07.25")->points[0].x;
    // Searches for any shape other than text that starts more than 30 points past the left edge of
    // the length. The margin steps over the length's own width.
    bool icon_right = false;
    for (const auto& s : f.shapes)
      if (s.kind != ui::ShapeKind::Text && !s.points.empty() && s.points[0].x > length_right + 30)
        icon_right = true;
    EXPECT_EQ(icon_right, c.icon) << c.name;
  }
  // The form's take is chosen but the voice isn't confirmed, and 9999 ms is one short of ten
  // seconds. With both conditions unmet, the tooltip names the length first.
  form.own_voice_confirmed = false;
  Harness h;
  auto draw = [&](ui::Ui& ui) { my_voice_actions_row(ui, form, 9999); };
  EXPECT_EQ(tooltip_over(h, "Make my voice", draw), "Record at least 10 seconds");
}

TEST(VoicePieces, ZoomSliderStaysInItsRange) {
  Harness h;
  double level = 6;
  const auto f = h.frame([&](ui::Ui& ui) { zoom_value_slider(ui, level, "×", 1, 4); });
  // Drawing alone pulls the value into the range of 1 to 4, without any touch: 6 is written back
  // as 4.
  EXPECT_EQ(level, 4);
  bool suffixed = false;
  // Looks for the value text with its suffix attached directly, as "4×" and not "4 ×".
  for (const auto* t : f.texts())
    suffixed = suffixed || (t->text.ends_with("×") && t->text.find(' ') == std::string::npos);
  EXPECT_TRUE(suffixed);
  double target = 0.5;
  const auto untouched = h.frame([&](ui::Ui& ui) {
    const auto r = zoom_value_slider(ui, target, "", 0, 1);
    EXPECT_FALSE(r.changed);
  });
  // A value already in range comes back exactly as it was, so merely showing the slider doesn't
  // alter the project.
  EXPECT_EQ(target, 0.5);
}

TEST(VoicePieces, ResetGradeFollowsTheProject) {
  project::Project p;
  Harness h;
  bool clicked = false;
  // The project is read anew in each draw, so the same lambda serves both halves of the test. As
  // above, the button is called before the || so it keeps being drawn after a click.
  auto draw = [&](ui::Ui& ui) { clicked = reset_grade_button(ui, edits::grade_resettable(p)) || clicked; };
  h.click(on_text(h.frame(draw), "Reset grade"), draw);
  EXPECT_FALSE(clicked);  // no grade: disabled
  p.config.camera.cw_color_grade = project::ColorGrade{};
  // A contrast of 1.3 gives the project a grade to reset, which enables the button for the second
  // click.
  p.config.camera.cw_color_grade->contrast = 1.3;
  h.click(on_text(h.frame(draw), "Reset grade"), draw);
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace cw::studio::voice
