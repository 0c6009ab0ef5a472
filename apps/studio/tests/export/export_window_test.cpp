// The export window in the headless harness, over a model editor: a
// fixture package opened as a ProjectSession, the dialog and the services.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <chrono>
#include <cmath>
#include <limits>

#include "cw/core/files.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/project/store.hpp"
#include "cw/services/backend.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "export/export_window.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using session::testing::red_then_blue;
using ui::Role;
using ui::Vec2;
using ui::testing::FrameRecord;

const ui::Palette& dark() {
  return ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
}

// A painted text, its wrapped rows read as one line.
const ui::Shape* shown(const FrameRecord& f, std::string_view want) {
  for (const ui::Shape* t : f.texts()) {
    std::string flat;
    for (char c : t->text) {
      if (c == '\n') c = ' ';
      if (!(c == ' ' && !flat.empty() && flat.back() == ' ')) flat += c;
    }
    if (flat == want) return t;
  }
  return nullptr;
}

class ExportWindowTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    ui::reset_palette_slots();
    services = unavailable_share_services();
  }

  // Opens the fixture package as the model editor's project.
  void open_model(double duration_ms = 1000) {
    folder = package("Demo", red_then_blue(duration_ms / 2000, duration_ms / 2000), duration_ms);
    ASSERT_FALSE(folder.empty());
    s = std::make_unique<session::ProjectSession>(open(folder));
  }

  ExportProject project() {
    ExportProject p;
    p.folder = folder;
    p.name = "Demo";
    p.session = s.get();
    p.save = [this](std::function<void(const std::expected<void, std::string>&)> then) {
      ++saves;
      std::expected<void, std::string> outcome;
      if (auto saved = project::save_project(s->package); !saved)
        outcome = std::unexpected("Save failed: " + project::to_string(saved.error()));
      // A held save answers when the test lets its write land.
      if (hold_saves)
        held.push_back([then, outcome] { then(outcome); });
      else
        then(outcome);
    };
    p.config_folder = config;
    p.preview = preview;
    p.reveal = [this](const fs::path& f) { revealed.push_back(f); };
    p.rest_preview = [this] { rests.push_back(dialog.job.has_value()); };
    p.wake = wake;
    return p;
  }

  FrameRecord frame() {
    const ExportProject p = project();
    last = h.frame([&](ui::Ui& root) { update_export_window(root, dialog, p, services); });
    return last;
  }
  // A click on the painted text `label` of the last frame.
  FrameRecord click(std::string_view label) {
    frame();  // the card settles at its contents' height
    frame();
    const ui::Shape* t = shown(last, label);
    EXPECT_NE(t, nullptr) << label;
    if (t == nullptr) return last;
    const ExportProject p = project();
    last = h.click(t->points[0] + Vec2{4, 6},
                   [&](ui::Ui& root) { update_export_window(root, dialog, p, services); });
    h.leave();
    return frame();
  }
  FrameRecord escape() {
    const ExportProject p = project();
    last = h.tap(ui::Key::Escape, [&](ui::Ui& root) { update_export_window(root, dialog, p, services); });
    return frame();
  }
  // The Export row's button (the page's heading shares its word: the
  // button is the later one).
  const ui::Shape* export_button() {
    const ui::Shape* go = nullptr;
    for (const ui::Shape* t : last.texts())
      if (t->text == "Export") go = t;
    return go;
  }
  bool press_export() {
    frame();
    frame();
    const ui::Shape* go = export_button();
    if (go == nullptr) return false;
    const ExportProject p = project();
    h.click(go->points[0] + Vec2{4, 6},
            [&](ui::Ui& root) { update_export_window(root, dialog, p, services); });
    h.leave();
    return true;
  }
  // Frames until the job is gone, within a generous bound.
  void until_job_ends() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (dialog.job && std::chrono::steady_clock::now() < deadline) frame();
    ASSERT_FALSE(dialog.job) << "the export did not end";
    frame();
  }
  void give_device() {
    services.device_id = [] { return std::optional<std::string>("device-1"); };
  }

  fs::path config = temp / "config" / "Clipwright";
  cw::testing::ScopedEnv home{"HOME", (temp / "home").string()};
  cw::testing::ScopedEnv no_out{"CW_EXPORT_OUT", std::nullopt};
  ui::testing::Harness h{{1440, 1000}};
  FrameRecord last;
  fs::path folder;
  std::unique_ptr<session::ProjectSession> s;
  ExportDialog dialog;
  ShareServices services;
  std::optional<PreviewPicture> preview;
  std::vector<fs::path> revealed;
  int saves = 0;
  std::vector<bool> rests;  // at each rest of the preview: whether a job was held
  bool hold_saves = false;
  std::vector<std::function<void()>> held;
  std::function<void()> wake;  // the window's, from any thread
};

