// Adding at the playhead over a real session: where new layer clips go and
// how long they last, picked files, transitions, zooms and the voice-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <semaphore>
#include <stdexcept>

#include "cw/engine/cards.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "editor/add_at_playhead.hpp"
#include "editor/file_import.hpp"
#include "editor_fixture.hpp"
#include "fixtures.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

class AddAtPlayheadTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // One clip of 2 s played at a fifth of its speed: a 10 s timeline.
    folder = package("add", [](project::Project& p) {
      p.scenes.front().slices = slices_of({{0, 2000}});
      p.scenes.front().slices[0].time_scale = 5;
    });
    editor = open_editor(folder);
    ASSERT_TRUE(editor);
    base = editor->project();
  }

  Editor& reset(const std::function<void(project::Scene&)>& edit = {}, double playhead = 0) {
    Editor& e = *editor;
    e.project() = base;
    if (edit) edit(e.project().scenes.front());
    e.after_edit(0);
    e.doc.history.undo.clear();
    e.selection = {};
    e.status.reset();
    e.playhead_ms = playhead;
    return e;
  }

  // The layer clip the command selected.
  static std::optional<project::Clip> added(Editor& e) {
    if (!e.selection.layer_item) return std::nullopt;
    const auto tracks = e.project().scenes.front().tracks();
    const project::Clip* c = project::find_track_clip(tracks, *e.selection.layer_item);
    return c ? std::optional(*c) : std::nullopt;
  }
  static std::string status(const Editor& e) { return e.status ? e.status->text : "(none)"; }
  // The editor's chooser picks a still, answering only once `answer` is set.
  void pick_a_still_once(Editor& e, std::promise<void>& answer) {
    const fs::path in = temp / "picked";
    fs::create_directories(in);
    ASSERT_TRUE(media::testing::ffmpeg(
        {"-f", "lavfi", "-i", "color=c=green:s=64x36", "-frames:v", "1", (in / "still.png").string()}));
    e.pick_media = [answered = answer.get_future().share(), file = in / "still.png"] {
      answered.wait();
      return MediaChoice(std::optional<fs::path>(file));
    };
  }
  std::size_t media_files() const {
    std::error_code ec;
    auto it = fs::directory_iterator(folder / "media", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(it, fs::directory_iterator()));
  }

  fs::path folder;
  std::unique_ptr<Editor> editor;
  project::Project base;
};

// Where a new title goes is the document's rule (libs/edits); the editor
// selects the added title, not the card's own one under it.
TEST_F(AddAtPlayheadTest, ATitleIsSelectedWithItsStatus) {
  Editor& e =
      reset([](project::Scene& s) { ASSERT_TRUE(engine::insert_title_card(s, 0, "Card", 3000)); }, 500);
  add_at_playhead(e, AddKind::Title, 1);
  EXPECT_EQ(status(e), "Added a title: write it in the sidebar, drag it on the preview");
  const auto clip = added(e);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->text->content, "Your *title* here");
  EXPECT_DOUBLE_EQ(clip->output_start_ms, 500);
  EXPECT_FALSE(clip->link);
  EXPECT_EQ(e.doc.history.undo.size(), 1u);
}

TEST_F(AddAtPlayheadTest, OverTracksThatDoNotReadATitleSaysWhyAndAddsNothing) {
  Editor& e =
      reset([](project::Scene& s) { s.extras.insert("cwTracks", json::Array{json::Value(42)}); }, 1000);
  const project::Project before = e.project();
  add_at_playhead(e, AddKind::Title, 1);
  EXPECT_EQ(e.project(), before);
  EXPECT_TRUE(e.doc.history.undo.empty());
  EXPECT_FALSE(e.selection.layer_item);
  EXPECT_TRUE(status(e).starts_with("the scene's cwTracks cannot be read: ")) << status(e);
}

