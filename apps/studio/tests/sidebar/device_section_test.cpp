// The device frame section and the project details over editors on real
// packages: the kind and finish choices as one undo step each, the device
// shown only while the mock-up is on, and the details of a recording made
// at test time, an older format's migration line among them.
#include <gtest/gtest.h>

#include "cw/project/store.hpp"
#include "look_fixture.hpp"
#include "sidebar/device_section.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;

constexpr std::string_view kHint =
    "Show the recording inside a phone or tablet. The frame takes the recording's shape, so it looks right "
    "with "
    "a phone or tablet recording (the iOS Simulator, iPhone Mirroring, an Android emulator). Tall recordings "
    "stand upright; wide ones lie on their side.";
constexpr std::string_view kMigrated = "Migrated from an older project format; saving writes v4.";

// A 1280 × 720 screen at 30 fps for one second.
std::expected<void, std::string> hd_screen(const std::filesystem::path& file) {
  return media::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=1280x720:r=30:d=1", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

class DeviceSectionTest : public LookTest {
 protected:
  void open_device(std::optional<std::string> key, bool mockup) {
    e = open_editor(SessionTest::package("device", hd_screen, 1000, [&](project::Project& p) {
      p.config.device.frame_key = key;
      p.config.device.enable_mockup = mockup;
    }));
    ASSERT_TRUE(e);
    section = [this](ui::Ui& u) { sidebar_body(*e, SidebarSection::device, u); };
  }
  // The open editor's device settings as if stored so, with no history.
  void set_device(std::optional<std::string> key, bool mockup) {
    e->project().config.device.frame_key = std::move(key);
    e->project().config.device.enable_mockup = mockup;
    e->doc.history.undo.clear();
  }
  // Whether `label` is the option shown selected (the palette's text colour).
  bool selected(const FrameRecord& f, std::string_view label) {
    const ui::Shape* t = f.text(label);
    EXPECT_TRUE(t) << label;
    return t && t->color == ui::active_palette()[ui::Role::text];
  }
};

TEST_F(DeviceSectionTest, KindAndFinishChoices) {
  struct Case {
    std::optional<std::string> key;
    bool mockup;
    std::string_view shown;  // the kind shown selected
    std::string_view click;
    std::optional<std::string> written;
  };
  const std::vector<Case> cases = {
      // The finish of a device that was not current is not kept.
      {"phone-silver", false, "None", "Tablet", "tablet-black"},
      {"phone-gold", true, "None", "Phone", "phone-black"},
      {std::nullopt, true, "None", "Punch-hole phone", "punch-hole-black"},
      {"phone-silver", true, "Phone", "Tablet", "tablet-silver"},
      // "None" removes the key and leaves the mock-up on.
      {"phone-black", true, "Phone", "None", std::nullopt},
      {"punch-hole-black", true, "Punch-hole phone", "Silver", "punch-hole-silver"},
      {"tablet-white", true, "Tablet", "Natural", "tablet-natural"},
  };
  open_device(std::nullopt, true);
  for (const Case& c : cases) {
    set_device(c.key, c.mockup);
    const FrameRecord f = draw();
    EXPECT_TRUE(selected(f, c.shown)) << c.shown;
    EXPECT_EQ(f.text("Finish") != nullptr, c.shown != "None") << c.shown;
    const project::Config before = config();
    click_text(c.click);
    EXPECT_EQ(config().device.frame_key, c.written) << c.click;
    EXPECT_TRUE(config().device.enable_mockup) << c.click;
    ASSERT_EQ(e->doc.history.undo.size(), 1u) << c.click;
    EXPECT_EQ(e->doc.history.undo.back().config, before);
    if (c.shown == "None" && c.written) {
      EXPECT_TRUE(draw().text("Finish")) << "shown from the next frame";
    }
  }

  // The option shown is no choice.
  set_device("phone-black", true);
  click_text("Phone");
  click_text("Black");
  EXPECT_TRUE(e->doc.history.undo.empty());
}

TEST_F(DeviceSectionTest, ProjectDetails) {
  open_device("phone-black", true);
  const FrameRecord f = draw();
  for (std::string_view t :
       {std::string_view("Device frame"), kHint, std::string_view("Project"),
        std::string_view("format v4.0.0 \u00b7 recorded 1280x720 @ 30 fps"),
        std::string_view("The frame replaces the screen's rounded corners and inset; its "
                         "shadow follows Shadow in General.")})
    EXPECT_TRUE(shows(f, t)) << t;
  // The folder as opened, broken over as many rows as its length takes
  // wherever the test runs.
  std::string rows;
  for (const ui::Shape* t : f.texts())
    for (char c : t->text)
      if (c != '\n') rows += c;
  EXPECT_NE(rows.find(e->session->folder().string()), std::string::npos) << "the folder as opened";
  EXPECT_FALSE(f.text(kMigrated));
  EXPECT_EQ(project_format_line("4.0.0", 1280, 720, 29.97),
            "format v4.0.0 \u00b7 recorded 1280x720 @ 30 fps");
  EXPECT_EQ(project_format_line("4.\xff", 2, 2, 59.4), "format v4.\ufffd \u00b7 recorded 2x2 @ 59 fps");
}

TEST_F(DeviceSectionTest, AnOlderFormatShowsTheMigrationUntilSavedAndReopened) {
  open_device(std::nullopt, true);
  const std::filesystem::path folder = e->folder;
  e.reset();
  // The same package written in format 3: a flat configuration and one slice.
  const std::string v3 = R"({"json": {"version": "3.0.0", "id": "v3", "name": "Old",
      "createdAt": "2023-11-02T09:15:00Z", "updatedAt": "2023-11-02T09:20:30Z", "config": {},
      "scenes": [{"id": "scene-1", "name": "Recording 1", "type": "recording",
                  "slices": [{"id": "sl1", "timeScale": 1, "sourceStartMs": 0, "sourceEndMs": 1000, "volume": 1,
                              "systemAudioVolume": 1, "externalDeviceAudioVolume": 1, "hideCursor": false,
                              "disableSmoothMouseMovement": false}]}]},
      "meta": {"values": {"createdAt": ["Date"], "updatedAt": ["Date"]}, "v": 1}})";
  session::testing::write_text(folder / project::project_file_name, v3);

  e = open_editor(folder);
  ASSERT_TRUE(e);
  section = [this](ui::Ui& u) { sidebar_body(*e, SidebarSection::device, u); };
  EXPECT_TRUE(draw().text(kMigrated));
  ASSERT_TRUE(e->save(true, 0));
  EXPECT_TRUE(draw().text(kMigrated)) << "until reopened";
  e.reset();
  e = open_editor(folder);
  ASSERT_TRUE(e);
  EXPECT_FALSE(draw().text(kMigrated));
  EXPECT_TRUE(draw().text("format v4.0.0 \u00b7 recorded 1280x720 @ 30 fps"));
}

}  // namespace
}  // namespace cw::studio