TEST_F(ExportWindowTest, SettingsPageFormatAdvancedCancelAndEscape) {
  open_model();
  dialog.settings_open = true;
  dialog.codec = media::VideoCodec::ProRes;
  frame();
  auto f = frame();
  for (const char* t : {"Export", "Share link", "Format", "Frame rate", "Resolution", "Compression",
                        "Advanced", "1920 px \u00d7 1080 px", "1 s of video at 60 fps"})
    EXPECT_NE(f.text(t), nullptr) << t;
  // The Advanced section opens on a click and shows the stored codec.
  f = click("Advanced");
  ASSERT_NE(f.text("ProRes"), nullptr);
  EXPECT_NE(f.text("Include audio"), nullptr);
  f = click("GIF");
  EXPECT_EQ(dialog.format, ExportFormat::Gif);
  EXPECT_EQ(f.text("Advanced"), nullptr);
  EXPECT_EQ(f.text("Web (Low)"), nullptr);
  EXPECT_NE(f.text("852 px \u00d7 480 px"), nullptr);
  EXPECT_EQ(dialog.codec, media::VideoCodec::ProRes);
  f = click("MP4");
  EXPECT_NE(f.text("Advanced"), nullptr);
  EXPECT_EQ(dialog.codec, media::VideoCodec::ProRes);

  click("Cancel");
  EXPECT_FALSE(dialog.settings_open);
  EXPECT_FALSE(export_window_shown(dialog));
  dialog.settings_open = true;
  frame();
  escape();
  EXPECT_FALSE(dialog.settings_open);
  EXPECT_EQ(frame().text("Frame rate"), nullptr);
}

TEST_F(ExportWindowTest, ShareCheckboxWritesTheFileOnlyWithADevice) {
  open_model();
  const fs::path file = config / "share-with-export";
  dialog.settings_open = true;
  frame();
  auto f = frame();
  EXPECT_NE(shown(f, "Clipwright cannot identify this computer, so it cannot make share links here."),
            nullptr);
  EXPECT_EQ(f.text("Make a share link too"), nullptr);
  EXPECT_FALSE(fs::exists(file));

  give_device();
  frame();
  click("Make a share link too");
  EXPECT_TRUE(dialog.share_too);
  EXPECT_EQ(cw::read_file(file).value_or("?"), "on");
  click("Make a share link too");
  EXPECT_FALSE(dialog.share_too);
  EXPECT_EQ(cw::read_file(file).value_or("?"), "off");

  ASSERT_TRUE(cw::write_file_atomic(file, "on\n"));
  EXPECT_TRUE(read_share_with_export(config));
  ASSERT_TRUE(cw::write_file_atomic(file, "only"));
  EXPECT_FALSE(read_share_with_export(config));
  EXPECT_FALSE(read_share_with_export(temp / "nowhere"));
  EXPECT_FALSE(read_share_with_export(std::nullopt));

  // The share section's running upload and its failure.
  dialog.share_progress = ShareProgress{0.25, "Uploading the video"};
  frame();
  f = frame();
  EXPECT_NE(f.text("Uploading the video"), nullptr);
  click("Cancel");  // the upload's clickable text comes before the Export row's button
  EXPECT_TRUE(dialog.stop_upload);
  EXPECT_TRUE(dialog.settings_open);
  dialog.share_progress.reset();
  dialog.share_outcome = ShareFailed{"no network"};
  f = frame();
  const ui::Shape* failed = f.text("The upload failed: no network");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->color, dark()[Role::danger]);
}

