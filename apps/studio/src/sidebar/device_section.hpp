// The device frame section: the device mock-up around the recording and
// its finish, then the open project's folder, format and recording size.
// UI thread only.
#pragma once

#include <optional>
#include <string>

#include "cw/engine/device_frames.hpp"
#include "cw/project/config.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The frame drawn now: the key's when the mock-up is on, else none.
std::optional<engine::DeviceFrame> current_device(const project::DeviceConfig& device);

void device_section(Editor& e, ui::Ui& ui);

// The details line, "format v4.0.0 · recorded 1280x720 @ 30 fps".
std::string project_format_line(std::string_view version, std::uint32_t width, std::uint32_t height,
                                double frame_rate);

}  // namespace cw::studio
