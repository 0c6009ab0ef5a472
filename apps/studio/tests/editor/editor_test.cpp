// The editor over a real session on the headless GPU device, driven by
// harness frames: opening, saving, the disk watch, the preview and the
// panels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "cw/project/files.hpp"
#include "cw/project/package_lock.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/preview.hpp"
#include "cw/testing/env.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/panels.hpp"
#include "editor/outside_save.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/microphone_menu.hpp"
#include "editor_screen/preview.hpp"
#include "editor_screen/timeline_host.hpp"
#include "sidebar/sections.hpp"

namespace cw::studio {
namespace {

using cw::testing::LogCapture;
using cw::testing::ScopedEnv;
using testing::EditorTest;
using testing::slices_of;
namespace wc = ui::window_command;
namespace fs = std::filesystem;

// Clips at timeline 0 and 4,000: the second shows the recording from 10 s.
void two_clips(project::Project& p) {
  p.scenes.front().slices = slices_of({{0, 4000}, {10000, 16000}});
}

void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// project.json's time moved on by `seconds`, its bytes as they are.
void touch(const fs::path& folder, int seconds) {
  const fs::path file = folder / "project.json";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(seconds));
}

TEST(EditorPure, PreviewWidthsAndPlayheads) {
  struct Width {
    double w, h;
    std::uint32_t out;
  } widths[] = {{1366, 768, 1920}, {1000, 1000, 1080}, {1080, 1920, 608}, {1, 1e9, 2}, {1, 0, 2}};
  for (const Width& c : widths) EXPECT_EQ(preview_width_for(c.w, c.h, 1080), c.out) << c.w << "x" << c.h;

  const engine::Timeline t(slices_of({{0, 4000}, {10000, 16000}}));
  struct Playhead {
    json::Value saved;
    double out;
  } playheads[] = {{json::Value(12000.0), 6000},
                   {json::Value(std::uint64_t{12000}), 6000},
                   {json::Value(16000.0), 0},
                   {json::Value("12000"), 0},
                   {json::Value(3999.5), 3999.5}};
  for (const Playhead& c : playheads) {
    json::Object data;
    data.insert(std::string(playback_position_key), c.saved);
    EXPECT_EQ(restored_playhead_ms(t.segments(), data), c.out);
  }
  EXPECT_EQ(restored_playhead_ms({}, {}), 0);
  EXPECT_EQ(with_platform_keys("Undo (\u2318Z) \u00b7 Redo (\u2318\u21e7Z) \u2325\u2191"),
            "Undo (Ctrl+Z) \u00b7 Redo (Ctrl+Shift+Z) Alt+\u2191");
}

TEST(EditorPure, ShareWithExportIsReadOnlyFromASmallRegularFile) {
  media::testing::TempDir dir;
  const fs::path file = dir / "share-with-export";
  struct Case {
    std::optional<std::string> text;
    bool on;
  } cases[] = {{"on\n", true}, {"  on \t", true},     {"On", false},
               {"yes", false}, {std::nullopt, false}, {"on" + std::string(100, ' '), false}};
  for (const Case& c : cases) {
    fs::remove(file);
    if (c.text) write(file, *c.text);
    EXPECT_EQ(read_share_with_export(dir.path()), c.on) << (c.text ? *c.text : "missing");
  }
  // A named pipe nobody writes to would block a plain read for ever.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(read_share_with_export(dir.path()));
  fs::remove(file);
  fs::create_symlink(dir / "elsewhere", file);
  write(dir / "elsewhere", "on");
  EXPECT_FALSE(read_share_with_export(dir.path()));
}

TEST(EditorPure, PreviewFitZoomBadgeAndGrowth) {
  const ui::Rect area{{0, 0}, {800, 1000}};
  const ui::Rect big = fit_preview(area, 16.0 / 9.0, 3);
  EXPECT_NEAR(big.width(), 5333.33, 0.01);
  EXPECT_NEAR(big.height(), 3000, 0.01);
  EXPECT_NEAR(big.center().x, 400, 0.01);
  const ui::Rect twice = fit_preview(area, 16.0 / 9.0, 2);
  EXPECT_NEAR(twice.width(), 1600, 0.01);
  EXPECT_NEAR(twice.height(), 900, 0.01);

  EXPECT_TRUE(shows_zoom_badge(1.02));
  EXPECT_FALSE(shows_zoom_badge(1.019));

  const ui::Rect inner{{100, 40}, {1540, 740}};
  auto grow = startup_growth(300, inner, {1920, 1080});
  ASSERT_TRUE(grow);
  EXPECT_EQ(grow->inner_size.x, 1440);
  EXPECT_EQ(grow->inner_size.y, 708);
  EXPECT_EQ(grow->outer_position.x, 100);
  EXPECT_EQ(grow->outer_position.y, 176);
  EXPECT_FALSE(startup_growth(308, inner, {1920, 1080}));
  EXPECT_FALSE(startup_growth(307.5f, inner, {1920, 1080}));  // 0.5 points is no growth
}

TEST_F(EditorTest, OpeningRestoresTheProjectsStartingState) {
  const fs::path folder = package(
      "open",
      [](project::Project& p) {
        two_clips(p);
        p.data.insert(std::string(playback_position_key), json::Value(12000.0));
        p.config.crop.rect01 = {0.9, 0.1, 0.5, 0.01};
      },
      20000);
  media::testing::TempDir config;
  write(config / "share-with-export", "on\n");
  struct Case {
    std::optional<std::string> section;
    SidebarSection expected;
  } cases[] = {{"camera-style", SidebarSection::camera_style},
               {"Captions", SidebarSection::agent},
               {"assistant", SidebarSection::agent},
               {std::nullopt, SidebarSection::agent}};
  for (const Case& c : cases) {
    ScopedEnv section("CW_START_SECTION", c.section);
    ScopedEnv crop("CW_START_CROP", c.section ? std::optional<std::string>("") : std::nullopt);
    EditorOptions options = silent();
    options.config_dir = config.path();
    auto e = open_editor(folder, std::move(options));
    open_start_section(*e);  // as the program does when it opens an editor
    EXPECT_EQ(e->section, c.expected) << c.section.value_or("unset");
    EXPECT_EQ(e->playhead_ms, 6000);
    EXPECT_TRUE(e->export_dialog.share_too);
    EXPECT_EQ(e->export_dialog.frame_rate, 60.0);
    EXPECT_EQ(e->export_dialog.resolution, 1080u);
    EXPECT_EQ(e->crop_dialog.has_value(), c.section.has_value());
    if (e->crop_dialog) {
      EXPECT_EQ(e->crop_dialog->rect, (project::Rect{0.5, 0.1, 0.5, 0.05}));
    }
    EXPECT_FALSE(e->dirty || e->preview_stale);
    EXPECT_TRUE(e->doc.history.undo.empty() && e->doc.history.redo.empty());
    EXPECT_EQ(e->selection, Selection{});
    EXPECT_TRUE(e->sidebar_visible);
    EXPECT_EQ(e->preview_size, (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    EXPECT_EQ(e->project_mtime, project_json_mtime(folder));
    EXPECT_TRUE(e->compositor.has_value());
    EXPECT_FALSE(e->status);
  }
  // A saved time at a clip's source end is held by no clip.
  edit(folder,
       [](project::Project& p) { p.data.insert(std::string(playback_position_key), json::Value(16000.0)); });
  EXPECT_EQ(open_editor(folder)->playhead_ms, 0);
}

TEST_F(EditorTest, WithoutAnOutputTheWallClockPlaysToTheEnd) {
  const fs::path folder = package("silent");
  LogCapture log;
  EditorOptions options;
  options.audio.sink = "cw_no_such_sink";
  auto e = open_editor(folder, std::move(options));
  EXPECT_EQ(log.count("audio output unavailable"), 1u);
  frame_at(*e, 10);
  e->toggle_playback();
  ASSERT_TRUE(e->playing);
  for (double t = 10.0; t < 13; t += 0.3) frame_at(*e, t);
  EXPECT_FALSE(e->playing);
  EXPECT_EQ(e->playhead_ms, 2000);

  // 0.5 ms before the end plays from the start; 2 ms before, from there.
  for (auto [at, from] : {std::pair{1999.5, 0.0}, std::pair{1998.0, 1998.0}}) {
    e->playing = false;
    e->playhead_ms = at;
    e->toggle_playback();
    EXPECT_EQ(e->playhead_ms, from);
  }
}

TEST_F(EditorTest, SavesStoreThePlayheadAndReportTheirOutcome) {
  const fs::path folder = package("save", two_clips, 20000);
  auto e = open_editor(folder);
  e->playhead_ms = 6000;
  e->dirty = true;
  e->save(false, 1);
  EXPECT_FALSE(e->dirty);
  EXPECT_TRUE(e->preview_stale);
  EXPECT_FALSE(e->status);
  auto on_disk = project::load_project_folder(folder);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->project.data.find(playback_position_key)->as_number(), 12000);
  EXPECT_EQ(e->project_mtime, project_json_mtime(folder));

  e->save(true, 2);
  EXPECT_FALSE(e->preview_stale);
  EXPECT_EQ(e->status->text, "Saved");
  session::join_preview_writers();

  // An empty timeline keeps 0.
  e->project().scenes.front().slices.clear();
  e->after_edit(3);
  e->save(false, 3);
  EXPECT_EQ(project::load_project_folder(folder)->project.data.find(playback_position_key)->as_number(), 0);

  // A folder where project.json was (the tests run as root, so a read-only
  // folder would not stop the write).
  fs::remove(folder / "project.json");
  fs::create_directory(folder / "project.json");
  e->dirty = true;
  e->save(false, 4);
  EXPECT_TRUE(e->dirty);
  ASSERT_TRUE(e->status);
  EXPECT_TRUE(e->status->text.starts_with("Save failed: ")) << e->status->text;
  EXPECT_GT(e->status->text.size(), 13u);
}

TEST_F(EditorTest, AutosaveWaitsForTheLastEditAButtonAndTheFolder) {
  const fs::path folder = package("autosave");
  auto e = open_editor(folder);
  frame_at(*e, 0);
  e->set_background_image("a.png", 0);
  frame_at(*e, 1);
  e->set_background_image("b.png", 1);
  // 1.5 s after the second edit, not the first; the repaint comes at the
  // time left, never sooner than 100 ms.
  auto f = frame_at(*e, 2.45);
  EXPECT_TRUE(e->dirty);
  ASSERT_TRUE(f.output.repaint_after);
  EXPECT_NEAR(*f.output.repaint_after, 0.1, 1e-9);
  f = frame_at(*e, 2.2 + 0.1);
  EXPECT_TRUE(e->dirty);

  harness.press();
  frame_at(*e, 3);
  EXPECT_TRUE(e->dirty);
  harness.release();
  frame_at(*e, 3.1);
  EXPECT_FALSE(e->dirty);
  EXPECT_TRUE(e->preview_stale);
  finish_save_writes(*e, 3.1);
  EXPECT_EQ(project::load_project_folder(folder)->project.config.styles.background.image,
            json::Value("b.png"));
  // The next save's text reserves what the write left, learnt on its task.
  EXPECT_EQ(e->save_writes.text_room, fs::file_size(folder / "project.json"));

  // The folder gone: no save, the edits kept, tried again later. The frame
  // does not look at the folder: the write's task does, and writes nothing.
  const fs::path away = folder.parent_path() / "away";
  fs::rename(folder, away);
  e->set_background_image("c.png", 4);
  frame_at(*e, 6);
  EXPECT_TRUE(e->save_writes.busy());
  finish_save_writes(*e, 6);
  EXPECT_TRUE(e->dirty);
  EXPECT_FALSE(e->status) << "a folder gone is no failed save";
  EXPECT_FALSE(fs::exists(folder));
  fs::rename(away, folder);
  frame_at(*e, 6.1);
  EXPECT_FALSE(e->dirty);
  finish_save_writes(*e, 6.1);

  // A failing save is tried again 1.5 s after the attempt, not every frame.
  fs::remove(folder / "project.json");
  fs::create_directory(folder / "project.json");
  e->set_background_image("d.png", 7);
  frame_at(*e, 8.5);
  finish_save_writes(*e, 8.5);
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->at, 8.5);
  frame_at(*e, 8.6);
  frame_at(*e, 9.9);
  EXPECT_FALSE(e->save_writes.busy());
  EXPECT_EQ(e->status->at, 8.5);
  frame_at(*e, 10.0);
  finish_save_writes(*e, 10.0);
  EXPECT_EQ(e->status->at, 10.0);
  EXPECT_TRUE(e->dirty);
}

// Edits that never pause for 1.5 s (typing, a long drag) are still saved
// 10 s after the first of them, even with a button held.
TEST_F(EditorTest, AutosaveBoundsTheTimeAnEditStaysUnsaved) {
  const fs::path folder = package("autosave-bound");
  auto e = open_editor(folder);
  frame_at(*e, 0);
  const auto saved_image = [&] {
    finish_save_writes(*e, 0);
    return project::load_project_folder(folder)->project.config.styles.background.image;
  };
  struct Run {
    bool held;
    double start;
  } runs[] = {{false, 1}, {true, 30}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.held ? "held" : "typing");
    if (r.held) harness.press();
    std::string last;
    double t = r.start;
    for (int i = 0; t < r.start + 9.95; ++i, t += 0.5) {
      last = "edit-" + std::to_string(i) + ".png";
      e->set_background_image(last, t);
      auto f = frame_at(*e, t + 0.25);
      EXPECT_TRUE(e->dirty) << t;
      ASSERT_TRUE(f.output.repaint_after);
      EXPECT_LE(*f.output.repaint_after, r.start + 10 - (t + 0.25) + 1e-9);
    }
    e->set_background_image("last.png", r.start + 9.9);
    frame_at(*e, r.start + 10);
    EXPECT_FALSE(e->dirty);
    EXPECT_EQ(saved_image(), json::Value("last.png"));
    // The bound starts again at the next edit, not at the old first one.
    e->set_background_image("after.png", r.start + 10.5);
    frame_at(*e, r.start + 11);
    EXPECT_TRUE(e->dirty);
    if (r.held) harness.release();
    frame_at(*e, r.start + 12.1);
    EXPECT_FALSE(e->dirty);
    EXPECT_EQ(saved_image(), json::Value("after.png"));
  }
}

