// The App's tray against a tray the test serves on its own bus: the item
// made in the first frame, its menu's clicks carried out by the next frame.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>

#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/tray_watcher.hpp"
#include "cw/ui/harness.hpp"
#include "session_fixture.hpp"
#include "shell/app.hpp"
#include "start/recorder.hpp"
#include "tray_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace wc = ui::window_command;
using cw::testing::TrayHost;
using cw::testing::TrayWatcher;

template <typename C>
std::size_t count(const std::vector<ui::WindowCommand>& cmds) {
  return static_cast<std::size_t>(
      std::ranges::count_if(cmds, [](const auto& c) { return std::holds_alternative<C>(c); }));
}

class TrayApp : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_FALSE(desktop.bus.address().empty());
    ui::reset_palette_slots();
  }
  std::unique_ptr<App> make(std::vector<std::string> args = {"clipwright"}) {
    auto app = testing::make_tray_app(harness.ctx(), gpu, icon, std::move(args));
    // The folder dialog answers from the test's list, in order, once the
    // test has let the user answer (when it holds the answer back).
    app->choose_folder = [this]() -> FolderChoice {
      ++dialogs;
      if (answered.valid()) answered.wait();
      if (answers.empty()) return std::nullopt;
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
    return app;
  }
  std::vector<ui::WindowCommand> frame(App& app) {
    ui::WindowFrame f;
    f.monitor_size = ui::Vec2{1920, 1080};
    harness.frame([&](ui::Ui& root) { app.update(root, f); });
    return f.commands;
  }
  void until_opened(App& app) {
    for (int i = 0; i < 2000 && std::holds_alternative<screen::Opening>(app.screen); ++i) {
      for (auto& j : app.jobs) j.join();
      frame(app);
    }
  }
  // The host of the one item the watcher saw register.
  TrayHost host() {
    const auto items = watcher.wait_for(1);
    EXPECT_EQ(items.size(), 1u);
    return TrayHost(bus, items.empty() ? std::string("none.none") : items[0]);
  }
  static std::int32_t id_of(const std::string& id) { return std::stoi(id); }

  cw::testing::TrayDesktop desktop;
  const std::string& bus = desktop.bus.address();
  TrayWatcher& watcher = desktop.watcher;
  testing::AppFolders folders{temp.path()};
  std::vector<std::uint8_t> icon = testing::tray_window_icon();
  ui::testing::Harness harness{{1440, 900}};
  std::deque<std::optional<fs::path>> answers;
  std::shared_future<void> answered;
  std::atomic<int> dialogs = 0;
};

TEST_F(TrayApp, FirstFrameRegistersTheItemWithItsMenu) {
  auto app = make();
  EXPECT_FALSE(app->tray);
  frame(*app);
  ASSERT_TRUE(app->tray);
  EXPECT_TRUE(app->tray_set_up);
  TrayHost h = host();
  EXPECT_EQ(h.item_property<std::string>("Title"), "Clipwright");
  EXPECT_EQ(h.tooltip(), "Clipwright");
  EXPECT_TRUE(h.item_property<bool>("ItemIsMenu"));
  // The window icon at 32 × 32, blue as the original.
  const auto pixmaps = h.item_property<std::vector<TrayHost::Pixmap>>("IconPixmap");
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].get<0>(), 32);
  EXPECT_EQ(pixmaps[0].get<1>(), 32);
  const auto& argb = pixmaps[0].get<2>();
  ASSERT_EQ(argb.size(), 32u * 32 * 4);
  const std::size_t mid = (16 * 32 + 16) * 4;
  EXPECT_EQ((std::vector<std::uint8_t>(argb.begin() + mid, argb.begin() + mid + 4)),
            (std::vector<std::uint8_t>{255, 20, 40, 255}));
  const auto children = h.layout().get<2>();
  ASSERT_EQ(children.size(), 4u);
  std::vector<std::string> labels;
  for (const auto& c : children) {
    const auto node = c.get<TrayHost::Layout>();
    const auto& props = node.get<1>();
    labels.push_back(props.count("label") ? props.at("label").get<std::string>()
                                          : "<" + props.at("type").get<std::string>() + ">");
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"New Recording\u2026", "Open Project\u2026", "<separator>",
                                              "Quit Clipwright"}));
  // Made once: later frames keep the same item.
  frame(*app);
  EXPECT_EQ(watcher.items().size(), 1u);
}