TEST_F(AddAtPlayheadTest, APickedFileIsCopiedInAndLastsItsLength) {
  const fs::path in = temp / "picked";
  fs::create_directories(in);
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=green:s=64x36", "-frames:v", "1", (in / "still.png").string()}));
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x36:r=30:d=1.5", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", (in / "clip.mp4").string()}));
  std::ofstream(in / "notes.txt") << "words";
  std::ofstream(in / "notes.mp4") << "words";
  // Sound alone under a video's name: a layer of it would show nothing.
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", (in / "song.mp4").string()}));

  const std::string added_status =
      "Added over the recording: place it in the sidebar or drag it on the preview";
  struct Case {
    const char* what;
    std::optional<fs::path> pick;
    std::string status;
    std::optional<double> length;
    double playhead = 0;
  } cases[] = {
      {"a still image", in / "still.png", added_status, 4000},
      {"a 1.5 s video", in / "clip.mp4", added_status, 1500},
      // With the playhead at the end: all of it, ending with the timeline.
      {"a still image at the end", in / "still.png", added_status, 4000, 10000},
      {"a 1.5 s video at the end", in / "clip.mp4", added_status, 1500, 10000},
      {"a cancelled pick", std::nullopt, "(none)", std::nullopt},
      {"a text file", in / "notes.txt", (in / "notes.txt").string() + " is not an image or a video",
       std::nullopt},
      {"text named as a video", in / "notes.mp4", (in / "notes.mp4").string() + " is not an image or a video",
       std::nullopt},
      {"sound named as a video", in / "song.mp4", (in / "song.mp4").string() + " is not an image or a video",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& e = reset({}, c.playhead);
    const std::size_t media_before = media_files();
    e.pick_media = [&] { return MediaChoice(c.pick); };
    add_at_playhead(e, AddKind::ImageOrVideo, 1);
    settle_file_import(e, 1);
    EXPECT_EQ(status(e), c.status);
    const auto clip = added(e);
    ASSERT_EQ(clip.has_value(), c.length.has_value());
    EXPECT_EQ(e.doc.history.undo.size(), c.length ? 1u : 0u);
    if (!clip) {
      EXPECT_EQ(media_files(), media_before) << "nothing copied";
      continue;
    }
    const double length = clip->source_end_ms - clip->source_start_ms;
    EXPECT_NEAR(length, *c.length, 50);
    EXPECT_DOUBLE_EQ(clip->output_start_ms, std::min(c.playhead, 10000 - length));
    // Copied into the package under its content's name, which the media item names.
    const auto media = e.project().scenes.front().media();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_TRUE(media[0].path.starts_with("media/"));
    EXPECT_TRUE(fs::is_regular_file(folder / media[0].path));
    EXPECT_EQ(clip->media, media[0].id);
  }
}

