// This computer's identifier for share links: stable between runs, and never
// the raw machine id (machine-id(5) asks applications not to expose it).
//
// Reads files (and may write one); any thread, outside the UI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/services/settings.hpp"

namespace cw::services {

// HMAC-SHA256 of the program's fixed application id, keyed by the 128-bit
// machine id (32 hex digits, as machine-id(5) stores it), as 32 lower-case
// hex digits; none when the text is not such an id.
std::optional<std::string> device_id_from_machine_id(std::string_view machine_id);

// From `settings.machine_id_file`; without a readable machine id, a random
// id kept in `data_folder`/device-id (made 0600 at the first call). None
// when neither can be had.
std::optional<std::string> device_id(const ServiceSettings& settings,
                                     const std::optional<std::filesystem::path>& data_folder);

}  // namespace cw::services