// The autosave writes on a task, one at a time: a newer save waits behind
// the write under way and replaces an older one waiting, so the last edit
// is what the disk keeps; a save in place lands after the writes before it.
TEST_F(EditorTest, AutosaveWritesLandInOrderAndTheLastWins) {
  const fs::path folder = package("autosave-order");
  auto e = open_editor(folder);
  frame_at(*e, 0);
  std::mutex mutex;
  std::vector<std::string> written;
  // The first write (a.png) and the third (d.png) are held until opened.
  std::promise<void> first_open, third_open;
  const std::map<std::size_t, std::shared_future<void>> gates{{0, first_open.get_future().share()},
                                                              {2, third_open.get_future().share()}};
  e->save_writes.write = [&](const project::PreparedSave& save) {
    std::shared_future<void> gate;
    {
      std::lock_guard lock(mutex);
      if (auto it = gates.find(written.size()); it != gates.end()) gate = it->second;
    }
    if (gate.valid()) gate.wait();
    auto result = project::write_project_save(save);
    const auto image = project::load_project_folder(save.folder)->project.config.styles.background.image;
    std::lock_guard lock(mutex);
    written.push_back(image && image->is_string() ? image->as_string() : "?");
    return result;
  };
  const auto on_disk = [&] {
    return project::load_project_folder(folder)->project.config.styles.background.image;
  };

  e->set_background_image("a.png", 1);
  frame_at(*e, 2.6);  // a.png's write starts and is held
  EXPECT_FALSE(e->dirty);
  e->set_background_image("b.png", 3);
  frame_at(*e, 4.6);  // b.png waits behind it
  e->set_background_image("c.png", 5);
  frame_at(*e, 6.6);  // c.png replaces b.png
  EXPECT_TRUE(e->save_writes.writing);
  ASSERT_TRUE(e->save_writes.waiting);
  EXPECT_FALSE(e->status) << "our own write is no outside change";
  first_open.set_value();
  finish_save_writes(*e, 7);
  EXPECT_EQ(written, (std::vector<std::string>{"a.png", "c.png"}));
  EXPECT_EQ(on_disk(), json::Value("c.png"));
  EXPECT_FALSE(e->dirty);

  // A save in place while a write is held: the held one lands first.
  e->set_background_image("d.png", 8);
  frame_at(*e, 9.6);
  ASSERT_TRUE(e->save_writes.writing);
  e->set_background_image("e.png", 10);
  std::jthread opener([&] { third_open.set_value(); });
  ASSERT_TRUE(e->save(true, 10));
  EXPECT_FALSE(e->save_writes.busy());
  EXPECT_EQ(written, (std::vector<std::string>{"a.png", "c.png", "d.png", "e.png"}));
  EXPECT_EQ(on_disk(), json::Value("e.png"));
  EXPECT_FALSE(e->dirty);
}