// A build without the online service: the share option is shown off and
// disabled with the reason, and no page address is made up, neither in the
// settings nor in the result.
TEST_F(ExportWindowTest, ABuildWithoutTheServiceOffersNoShareLink) {
  const std::string reason(cw::services::backend_not_configured_message);
  if (!cw::services::backend_configured(cw::services::build_service_settings())) {
    const ShareServices program = program_share_services();
    EXPECT_EQ(program.unavailable, reason);
    EXPECT_FALSE(can_share(program));
  }
  open_model();
  give_device();
  services.unavailable = reason;
  services.share_page_url = [](std::string_view id) { return "https://share.test/s/" + std::string(id); };
  dialog.project_id = "abc";
  dialog.share_too = true;  // as a `share-with-export` of an earlier build left it
  dialog.settings_open = true;
  frame();
  auto f = frame();
  EXPECT_NE(shown(f, reason), nullptr);
  const ui::Shape* option = f.text("Make a share link too");
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->color, dark()[Role::text_faint]) << "drawn disabled";
  EXPECT_EQ(shown(f, "https://share.test/s/abc"), nullptr);
  EXPECT_EQ(shown(f, "Clipwright cannot identify this computer, so it cannot make share links here."),
            nullptr);
  click("Make a share link too");
  EXPECT_FALSE(fs::exists(config / "share-with-export"));
  EXPECT_EQ(dialog_share_link(dialog, services), std::nullopt);

  dialog.settings_open = false;
  dialog.result = temp / "Demo.mp4";
  f = frame();
  f = frame();
  EXPECT_NE(f.text("Export complete"), nullptr);
  EXPECT_EQ(f.text("Links"), nullptr);
  EXPECT_EQ(f.text("Page"), nullptr);
  EXPECT_EQ(shown(f, "https://share.test/s/abc"), nullptr);
}

TEST_F(ExportWindowTest, CancelEscapeWhileUploadingAndInTheResultView) {
  open_model();
  // A job held: Escape stops it.
  auto [tx, rx] = make_channel<engine::VideoDetails>();
  exporter::ExportSettings settings;
  settings.project_folder = temp / "missing.clipwright";
  dialog.job.emplace(exporter::ExportJob::start(settings, std::move(rx)));
  const Progress progress = dialog.job->progress();
  export_escape(dialog);
  EXPECT_TRUE(progress.cancelled());
  until_job_ends();
  EXPECT_EQ(export_view(dialog), ExportView::Failure);
  auto f = frame();
  const ui::Shape* heading = f.text("Export failed");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->color, dark()[Role::danger]);
  EXPECT_FLOAT_EQ(heading->font_size, 15);
  click("Close");
  EXPECT_FALSE(dialog.result.has_value());
  EXPECT_FALSE(export_window_shown(dialog));

  // "Uploading…": Cancel asks the shell to stop the upload; Escape does nothing.
  dialog.result = fs::path(temp / "Demo.mp4");
  dialog.share_after_export = true;
  dialog.share_progress = ShareProgress{0.5, "Uploading the video"};
  frame();
  f = frame();
  ASSERT_NE(f.text("Uploading\u2026"), nullptr);
  EXPECT_NE(f.text("85%"), nullptr);
  escape();
  EXPECT_TRUE(export_window_shown(dialog));
  EXPECT_FALSE(dialog.stop_upload);
  click("Cancel");
  EXPECT_TRUE(dialog.stop_upload);

  // The result view: Escape does nothing, Done closes it.
  dialog.share_progress.reset();
  dialog.share_after_export = false;
  frame();
  escape();
  ASSERT_NE(last.text("Export complete"), nullptr);
  click("Done");
  EXPECT_FALSE(dialog.result.has_value());
  EXPECT_FALSE(export_window_shown(dialog));
}

