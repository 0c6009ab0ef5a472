/*
 * Lets the user pick a device frame and its finish, then lists facts about the open project. Both
 * choices are stored together as one text key, so each write decodes the current key, replaces one
 * half and encodes it again. The finish row appears only when the stored key gives a device.
 */
#include "sidebar/device_section.hpp"

#include <fmt/format.h>

#include <array>

#include "cw/core/unicode.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/look_controls.hpp"

namespace cw::studio {

namespace {

using engine::DeviceColour;
using engine::DeviceFrame;
using engine::DeviceKind;

// The order is tied to `kind_labels`, which has "None" in front: label i stands for kinds[i - 1].
// Reorder both together, and likewise `finishes` with `finish_labels`, which match one to one.
constexpr std::array<DeviceKind, 3> kinds = {DeviceKind::phone, DeviceKind::punch_hole, DeviceKind::tablet};
constexpr std::array<DeviceColour, 4> finishes = {DeviceColour::black, DeviceColour::silver,
                                                  DeviceColour::natural, DeviceColour::white};

std::size_t kind_index(DeviceKind k) {
  return static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), k) - kinds.begin());
}
std::size_t finish_index(DeviceColour c) {
  return static_cast<std::size_t>(std::find(finishes.begin(), finishes.end(), c) - finishes.begin());
}

}  // namespace

// A key may stay stored while the mock-up is off; it then counts as no device.
std::optional<DeviceFrame> current_device(const project::DeviceConfig& device) {
  if (!device.enable_mockup || !device.frame_key) return std::nullopt;
  return engine::parse_device_frame(*device.frame_key);
}

std::string project_format_line(std::string_view version, std::uint32_t width, std::uint32_t height,
                                double frame_rate) {
  // The version is project text and is made valid UTF-8 before it is shown. The rate is rounded to
  // a whole number, so 29.97 reads "30 fps".
  return fmt::format("format v{} \u00b7 recorded {}x{} @ {:.0f} fps", unicode::to_valid_utf8(version), width,
                     height, frame_rate);
}

void device_section(Editor& e, ui::Ui& ui) {
  static const std::array<std::string, 4> kind_labels = {"None", "Phone", "Punch-hole phone", "Tablet"};
  static const std::array<std::string, 4> finish_labels = {"Black", "Silver", "Natural", "White"};
  // The writes below read the device again from the configuration they
  // change: until they run it is still the one read here.
  const std::optional<DeviceFrame> device = current_device(e.project().config.device);

  ui::field_heading(ui, "Device frame");
  ui::hint_label(
      ui,
      "Show the recording inside a phone or tablet. The frame takes the recording's shape, so it "
      "looks right with a phone or tablet recording (the iOS Simulator, iPhone Mirroring, an Android "
      "emulator). Tall recordings stand upright; wide ones lie on their side.");
  config_choice(e, ui, device ? kind_index(device->kind) + 1 : 0, kind_labels,
                [](project::Config& c, std::size_t i) {
                  if (i == 0) {
                    c.device.frame_key.reset();
                  } else {
                    // Read before the key is overwritten, so the finish survives a change of kind:
                    // a white phone becomes a white tablet. Coming from no device, the finish
                    // starts as black.
                    const std::optional<DeviceFrame> now = current_device(c.device);
                    c.device.frame_key =
                        engine::device_frame_key({kinds[i - 1], now ? now->colour : DeviceColour::black});
                  }
                  // This is set for "None" too; no frame is drawn then because the key is gone.
                  c.device.enable_mockup = true;
                });
  // `device` is the copy taken before the kind choice, so a kind picked in this frame shows its
  // finish row from the next one.
  if (device) {
    ui::field_heading(ui, "Finish");
    config_choice(e, ui, finish_index(device->colour), finish_labels, [](project::Config& c, std::size_t i) {
      // The device is looked up again at the time of the write; if there is none, the finish has
      // nothing to attach to and the key is left alone.
      if (const std::optional<DeviceFrame> now = current_device(c.device))
        c.device.frame_key = engine::device_frame_key({now->kind, finishes[i]});
    });
    ui::hint_label(
        ui,
        "The frame replaces the screen's rounded corners and inset; its shadow follows Shadow in General.");
  }

  ui::field_heading(ui, "Project");
  ui::hint_label(ui, unicode::to_valid_utf8(e.session->folder().string()));
  const session::RecordingSources& rec = e.session->sources;
  ui::hint_label(ui,
                 project_format_line(e.project().version, rec.video_width, rec.video_height, rec.frame_rate));
  if (e.session->package.upgraded)
    ui::hint_label(ui, "Migrated from an older project format; saving writes v4.");
}

}  // namespace cw::studio