// The chooser and the copy run off the frame: the frame goes on while the
// dialog is open, and a chooser that fails or breaks says why.
TEST_F(AddAtPlayheadTest, TheChooserNeverHoldsTheFrameAndItsFailuresAreSaid) {
  Editor& e = reset();
  std::promise<void> answer;
  ASSERT_NO_FATAL_FAILURE(pick_a_still_once(e, answer));
  add_at_playhead(e, AddKind::ImageOrVideo, 1);
  EXPECT_TRUE(poll_file_import(e, 1)) << "still choosing: looked at again later";
  add_at_playhead(e, AddKind::ImageOrVideo, 1);  // the dialog is open: no second one
  answer.set_value();
  settle_file_import(e, 2);
  EXPECT_FALSE(e.file_import);
  EXPECT_TRUE(added(e));
  EXPECT_EQ(e.doc.history.undo.size(), 1u);

  struct Case {
    const char* what;
    MediaPicker pick;
    std::string status;
  } cases[] = {
      {"no chooser", [] { return MediaChoice(std::unexpected(std::string("No file chooser is available"))); },
       "No file chooser is available"},
      {"a chooser that breaks", []() -> MediaChoice { throw std::runtime_error("the portal went away"); },
       "Could not add the file: the portal went away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& again = reset();
    again.pick_media = c.pick;
    add_at_playhead(again, AddKind::ImageOrVideo, 1);
    settle_file_import(again, 1);
    EXPECT_EQ(status(again), c.status);
    EXPECT_FALSE(added(again));
    EXPECT_TRUE(again.doc.history.undo.empty());
  }
}

// With the editor's repaint the frame never looks at the import while the
// chooser waits for the user: the task wakes it once the answer is in.
TEST_F(AddAtPlayheadTest, AWaitingChooserAsksForNoFramesAndItsAnswerWakesOne) {
  Editor& e = reset();
  std::binary_semaphore woken(0);
  e.services.repaint = [&] { woken.release(); };
  std::promise<void> answer;
  ASSERT_NO_FATAL_FAILURE(pick_a_still_once(e, answer));
  add_at_playhead(e, AddKind::ImageOrVideo, 1);
  EXPECT_EQ(poll_file_import(e, 1), std::nullopt) << "a frame asked for while the chooser waits";
  EXPECT_TRUE(e.file_import);
  answer.set_value();
  // Bounded only so that a wake that never comes fails instead of hanging.
  ASSERT_TRUE(woken.try_acquire_for(std::chrono::seconds(30))) << "the answer woke no frame";
  EXPECT_EQ(poll_file_import(e, 2), std::nullopt);
  EXPECT_FALSE(e.file_import);
  EXPECT_TRUE(added(e));
}

TEST_F(AddAtPlayheadTest, TransitionsZoomsAndTheVoiceOverBar) {
  // Cuts at 0, 1000 and 2000: halfway between the last two, the earlier wins.
  Editor& e = reset(
      [](project::Scene& s) {
        s.slices = slices_of({{0, 1000}, {1000, 2000}, {2000, 3000}});
      },
      1500);
  add_at_playhead(e, AddKind::Transition, 1);
  EXPECT_EQ(status(e), "Added a crossfade at the cut");
  EXPECT_EQ(e.selection.clip, 1u);
  ASSERT_TRUE(e.project().scenes.front().slices[1].cw_transition);
  add_at_playhead(e, AddKind::Transition, 2);
  EXPECT_EQ(status(e), "This cut has a transition: change it in the sidebar");
  EXPECT_EQ(e.doc.history.undo.size(), 1u);
  e.playhead_ms = 100;
  add_at_playhead(e, AddKind::Transition, 3);
  EXPECT_EQ(status(e), "The video now fades in from black");
  EXPECT_EQ(e.project().scenes.front().slices[0].cw_transition->kind, "fade-black");

  // Automatic zooms replace the manual ones in one step; without a recorded
  // click (an imported video) they are refused and the zooms stay.
  const auto with_manual_zoom = [](project::Scene& s) {
    project::Zoom manual;
    manual.id = "manual";
    manual.source_end_ms = 500;
    s.zooms = {manual};
  };
  reset(with_manual_zoom);
  e.session->input_log = {};
  const project::Project kept = e.project();
  add_at_playhead(e, AddKind::AutoZooms, 1);
  EXPECT_EQ(status(e), "No clicks to zoom on");
  EXPECT_EQ(e.project(), kept);
  EXPECT_TRUE(e.doc.history.undo.empty());

  reset(with_manual_zoom);
  e.session->input_log.clicks = {{.t_ms = 800, .x = 100, .y = 100, .is_down = true},
                                 {.t_ms = 850, .x = 100, .y = 100, .is_down = false}};
  const project::Project before = e.project();
  add_at_playhead(e, AddKind::AutoZooms, 1);
  EXPECT_EQ(status(e), "Generated automatic zooms");
  EXPECT_FALSE(e.project().scenes.front().zooms.empty());
  EXPECT_TRUE(std::ranges::none_of(e.project().scenes.front().zooms,
                                   [](const project::Zoom& z) { return z.id == "manual"; }));
  ASSERT_EQ(e.doc.history.undo.size(), 1u);
  EXPECT_EQ(e.doc.history.undo.back(), before);

  // The voice-over kind opens, closes and opens the bar.
  reset();
  for (bool open : {true, false, true}) {
    add_at_playhead(e, AddKind::VoiceOver, 1);
    EXPECT_EQ(e.voice_bar_open, open);
  }
}

}  // namespace
}  // namespace cw::studio