TEST_F(ExportWindowTest, ResultViewFileLinksAndDetails) {
  open_model();
  give_device();
  preview = PreviewPicture{7, 1920, 1080};
  const fs::path out = temp / "Demo.mp4";
  dialog.result = out;
  dialog.share_after_export = true;
  dialog.share_outcome =
      ShareDone{"https://cw.example/s/1", "https://cw.example/v/1.mp4", "javascript:alert(1)"};
  dialog.details = engine::VideoDetails{"Demo [beta]", "", {}, false};
  frame();
  auto f = frame();
  EXPECT_NE(f.text("Exported and shared"), nullptr);
  // The picture in the result view: 150 points high.
  auto images = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NEAR(images[0]->points[1].y - images[0]->points[0].y, 150, 0.01);
  EXPECT_NEAR(images[0]->points[1].x - images[0]->points[0].x, 266.7, 0.1);
  // File: its name with the reveal button, in a row whose value cell starts 78 points in.
  const ui::Shape* file_label = f.text("File");
  const ui::Shape* file_name = f.text("Demo.mp4");
  ASSERT_NE(file_label, nullptr);
  ASSERT_NE(file_name, nullptr);
  EXPECT_EQ(file_label->color, dark()[Role::text_muted]);
  EXPECT_FLOAT_EQ(file_label->font_size, 13);
  EXPECT_FLOAT_EQ(file_name->points[0].x - file_label->points[0].x, 78);
  const Vec2 reveal_at{file_name->points[0].x + h.ctx().text_width("Demo.mp4", 13) + 8 + 12.5f,
                       file_name->points[0].y + 6};
  const ExportProject p = project();
  h.click(reveal_at, [&](ui::Ui& root) { update_export_window(root, dialog, p, services); });
  h.leave();
  EXPECT_EQ(revealed, std::vector<fs::path>{out});
  // Links from the share outcome, with the poster's address shown and copied as given.
  f = frame();
  for (const char* t :
       {"Links", "Page", "Video file", "Markdown", "Embed", "https://cw.example/s/1",
        "https://cw.example/v/1.mp4", "[![Demo beta](javascript:alert(1))](https://cw.example/s/1)"})
    EXPECT_NE(f.text(t), nullptr) << t;
  EXPECT_EQ(f.text("The links to copy show here once it is uploaded."), nullptr);
  // Details: Title only, since the description and tags are empty.
  EXPECT_NE(f.text("Details"), nullptr);
  EXPECT_NE(f.text("Title"), nullptr);
  EXPECT_NE(f.text("Demo [beta]"), nullptr);
  EXPECT_EQ(f.text("Description"), nullptr);
  EXPECT_EQ(f.text("Tags"), nullptr);
  EXPECT_NE(shown(f, "Also saved beside the video in Demo.details.txt."), nullptr);
  dialog.details = engine::VideoDetails{"T", "About it", {"one", "two"}, true};
  f = frame();
  for (const char* t : {"Details \u00b7 written by AI", "Description", "About it", "Tags", "one, two"})
    EXPECT_NE(f.text(t), nullptr) << t;
  // Each label ends a gap before the frame of its value.
  for (auto [label, value] : {std::pair{"Description", "About it"}, {"Tags", "one, two"}}) {
    const ui::Shape* l = f.text(label);
    const ui::Shape* v = f.text(value);
    ASSERT_TRUE(l && v) << label;
    float frame_left = v->points[0].x;
    for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
      if (r->points[0].x < frame_left && r->points[0].x > l->points[0].x && r->points[1].x > v->points[0].x &&
          r->points[0].y <= v->points[0].y && r->points[1].y >= v->points[1].y)
        frame_left = r->points[0].x;
    EXPECT_GE(frame_left - l->points[1].x, 8) << label;
  }
  // The QR flag is the dialog's.
  EXPECT_FALSE(dialog.show_qr);
  // The code shows as one more image: the texture of its squares.
  const std::size_t pictures = f.of_kind(ui::ShapeKind::Image).size();
  dialog.show_qr = true;
  f = frame();
  EXPECT_EQ(f.of_kind(ui::ShapeKind::Image).size(), pictures + 1);
  // Without sharing and without a device: no Links section at all.
  dialog.share_after_export = false;
  services = unavailable_share_services();
  f = frame();
  EXPECT_EQ(f.text("Links"), nullptr);
  EXPECT_NE(f.text("Export complete"), nullptr);
  click("Done");
  EXPECT_FALSE(dialog.result.has_value());
}