// Leaving the editor saves a changed project on the task, and the project
// closes only once that write has landed: the last edit is on disk.
TEST_F(EditorTest, LeavingWritesTheLastEditBeforeTheProjectCloses) {
  const fs::path folder = package("leave-saves");
  auto e = open_editor(folder);
  frame_at(*e, 0);
  std::atomic<int> writes = 0;
  std::promise<void> land;
  e->save_writes.write = [&writes, landed = land.get_future().share()](const project::PreparedSave& save) {
    ++writes;
    landed.wait();
    return project::write_project_save(save);
  };
  e->set_background_image("last.png", 1);
  e->save_if_changed(1.1);
  EXPECT_TRUE(e->save_writes.busy()) << "the save in place is written off the frame";
  EXPECT_FALSE(e->dirty);
  land.set_value();
  e.reset();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(project::load_project_folder(folder)->project.config.styles.background.image,
            json::Value("last.png"));
}

// A write that fails makes the project unsaved again and says why.
TEST_F(EditorTest, AFailedAutosaveWriteLeavesTheEditsUnsaved) {
  const fs::path folder = package("autosave-fails");
  auto e = open_editor(folder);
  frame_at(*e, 0);
  e->save_writes.write = [](const project::PreparedSave& save) -> project::ProjectResult<void> {
    return std::unexpected(project::io_error(save.folder / "project.json", EACCES));
  };
  e->set_background_image("a.png", 1);
  frame_at(*e, 2.6);
  EXPECT_FALSE(e->dirty);
  finish_save_writes(*e, 2.6);
  EXPECT_TRUE(e->dirty);
  ASSERT_TRUE(e->status);
  EXPECT_TRUE(e->status->text.starts_with("Save failed: ")) << e->status->text;
  EXPECT_EQ(e->save_failed_at, 2.6);
  e->save_writes.write = project::write_project_save;
  frame_at(*e, 4.2);  // tried again 1.5 s after the failure
  finish_save_writes(*e, 4.2);
  EXPECT_FALSE(e->dirty);
  EXPECT_EQ(project::load_project_folder(folder)->project.config.styles.background.image,
            json::Value("a.png"));
}