TEST_F(TrayApp, NoTrayWhenSwitchedOffOrWithoutAnIcon) {
  {
    cw::testing::ScopedEnv off("CW_NO_TRAY", "");
    auto app = make();
    frame(*app);
    EXPECT_TRUE(app->tray_set_up);
    EXPECT_FALSE(app->tray);
  }
  icon.assign(10, 0);  // not a PNG
  auto app = make();
  frame(*app);
  EXPECT_FALSE(app->tray);
  EXPECT_TRUE(watcher.items().empty());
}

// Open Project brings the window forward and opens the folder dialog; the
// frames go on while the user chooses (a second click opens no second
// dialog), and the frame the answer comes in opens the chosen project.
TEST_F(TrayApp, OpenProjectOpensTheChosenFolderOnceTheDialogAnswers) {
  struct Case {
    std::optional<fs::path> chosen;
  };
  const Case cases[] = {{temp / "A.clipwright"}, {std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen ? c.chosen->string() : "cancelled");
    auto app = make();
    frame(*app);
    ASSERT_TRUE(app->tray);
    TrayHost h(bus, app->tray->icon->service_name());
    answers = {c.chosen};
    dialogs = 0;
    std::promise<void> answer;
    answered = answer.get_future().share();
    h.event(id_of(app->tray->open_project_id));
    h.event(id_of(app->tray->open_project_id));
    auto cmds = frame(*app);
    EXPECT_EQ(count<wc::Focus>(cmds), 2u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::holds_alternative<screen::Start>(app->screen));
      EXPECT_TRUE(app->file_dialog) << "the dialog is still open";
      cmds = frame(*app);
    }
    answer.set_value();
    app->tasks->join_all();
    frame(*app);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(app->file_dialog);
    if (c.chosen) {
      auto* o = std::get_if<screen::Opening>(&app->screen);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(source_text(o->state.key), c.chosen->string());
    } else {
      EXPECT_TRUE(std::holds_alternative<screen::Start>(app->screen));
    }
  }
}

TEST_F(TrayApp, NewRecordingSavesTheEditorAndQuitCloses) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  auto app = make({"clipwright", folder.string()});
  frame(*app);
  until_opened(*app);
  auto* e = std::get_if<screen::Editor>(&app->screen);
  ASSERT_NE(e, nullptr);
  e->editor->project().extras.insert("trayTest", json::Value(true));
  e->editor->dirty = true;
  TrayHost h(bus, app->tray->icon->service_name());
  h.event(id_of(app->tray->new_recording_id));
  auto cmds = frame(*app);
  EXPECT_TRUE(std::holds_alternative<screen::Start>(app->screen));
  EXPECT_EQ(count<wc::Focus>(cmds), 1u);
  EXPECT_NE(read_file(folder / "project.json").value_or("").find("\"trayTest\""), std::string::npos);

  h.event(id_of(app->tray->quit_id));
  cmds = frame(*app);
  EXPECT_TRUE(app->window.quitting);
  EXPECT_EQ(count<wc::Close>(cmds), 1u);
}

// While recording, every item only brings the window forward: no dialog,
// no new start screen, and Quit does not end (and lose) the recording.
TEST_F(TrayApp, WhileRecordingItemsOnlyFocus) {
  auto app = make();
  frame(*app);
  ASSERT_TRUE(app->tray);
  RecordingRequest request;
  request.countdown_ms = 60'000;
  app->screen = screen::Recording{start_recording(std::move(request), temp / "recordings")};
  TrayHost h(bus, app->tray->icon->service_name());
  for (const auto& id : {app->tray->new_recording_id, app->tray->open_project_id, app->tray->quit_id})
    h.event(id_of(id));
  answers = {temp / "A.clipwright"};
  const auto cmds = frame(*app);
  EXPECT_EQ(count<wc::Focus>(cmds), 3u);
  EXPECT_EQ(count<wc::Close>(cmds), 0u);
  EXPECT_FALSE(app->window.quitting);
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(std::holds_alternative<screen::Recording>(app->screen));
  // The countdown is neither running nor paused: the tip stays plain.
  EXPECT_FALSE(app->tray->last_time_text);
}

TEST(TrayTip, Texts) {
  struct Case {
    std::optional<std::string> time;
    std::string tip;
  };
  const Case cases[] = {
      {std::nullopt, "Clipwright"},
      {"\u25CF 1:05", "Clipwright \u25CF 1:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_tooltip(c.time), c.tip);
  const std::pair<double, std::string> times[] = {
      {65'400, "\u25CF 1:05"}, {600'000, "\u25CF 10:00"}, {4'500'999, "\u25CF 75:00"}, {-20, "\u25CF 0:00"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(tray_time_text(ms), text) << ms;
}

}  // namespace
}  // namespace cw::studio