// The real road from the window: GIF at 480p, Export pressed; the project is
// saved first, the bar runs, and the result lists the file with its details.
TEST_F(ExportWindowTest, ExportsAGifFromTheWindow) {
  open_model(1000);
  dialog.settings_open = true;
  s->package.project.config.styles.background.color = "#123456";  // an unsaved change
  frame();
  frame();
  click("GIF");
  const fs::path out = temp / "home" / "Clipwright Projects" / "Demo.gif";
  frame();
  frame();
  const ui::Shape* go = export_button();
  ASSERT_NE(go, nullptr);
  h.move_to(go->points[0] + Vec2{4, 6});
  frame();
  auto f = frame();
  ASSERT_EQ(f.output.tooltips.size(), 1u);
  EXPECT_EQ(f.output.tooltips[0], "Saves Demo.gif in " + out.parent_path().string());
  h.press();
  frame();
  h.release();
  f = frame();
  h.leave();
  EXPECT_EQ(saves, 1);
  auto saved = project::load_project_folder(folder);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->project.config.styles.background.color, "#123456");
  ASSERT_TRUE(dialog.job.has_value());
  EXPECT_FALSE(dialog.settings_open);
  EXPECT_EQ(dialog.job_settings.codec, media::VideoCodec::Gif);
  EXPECT_EQ(dialog.job_settings.height, 480u);
  f = frame();
  EXPECT_NE(f.text("Exporting\u2026"), nullptr);
  // The bar: the raised-surface track and, once frames are written, the accent.
  bool track = false;
  for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
    track = track || (r->color == dark()[Role::surface_hover] && r->points[1].y - r->points[0].y == 6);
  EXPECT_TRUE(track);
  bool accent_seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (dialog.job && std::chrono::steady_clock::now() < deadline) {
    f = frame();
    for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
      accent_seen = accent_seen || (r->color == dark()[Role::accent] && r->points[1].y - r->points[0].y == 6);
  }
  ASSERT_FALSE(dialog.job);
  EXPECT_TRUE(accent_seen);
  ASSERT_TRUE(dialog.result.has_value());
  ASSERT_TRUE(*dialog.result) << dialog.result->error();
  EXPECT_EQ(**dialog.result, out);
  EXPECT_TRUE(fs::is_regular_file(out));
  f = frame();
  EXPECT_NE(f.text("Export complete"), nullptr);
  EXPECT_NE(f.text("Demo.gif"), nullptr);
  EXPECT_NE(shown(f, "Also saved beside the video in Demo.details.txt."), nullptr);
  media::ExportSource source{s->project(), s->timeline};
  source.project_folder = s->folder();
  const engine::VideoDetails composed = engine::compose_video_details(media::export_details_input(source));
  EXPECT_EQ(cw::read_file(out.parent_path() / "Demo.details.txt").value_or("?"),
            engine::details_file_text(composed));
  ASSERT_TRUE(dialog.details.has_value());
  EXPECT_NE(f.text(dialog.details->title), nullptr);
}

// An output inside the package (CW_EXPORT_OUT naming its recording): the
// job's refusal is the window's failure, word for word, and the recording
// is left as it was.
TEST_F(ExportWindowTest, AnOutputInsideThePackageFailsWithWhereToGo) {
  open_model(1000);
  const fs::path recording = folder / "recording" / "channel-1-display-0.mp4";
  const std::string recorded = cw::read_file(recording).value_or("");
  ASSERT_FALSE(recorded.empty());
  cw::testing::ScopedEnv out{"CW_EXPORT_OUT", recording.string()};
  dialog.settings_open = true;
  frame();
  frame();
  ASSERT_TRUE(press_export());
  ASSERT_TRUE(dialog.job.has_value());
  until_job_ends();
  ASSERT_TRUE(dialog.result.has_value());
  EXPECT_EQ(export_view(dialog), ExportView::Failure);
  const FrameRecord f = frame();
  const ui::Shape* heading = f.text("Export failed");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->color, dark()[Role::danger]);
  const std::string why = "Exports can't be saved inside a project package (" + folder.string() +
                          "): they would overwrite or clutter the project's own files. Choose a folder "
                          "outside it, such as " +
                          folder.parent_path().string() + ".";
  EXPECT_NE(shown(f, why), nullptr) << why;
  EXPECT_EQ(cw::read_file(recording).value_or(""), recorded);
}