// An autosave whose project.json the open would refuse writes nothing: the
// edits stay in memory as unsaved, the status says why, and the package on
// disk stays as it was and opens. Once the project is back within the
// bound it saves.
TEST_F(EditorTest, AnAutosaveThatCouldNotBeOpenedAgainKeepsTheEditsAndSaysWhy) {
  const fs::path folder = package("autosave-too-large");
  auto e = open_editor(folder);
  frame_at(*e, 0);
  const std::string saved = *project::read_file(folder / "project.json");
  e->set_background_image("a.png", 1);
  e->project().data.insert("big", json::Value(std::string(project::max_project_json_bytes, 'x')));
  frame_at(*e, 2.6);
  finish_save_writes(*e, 2.6);
  EXPECT_TRUE(e->dirty);
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Save failed: I/O error at " + (folder / "project.json").string() +
                                 ": the project is 65 MB; projects up to 64 MB open");
  EXPECT_TRUE(*project::read_file(folder / "project.json") == saved) << "project.json changed";
  EXPECT_EQ(e->project().config.styles.background.image, json::Value("a.png"));
  EXPECT_TRUE(project::load_project_folder(folder));

  ASSERT_TRUE(e->project().data.erase("big"));
  frame_at(*e, 4.2);  // tried again 1.5 s after the failure
  finish_save_writes(*e, 4.2);
  EXPECT_FALSE(e->dirty);
  EXPECT_EQ(project::load_project_folder(folder)->project.config.styles.background.image,
            json::Value("a.png"));
}

TEST_F(EditorTest, RepaintsAsTheFrameNeeds) {
  const fs::path folder = package("repaint");
  auto e = open_editor(folder);
  ASSERT_TRUE(e->preview_audio->wait_idle(std::chrono::seconds(60)));
  e->recording_waveform.wait();
  // The first frame asks for the next at once, to bake the fonts it met.
  EXPECT_EQ(frame_at(*e, -1).output.repaint_after, 0.0);
  auto f = frame_at(*e, 0);
  EXPECT_EQ(f.output.repaint_after, 1.0);  // the disk watch, once a second
  // Its look at the folder runs on a task; a frame while it runs polls it.
  settle_disk_watch(*e, 0);
  // Idle: each frame asks again for the watch's next look, so a sooner
  // repaint that came between does not leave the editor asleep.
  f = frame_at(*e, 0.5);
  EXPECT_NEAR(f.output.repaint_after.value_or(-1), 0.5, 1e-9);
  e->set_background_image("a.png", 0.5);
  f = frame_at(*e, 0.7);
  EXPECT_NEAR(f.output.repaint_after.value_or(-1), 0.3, 1e-9);  // the watch's look before the autosave
  f = frame_at(*e, 1.7);
  EXPECT_NEAR(f.output.repaint_after.value_or(-1), 0.3, 1e-9);  // the autosave, 1.5 s after the edit
  e->toggle_playback();
  f = frame_at(*e, 1.8);
  EXPECT_EQ(f.output.repaint_after, 0.0);
}

