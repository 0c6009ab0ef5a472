// Whether a file the user brings in is one the program can decode as what
// it is brought in for: the one check every button, drop and tool that
// takes in a sound, a picture or a video makes before anything is copied.
//
// Blocks on ffmpeg (sound, video) or the image decoder (picture) for a
// moment: call it off the UI thread. Any thread; no state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace cw::session {

enum class MediaUse : std::uint8_t { Sound, Picture, Video };

// Nothing when `file` decodes as `use`: a sound gives samples from its
// first audio stream, a video a frame from its first video stream, a
// picture decodes with the image decoder within image::kMaxProjectPixels.
// Otherwise the user's line, naming the file by its name: "\"a.wav\" is not
// a sound file the program can play", "… is not a picture the program can
// show", "… is not a video the program can play", with the cause after a
// colon when there is a plain one (an empty file, a missing file), or
// image::too_large_text("\"a.png\"", …) for a picture past the bound. The
// full reason goes to the log.
std::expected<void, std::string> check_media_file(const std::filesystem::path& file, MediaUse use);

}  // namespace cw::session