// Escape while frames are still being written ends the export "cancelled":
// the window closes and nothing of it is left at the output path.
TEST_F(ExportWindowTest, EscapeCancelsARunningExport) {
  // A details writer that holds its call until it is asked to stop, as a
  // model call that retries for half an hour would.
  std::atomic<bool> writer_stopped{false};
  services.write_video_details = [&](const engine::DetailsInput& input, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    writer_stopped = stop.stop_requested();
    return engine::compose_video_details(input);
  };
  open_model(20000);
  dialog.settings_open = true;
  frame();
  frame();
  click("GIF");
  ASSERT_TRUE(press_export());
  ASSERT_TRUE(dialog.job.has_value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (dialog.job && !dialog.progress_known && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_TRUE(dialog.progress_known);
  ASSERT_LT(dialog.frames_done, dialog.frames_total);
  escape();
  until_job_ends();
  // The cancel stopped the details call, so the dialog's join does not wait for it.
  EXPECT_TRUE(dialog.details_thread.get_stop_token().stop_requested());
  dialog.details_thread.join();
  EXPECT_TRUE(writer_stopped);
  EXPECT_FALSE(dialog.result.has_value());
  EXPECT_FALSE(export_window_shown(dialog));
  const fs::path out_folder = temp / "home" / "Clipwright Projects";
  EXPECT_FALSE(fs::exists(out_folder / "Demo.gif"));
  if (fs::exists(out_folder))
    for (const auto& e : fs::directory_iterator(out_folder)) ADD_FAILURE() << "left behind: " << e.path();
}

// When a job's messages wake the window: a new whole percent of the frames
// once a quarter of a second has passed since the last wake (a percent
// that came sooner is owed to the next message), every other message at once.
TEST(ExportProgressWakes, ANewPercentAtMostFourTimesASecondTheEndAtOnce) {
  using exporter::ExportMsg;
  const auto progress = [](std::uint64_t done, std::uint64_t total) {
    return ExportMsg{ExportMsg::Progress{done, total}};
  };
  struct Step {
    ExportMsg msg;
    int ms;
    bool wakes;
  };
  const std::vector<Step> steps{
      {progress(1, 1000), 0, true},     // the first report: 0 %
      {progress(5, 1000), 100, false},  // still 0 %
      {progress(10, 1000), 150, false},  // 1 %, a quarter of a second not yet gone
      {progress(11, 1000), 250, true},   // the owed 1 %
      {progress(12, 1000), 900, false},  // still 1 %, however long after
      {progress(40, 1000), 901, true},   // 4 %
      {ExportMsg{ExportMsg::Details{}}, 902, true},
      {ExportMsg{ExportMsg::Finished{fs::path("/tmp/a.mp4")}}, 903, true},
  };
  ProgressWakes wakes;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(progress_wake_due(wakes, steps[i].msg, t0 + std::chrono::milliseconds(steps[i].ms)),
              steps[i].wakes)
        << "step " << i;
}

// While a job runs the window asks for no frames of its own when it has a
// wake: the job wakes it for its percents (a hundred at most) and its end.
// Without one it looks at the job every quarter of a second.
TEST_F(ExportWindowTest, ARunningExportWakesTheWindowForItsProgress) {
  std::atomic<int> wakes{0};
  wake = [&wakes] { ++wakes; };
  open_model(3000);
  dialog.settings_open = true;
  ASSERT_TRUE(press_export());
  ASSERT_TRUE(dialog.job.has_value());
  int timed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (dialog.job && std::chrono::steady_clock::now() < deadline) {
    const auto after = frame().output.repaint_after;
    if (dialog.job && after && *after > 0) ++timed;
  }
  ASSERT_FALSE(dialog.job) << "the export did not end";
  EXPECT_EQ(timed, 0) << "frames asked for while the job woke the window";
  EXPECT_GE(wakes.load(), 2);
  EXPECT_LE(wakes.load(), 101 + 2);
  ASSERT_TRUE(dialog.result && *dialog.result);

  wake = {};
  dialog.result.reset();
  dialog.settings_open = true;
  ASSERT_TRUE(press_export());
  ASSERT_TRUE(dialog.job.has_value());
  // The progress view takes a frame or two to fit its card; then it waits.
  std::optional<double> after;
  for (int i = 0; i < 5 && dialog.job; ++i) after = frame().output.repaint_after;
  ASSERT_TRUE(dialog.job.has_value()) << "the export ended before the window settled";
  EXPECT_TRUE(after && std::abs(*after - kProgressFrameSeconds) < 1e-9) << after.value_or(-1);
  escape();
  until_job_ends();
}

// The export reads the package as saved: it starts once the save's write
// has landed, the frames going on meanwhile, and a second press while the
// write is under way starts no second export.
TEST_F(ExportWindowTest, TheExportStartsOnceItsSaveHasLanded) {
  open_model();
  dialog.settings_open = true;
  hold_saves = true;
  frame();
  frame();
  ASSERT_TRUE(press_export());
  frame();
  frame();
  EXPECT_EQ(held.size(), 1u);
  EXPECT_FALSE(dialog.job.has_value());
  EXPECT_EQ(export_view(dialog), ExportView::Settings);
  ASSERT_TRUE(press_export());
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(rests.empty());
  held[0]();
  ASSERT_TRUE(dialog.job.has_value());
  // The preview's decoders were stopped just before the job started.
  EXPECT_EQ(rests, std::vector<bool>{false});
  const auto* started = &*dialog.job;
  held[1]();
  EXPECT_EQ(&*dialog.job, started) << "a second export replaced the first";
  EXPECT_EQ(rests.size(), 1u);
  EXPECT_EQ(saves, 2);
  export_escape(dialog);
  until_job_ends();
}

// A project the store refuses to save starts nothing: the page stays open
// with the save's error and no file appears.
TEST_F(ExportWindowTest, FailedSaveStartsNothing) {
  open_model();
  dialog.settings_open = true;
  s->package.project.config.cursor.size = std::numeric_limits<double>::quiet_NaN();
  frame();
  frame();
  ASSERT_TRUE(press_export());
  auto f = frame();
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(dialog.job.has_value());
  EXPECT_TRUE(rests.empty()) << "the preview stopped for an export that never started";
  EXPECT_FALSE(dialog.result.has_value());
  EXPECT_TRUE(dialog.settings_open);
  ASSERT_TRUE(dialog.start_error.has_value());
  EXPECT_EQ(dialog.start_error->rfind("Save failed: ", 0), 0u) << *dialog.start_error;
  const ui::Shape* error = shown(f, *dialog.start_error);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->color, dark()[Role::danger]);
  EXPECT_FALSE(fs::exists(temp / "home" / "Clipwright Projects"));
}

// The Export button's place on the settings page, whatever the page shows:
// each state after the ones before, as a person gets there.
TEST_F(ExportWindowTest, TheExportRowKeepsItsPlaceOnTheSettingsPage) {
  open_model();
  dialog.settings_open = true;
  const auto place = [&] {
    frame();
    frame();
    const ui::Shape* go = export_button();
    return go != nullptr ? go->points[0] : Vec2{-1, -1};
  };
  const Vec2 first = place();
  ASSERT_GE(first.x, 0);
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"GIF", [&] { click("GIF"); }},
      {"MP4 again", [&] { click("MP4"); }},
      {"Advanced open", [&] { click("Advanced"); }},
      {"share links offered", [&] { give_device(); }},
      {"an error from the last start", [&] { dialog.start_error = "Save failed: the disk is full"; }},
      {"opened again",
       [&] {
         dialog.start_error.reset();
         click("Cancel");
         frame();
         dialog.settings_open = true;
       }},
  };
  for (const auto& [what, step] : steps) {
    step();
    const Vec2 now = place();
    EXPECT_EQ(now.x, first.x) << what;
    EXPECT_EQ(now.y, first.y) << what;
  }
}

}  // namespace
}  // namespace cw::studio