TEST_F(EditorTest, OutsideEditsReloadOnlyWhenTheProjectChanged) {
  const fs::path folder = package("watch");
  auto e = open_editor(folder);
  e->set_background_image("mine.png", 0);
  e->save(false, 0);
  const project::Project mine = e->project();
  // A frame, then the disk watch's look it started, taken.
  const auto look_at = [&](double t) {
    frame_at(*e, t);
    settle_disk_watch(*e, t);
  };
  look_at(1);

  // Only touched after our own save: no reload, no status.
  touch(folder, 5);
  look_at(2);
  EXPECT_FALSE(e->status);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);

  // Changed outside: reloaded (and drawn again), and undo brings our version back.
  const auto renders = e->renders;
  edit(folder, [](project::Project& p) { p.name = "Renamed outside"; });
  touch(folder, 10);
  look_at(3);
  frame_at(*e, 3.01);
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Updated from disk \u00b7 Ctrl+Z undoes it");
  EXPECT_EQ(e->project().name, "Renamed outside");
  EXPECT_FALSE(e->dirty);
  EXPECT_TRUE(e->preview_stale);
  EXPECT_EQ(e->renders, renders + 1);
  e->undo(3);
  EXPECT_EQ(e->project().name, mine.name);
  EXPECT_EQ(e->project().config, mine.config);

  // While dirty (the undo): the outside change is taken in under it; where
  // both changed the name ours stays, and the next autosave writes the merge.
  e->status.reset();
  edit(folder, [](project::Project& p) {
    p.name = "Second outside";
    p.config.styles.background.color = "#123456";
  });
  touch(folder, 20);
  look_at(4);
  EXPECT_EQ(e->status->text, "Merged the change on disk; clashes kept yours");
  EXPECT_EQ(e->project().name, mine.name);
  EXPECT_EQ(e->project().config.styles.background.color, "#123456");
  e->status.reset();
  frame_at(*e, 6);
  finish_save_writes(*e, 6);
  settle_disk_watch(*e, 6);  // the look that frame began, before our write
  EXPECT_FALSE(e->status);
  EXPECT_FALSE(e->dirty);
  EXPECT_EQ(project::load_project_folder(folder)->project.name, mine.name);
  EXPECT_EQ(project::load_project_folder(folder)->project.config.styles.background.color, "#123456");

  // Unreadable: its message once. Missing: nothing.
  write(folder / "project.json", "{ not json");
  touch(folder, 30);
  look_at(7);
  ASSERT_TRUE(e->status);
  EXPECT_TRUE(e->status->text.starts_with("The project changed on disk but could not be read: "))
      << e->status->text;
  e->status.reset();
  look_at(8);
  fs::remove(folder / "project.json");
  look_at(9);
  EXPECT_FALSE(e->status);
  EXPECT_EQ(e->project().name, mine.name);
}

// Another program's save (the companion tool's server, under the
// package's write lock) while the editor holds an unsaved edit: neither is
// lost. Seen by the disk watch first, it is taken in with the edit on top,
// and undo leads to the outside save, then to the editor's own version;
// landing between the edit and its save, the save takes it in and writes
// the merge.
TEST_F(EditorTest, AnOutsideSaveUnderUnsavedEditsKeepsBoth) {
  const auto save_outside = [&](const fs::path& folder, std::string name, int later) {
    auto lock = project::PackageLock::take(folder, std::chrono::seconds(1));
    ASSERT_TRUE(lock && lock->held());
    edit(folder, [&](project::Project& p) { p.name = std::move(name); });
    touch(folder, later);
  };
  const auto on_disk = [](const fs::path& folder) { return project::load_project_folder(folder)->project; };

  {
    const fs::path folder = package("outside-seen");
    auto e = open_editor(folder);
    const std::string own_name = e->project().name;
    frame_at(*e, 0);
    settle_disk_watch(*e, 0);
    e->set_background_image("mine.png", 0.5);
    save_outside(folder, "Named by the agent", 10);
    frame_at(*e, 1.2);  // the disk watch looks before the autosave is due
    settle_disk_watch(*e, 1.2);
    ASSERT_TRUE(e->status);
    EXPECT_EQ(e->status->text, "Merged the change on disk \u00b7 Ctrl+Z undoes it");
    EXPECT_EQ(e->project().name, "Named by the agent");
    EXPECT_EQ(e->project().config.styles.background.image, json::Value("mine.png"));
    EXPECT_TRUE(e->dirty);
    frame_at(*e, 3);
    finish_save_writes(*e, 3);
    EXPECT_EQ(on_disk(folder).name, "Named by the agent");
    EXPECT_EQ(on_disk(folder).config.styles.background.image, json::Value("mine.png"));
    e->undo(4);
    EXPECT_EQ(e->project().name, "Named by the agent");
    EXPECT_NE(e->project().config.styles.background.image, json::Value("mine.png"));
    e->undo(4.1);
    EXPECT_EQ(e->project().name, own_name);
    EXPECT_EQ(e->project().config.styles.background.image, json::Value("mine.png"));
  }
  {
    const fs::path folder = package("outside-raced");
    auto e = open_editor(folder);
    frame_at(*e, 0);
    settle_disk_watch(*e, 0);
    e->set_background_image("mine.png", 0.5);
    save_outside(folder, "Named by the agent", 10);
    ASSERT_TRUE(e->save(true, 0.6));  // before any look
    EXPECT_FALSE(e->dirty);
    EXPECT_EQ(on_disk(folder).name, "Named by the agent");
    EXPECT_EQ(on_disk(folder).config.styles.background.image, json::Value("mine.png"));
    EXPECT_EQ(e->project().name, "Named by the agent");
  }
}

