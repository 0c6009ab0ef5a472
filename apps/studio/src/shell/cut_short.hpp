// Recording folders a crash left behind: the recorder says "partial" in
// metadata.json from its start until Stop makes the folder a project, so a
// folder still saying it after the program ended was cut short. The start
// screen offers each once (a mark in the folder remembers the offer).
//
// Threads: any; plain file reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace cw::studio {

inline constexpr std::string_view kOfferedMark = ".cw-offered";

// A recording folder (not a link, no project.json) with a metadata.json.
bool is_recording_folder(const std::filesystem::path& folder);
// A recording folder whose metadata.json says "partial".
bool is_cut_short_recording(const std::filesystem::path& folder);
// The newest cut-short recording in `recordings` not offered yet.
std::optional<std::filesystem::path> next_cut_short_recording(const std::filesystem::path& recordings);
// Marks the folder as offered (best effort).
void mark_offered(const std::filesystem::path& folder);

}  // namespace cw::studio