// The three-way merge of the JSON forms, case by case: base, ours, theirs, and what comes of them.
TEST(OutsideSaveMerge, EachSidesChangeIsKept) {
  const auto v = [](std::string_view text) { return json::parse(text).value(); };
  const struct {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
    std::size_t conflicts;
  } cases[] = {
      // One side changed a value, the other another, or both the same way.
      {R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":3})", R"({"a":2,"b":3})", 0},
      {R"({"a":1})", R"({"a":2})", R"({"a":2})", R"({"a":2})", 0},
      // Added and removed keys, in their order with ours after.
      {R"({"a":1,"b":1})", R"({"a":1,"b":1,"c":1})", R"({"b":1,"d":1})", R"({"b":1,"d":1,"c":1})", 0},
      {R"({"a":{"x":1,"y":1}})", R"({"a":{"x":2,"y":1}})", R"({"a":{"x":1,"y":2}})", R"({"a":{"x":2,"y":2}})",
       0},
      // Both changed one value: ours, counted.
      {R"({"a":1})", R"({"a":2})", R"({"a":3})", R"({"a":2})", 1},
      {R"({"a":{"x":1}})", R"({})", R"({"a":{"x":2}})", R"({})", 1},
      // Items by id: theirs changed one, we another, each added one.
      {R"([{"id":"p","n":1},{"id":"q","n":1}])", R"([{"id":"p","n":2},{"id":"q","n":1},{"id":"r","n":1}])",
       R"([{"id":"s","n":1},{"id":"p","n":1},{"id":"q","n":3}])",
       R"([{"id":"s","n":1},{"id":"p","n":2},{"id":"q","n":3},{"id":"r","n":1}])", 0},
      // We removed one they left, they removed one we left.
      {R"([{"id":"p"},{"id":"q"},{"id":"r"}])", R"([{"id":"q"},{"id":"r"}])", R"([{"id":"p"},{"id":"q"}])",
       R"([{"id":"q"}])", 0},
      // Our new item goes after its neighbour in ours.
      {R"([{"id":"p"},{"id":"q"}])", R"([{"id":"p"},{"id":"n"},{"id":"q"}])", R"([{"id":"q"},{"id":"p"}])",
       R"([{"id":"q"},{"id":"p"},{"id":"n"}])", 0},
      // Arrays of other items: ours where both changed them.
      {R"([1,2])", R"([1,2,3])", R"([0,1,2])", R"([1,2,3])", 1},
      {R"([{"id":"p"},{"id":"p"}])", R"([{"id":"p"}])", R"([])", R"([{"id":"p"}])", 1},
  };
  for (const auto& c : cases) {
    const JsonMerge m = merge_json(v(c.base), v(c.ours), v(c.theirs));
    EXPECT_EQ(json::to_compact(m.value), c.merged) << c.base << " " << c.ours << " " << c.theirs;
    EXPECT_EQ(m.conflicts, c.conflicts) << c.base << " " << c.ours << " " << c.theirs;
  }
}

TEST_F(EditorTest, OpeningsLaneRepackIsNoOutsideChange) {
  // Two detached clips stored on one lane where they overlap: opening
  // moves one down without marking anything unsaved.
  const fs::path folder = package("repack", [](project::Project& p) {
    project::AudioClip a;
    a.id = "a";
    a.source_end_ms = 1000;
    project::AudioClip b = a;
    b.id = "b";
    b.output_start_ms = 500;
    ASSERT_TRUE(p.scenes.front().set_audio_clips(std::vector{a, b}));
  });
  auto e = open_editor(folder);
  ASSERT_NE(e->project(), project::load_project_folder(folder)->project);
  EXPECT_FALSE(e->dirty);
  frame_at(*e, 0);
  settle_disk_watch(*e, 0);
  touch(folder, 5);
  frame_at(*e, 1);
  settle_disk_watch(*e, 1);
  EXPECT_FALSE(e->status);
  EXPECT_TRUE(e->doc.history.undo.empty());
}

TEST_F(EditorTest, ReloadsKeepAtMostAHundredSteps) {
  const fs::path folder = package("reloads");
  auto e = open_editor(folder);
  for (int i = 0; i < 103; ++i) {
    edit(folder, [&](project::Project& p) { p.name = "outside " + std::to_string(i); });
    touch(folder, 10 * (i + 1));
    frame_at(*e, 1.0 + i);
    settle_disk_watch(*e, 1.0 + i);
  }
  EXPECT_EQ(e->project().name, "outside 102");
  ASSERT_EQ(e->doc.history.undo.size(), 100u);
  EXPECT_EQ(e->doc.history.undo.back().name, "outside 101");
}

// The colour at the centre of the compositor's last frame.
std::array<std::uint8_t, 4> centre_of(render::Compositor& c) {
  auto image = render::read_back_frame(c);
  EXPECT_TRUE(image) << image.error().to_string();
  if (!image) return {};
  const std::size_t at = (std::size_t{image->height / 2} * image->width + image->width / 2) * 4;
  return {image->pixels[at], image->pixels[at + 1], image->pixels[at + 2], image->pixels[at + 3]};
}

TEST_F(EditorTest, ThePreviewRendersThePlayheadsFrameOnce) {
  const fs::path folder = package("preview", session::testing::plain_full_frame);
  auto e = open_editor(folder);
  frame_at(*e, 0);
  frame_at(*e, 0.1);
  frame_at(*e, 0.2);
  EXPECT_EQ(e->renders, 1u);
  ASSERT_TRUE(e->preview_texture);
  const render::GpuTexture* target = e->compositor->target();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(e->preview_texture->id, target->texture.object.name());
  auto red = centre_of(*e->compositor);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);

  e->playhead_ms = 1500;
  auto f = frame_at(*e, 0.3);
  EXPECT_EQ(e->renders, 2u);
  auto blue = centre_of(*e->compositor);
  EXPECT_LT(blue[0], 60);
  EXPECT_GT(blue[2], 200);
  // The image shown is the target, at the fit of the central area.
  auto images = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->texture, e->preview_texture->id);

  // Crop editing shows the raw recording at its own aspect.
  e->crop_dialog = CropEdit{};
  e->rendered_at.reset();
  frame_at(*e, 0.4);
  EXPECT_EQ(e->preview_size.first, session::frame_width_at(*e->session, 1500, 1080).first);
}

// A drag on the ruler moves the playhead with the pointer in every frame
// and waits for no decoding: the preview keeps its picture while the
// playhead moves, and shows the frame where it rests.
TEST_F(EditorTest, AScrubMovesThePlayheadEveryFrameAndComposesWhereItRests) {
  const fs::path folder = package("scrub", session::testing::plain_full_frame);
  auto e = open_editor(folder);
  const auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  for (int i = 0; i < 3; ++i) harness.frame(draw);
  ASSERT_TRUE(e->timeline);
  const std::uint64_t before = e->renders;
  const ui::Rect widget = timeline_widget_rect({1440, 900});
  const float pps = e->timeline->px_per_second;
  auto x_of = [&](double ms) { return widget.min.x + 12 + static_cast<float>(ms / 1000) * pps; };
  // Pressed at 1.8 s, then moved left a step a frame.
  harness.move_to({x_of(1800), widget.min.y + 10});
  harness.frame(draw);
  harness.press();
  harness.frame(draw);
  for (double ms : {1600.0, 1400.0, 1200.0, 1000.0, 800.0, 600.0}) {
    harness.move_to({x_of(ms), widget.min.y + 10});
    harness.advance(ui::testing::Harness::kFrameSeconds);
    harness.frame(draw);
    EXPECT_NEAR(e->playhead_ms, ms, 1000 / pps + 1) << "the playhead lags the pointer";
  }
  EXPECT_EQ(e->renders, before) << "the drag waited for the preview's decoding";
  // Resting a frame under the held button composes the frame there.
  harness.advance(ui::testing::Harness::kFrameSeconds);
  harness.frame(draw);
  EXPECT_EQ(e->rendered_at, e->playhead_ms);
  harness.release();
  harness.frame(draw);
  auto red = centre_of(*e->compositor);
  EXPECT_GT(red[0], 200) << "the frame at 0.6 s is red";
}

// Playing decodes ahead on the reader's thread and still shows the frame at
// the playhead; after a pause a step back reads frame by frame again.
TEST_F(EditorTest, PlayingReadsAheadAndAPauseStepsBack) {
  const fs::path folder = package("ahead", session::testing::plain_full_frame);
  auto e = open_editor(folder);
  frame_at(*e, 10);
  e->toggle_playback();
  EXPECT_GT(e->session->screen.frames_ahead, 0u);
  frame_at(*e, 10.3);
  EXPECT_GT(centre_of(*e->compositor)[0], 200);  // red until 1 s
  frame_at(*e, 11.5);
  ASSERT_TRUE(e->playing);
  auto blue = centre_of(*e->compositor);
  EXPECT_LT(blue[0], 60);
  EXPECT_GT(blue[2], 200);
  e->toggle_playback();
  e->playhead_ms = 300;
  frame_at(*e, 12);
  EXPECT_GT(centre_of(*e->compositor)[0], 200);
  EXPECT_FALSE(e->status) << e->status->text;
}

TEST_F(EditorTest, AFailingFrameSaysSoOncePerTime) {
  const fs::path folder = package("failing");
  auto e = open_editor(folder);
  // The screen video made undecodable after opening: no frame decodes.
  write(e->session->sources.screen_path, "not a video any more");
  frame_at(*e, 0);
  ASSERT_TRUE(e->status);
  EXPECT_TRUE(e->status->text.starts_with("Preview error: ")) << e->status->text;
  e->status.reset();
  frame_at(*e, 0.1);
  EXPECT_FALSE(e->status);
  e->playhead_ms = 700;
  frame_at(*e, 0.2);
  EXPECT_TRUE(e->status);
}

TEST_F(EditorTest, AMissingCompositorLeavesTheRestWorking) {
  const fs::path folder = package("nogpu");
  auto e = Editor::open(folder, open(folder), nullptr, nullptr, silent());
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Preview error: no GPU device");
  auto f = frame_at(*e, 0);
  EXPECT_TRUE(f.text("Rendering\u2026"));
  e->set_background_image("x.png", 0);
  frame_at(*e, 2);
  EXPECT_FALSE(e->dirty);
}

TEST_F(EditorTest, TheWindowGrowsOnceWhenThePreviewIsTooShort) {
  const fs::path folder = package("growth");
  auto e = open_editor(folder);
  ui::testing::Harness small{{1440, 600}};
  window.inner_rect = ui::Rect{{10, 20}, {1450, 620}};
  window.monitor_size = ui::Vec2{1920, 1080};
  int grown = 0;
  for (int i = 0; i < 10; ++i) {
    window.commands.clear();
    small.frame([&](ui::Ui& root) { e->update(root, window); });
    for (const auto& c : window.commands)
      if (const auto* size = std::get_if<wc::InnerSize>(&c)) {
        ++grown;
        EXPECT_EQ(i, 6);
        EXPECT_EQ(size->size.x, 1440);
        // The area is 600 − 56 − 280 − 12 − 38 = 214 high: 94 more.
        EXPECT_EQ(size->size.y, 694);
      }
  }
  EXPECT_EQ(grown, 1);
}

TEST_F(EditorTest, APClickOnThePreviewPlaysAndTheExportFrameStopsIt) {
  const fs::path folder = package("click", session::testing::plain_full_frame);
  auto e = open_editor(folder);
  auto f = frame_at(*e, 0);
  auto images = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  const ui::Rect image{images[0]->points[0], images[0]->points[1]};
  harness.click(image.center(), [&](ui::Ui& root) { e->update(root, window); });
  EXPECT_TRUE(e->playing);

  e->export_dialog.settings_open = true;
  frame(*e);
  EXPECT_FALSE(e->playing);
  // Esc closes the settings page (a running export's own Esc is the window's).
  harness.tap(ui::Key::Escape, [&](ui::Ui& root) { e->update(root, window); });
  EXPECT_FALSE(e->export_dialog.settings_open);
}

TEST_F(EditorTest, PanelsLeaveTheCentralAreaAndKeepTheirLimits) {
  const fs::path folder = package("panels");
  auto e = open_editor(folder);
  auto image_centre_x = [&](double t) {
    auto f = frame_at(*e, t);
    auto images = f.of_kind(ui::ShapeKind::Image);
    EXPECT_EQ(images.size(), 1u);
    return images.empty() ? 0.0f : (images[0]->points[0].x + images[0]->points[1].x) / 2;
  };
  // Central area: 16 … 1440 − 430 − 8 with the sidebar, 16 … 1432 without.
  EXPECT_NEAR(image_centre_x(0), (16 + 1002) / 2.0, 0.5);
  e->sidebar_visible = false;
  image_centre_x(0.05);
  EXPECT_NEAR(image_centre_x(0.5), (16 + 1432) / 2.0, 0.5);

  // The sidebar's grip dragged far right stops at 360; the timeline's far down at 200.
  e->sidebar_visible = true;
  image_centre_x(1.0);
  auto drag = [&](ui::Vec2 from, ui::Vec2 to) {
    harness.move_to(from);
    frame(*e);
    harness.press();
    frame(*e);
    harness.move_to(to);
    frame(*e);
    harness.release();
    frame(*e);
  };
  drag({1440 - 430, 300}, {1430, 300});
  EXPECT_EQ(ui::panel_size(harness.ctx(), sidebar_id), 360);
  drag({500, 900 - 280}, {500, 895});
  EXPECT_EQ(ui::panel_size(harness.ctx(), timeline_panel_id), 200);
  // Kept in the window memory for the next run.
  const std::string memory = harness.ctx().window_memory();
  ui::testing::Harness next{{1440, 900}};
  next.ctx().load_window_memory(memory);
  EXPECT_EQ(ui::panel_size(next.ctx(), sidebar_id), 360);
  EXPECT_EQ(ui::panel_size(next.ctx(), timeline_panel_id), 200);
}

// The rows' labels, and which rows carry the check mark (an accent shape on their line).
std::vector<std::pair<std::string, bool>> menu_rows(const ui::testing::FrameRecord& f) {
  const ui::Color accent = ui::active_palette()[ui::Role::accent];
  std::vector<std::pair<std::string, bool>> rows;
  for (const ui::Shape* text : f.texts()) {
    const float y = text->points[0].y + text->font_size / 2;
    bool checked = false;
    for (const ui::Shape& s : f.shapes)
      if (s.kind != ui::ShapeKind::Text && s.color == accent)
        for (const ui::Vec2& p : s.points) checked = checked || std::abs(p.y - y) < 8;
    rows.emplace_back(text->text, checked);
  }
  return rows;
}

TEST_F(EditorTest, MicrophoneRowsOverHandMadeDeviceLists) {
  const fs::path folder = package("mics");
  store_microphone_choice(std::nullopt);
  auto e = open_editor(folder);
  EXPECT_FALSE(e->mic_choice);
  using Rows = std::vector<std::pair<std::string, bool>>;
  struct Case {
    std::vector<AudioDeviceInfo> devices;
    Rows rows;
  } cases[] = {
      {{{"usb", "USB mic", true}, {"head", "Headset", false}},
       {{"System default (USB mic)", true}, {"USB mic", false}, {"Headset", false}}},
      {{{"default", "Server default", false}, {"usb", "USB mic", true}},
       {{"Server default", true}, {"USB mic", false}}},
      {{}, {{"System default", true}}},
  };
  auto menu = [&](ui::Ui& root) { microphone_menu(root, *e); };
  for (const Case& c : cases) {
    e->mic_list = c.devices;
    EXPECT_EQ(menu_rows(harness.frame(menu)), c.rows);
  }

  // A pick moves the mark and the shared setting; "default" empties both.
  e->mic_list = cases[0].devices;
  auto f = harness.frame(menu);
  const ui::Shape* headset = f.text("Headset");
  ASSERT_NE(headset, nullptr);
  harness.click({headset->points[0].x, headset->points[0].y + 4}, menu);
  ASSERT_TRUE(e->mic_choice);
  EXPECT_EQ(e->mic_choice->id, "head");
  EXPECT_EQ(chosen_microphone(), e->mic_choice);
  EXPECT_EQ(menu_rows(harness.frame(menu)),
            (Rows{{"System default (USB mic)", false}, {"USB mic", false}, {"Headset", true}}));
  const ui::Shape* system = f.text("System default (USB mic)");
  harness.click({system->points[0].x, system->points[0].y + 4}, menu);
  EXPECT_FALSE(e->mic_choice);
  EXPECT_FALSE(chosen_microphone());
}

}  // namespace
}  // namespace cw::studio
