// Finding and starting ffmpeg and ffprobe, and the pieces of their command
// lines that every media operation shares.
//
// Any thread may call these. The tool locations and ffmpeg's encoder listing
// are found once per process, on first use, and never refreshed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/error.hpp"

namespace cw::media {

// Where a tool is, trying in order: the variable `env_var` when it names a
// regular file; beside the running program (its folder, "../Resources/bin/",
// "bin/", "../ffmpeg-static/linux-x86_64/", "../ffmpeg-static/arm64/",
// "../ffmpeg-static/x86_64/"); the folders of PATH (executable files only);
// "/opt/homebrew/bin" and "/usr/local/bin".
std::optional<std::filesystem::path> resolve_ffmpeg_path(std::string_view name, std::string_view env_var);

// resolve_ffmpeg_path() made absolute against the current folder: a child
// started in another folder (a capture in its recording folder) would
// otherwise look a relative "bin/ffmpeg" or "./ffmpeg" up there.
std::optional<std::filesystem::path> locate_tool(std::string_view name, std::string_view env_var);

// The process-wide locations (CW_FFMPEG, CW_FFPROBE), as locate_tool() gives
// them on first use.
const std::optional<std::filesystem::path>& ffmpeg_path();
const std::optional<std::filesystem::path>& ffprobe_path();

// What a run of ffmpeg (or ffprobe) is for; each kind has its own head of
// the command line, and every command line starts with the head of its kind.
enum class FfmpegKind {
  // A decode, encode or query of this process: "-hide_banner" "-nostdin"
  // "-loglevel" "error".
  Plain,
  // A capture process fed data through its input, whose warnings go to the
  // recording's log: "-hide_banner" "-loglevel" "warning" "-nostdin".
  Capture,
  // A capture process that reads keys on its input ("q" ends it):
  // "-hide_banner" "-loglevel" "warning".
  KeyCapture,
  // A file job that replaces its output: "-y" "-nostdin" "-hide_banner"
  // "-loglevel" "error".
  Job,
  // A job that reports its progress on standard output: Job's head, then
  // "-progress" "pipe:1" "-nostats".
  ProgressJob,
  // ffprobe: "-v" "error".
  Probe,
};

// The arguments that begin every command line of the kind.
std::vector<std::string> ffmpeg_head(FfmpegKind kind);

// The program of the kind: ffprobe_path() for Probe, else ffmpeg_path().
const std::optional<std::filesystem::path>& ffmpeg_program(FfmpegKind kind);

// The program of the kind followed by its head, or NotFound; streams are
// left for the caller to set.
Result<Command> ffmpeg_command(FfmpegKind kind = FfmpegKind::Plain);

// Starts ffmpeg_command(Plain) followed by `args`, with standard error piped (and
// drained while it runs) and the other two streams as given. `record_bytes`
// is the size of what goes through the piped stream at a time (a frame):
// the pipe is made room for two when the system allows.
Result<Process> start_ffmpeg(std::vector<std::string> args, Stdio stdin_mode, Stdio stdout_mode,
                             std::size_t record_bytes = 0);

// Whether ffmpeg's encoder listing names this encoder (the second word of a line).
bool ffmpeg_has_encoder(std::string_view name);
bool listing_has_encoder(std::string_view listing, std::string_view name);

// Whether ffmpeg encodes a short test picture with the encoder in the pixel
// format. Cached per pair for the process, negative answers included.
bool encoder_supports_pixel_format(std::string_view encoder, std::string_view pixel_format);

// Where a file comes from. Only the recording's own HLS playlists may name
// segments of any extension; an imported playlist keeps ffmpeg's default list.
enum class Origin { Imported, Recording };

// A file path as ffmpeg must see it: absolute and lexically normal, so that
// it can never be read as an option ("-x") or a protocol ("http:", "concat:").
Result<std::string> tool_path(const std::filesystem::path& path);
// tool_path() for a file ffmpeg is to read. An existing input must be a
// regular file (a named pipe or device is refused, never waited on). A
// playlist (named .m3u8, or any file that begins as one, since ffmpeg reads
// it as one whatever its name) is read first: every entry it names
// (segments, and the URI="..." of its tags) must be a plain file name in the
// playlist's own folder and a file there or missing, not a link or a pipe,
// else the playlist is refused with an `Io` error naming the entry. ffmpeg
// resolves a playlist's entries as URLs, so a playlist whose folder's path
// holds anything but letters, digits and "/._-" ("#", "?", "%", a space) is
// given through a link with a plain name to that folder, which lives until
// the process ends. Any thread.
Result<std::string> input_path(const std::filesystem::path& path);

// Appends an input: "-protocol_whitelist" <protocols> "-i" <argument>.
void add_input(Command& command, std::string_view argument, std::string_view protocols = "file");

// Whether the file name ends in exactly ".m3u8".
bool is_playlist(const std::filesystem::path& path);

// Milliseconds as seconds with three decimals ("1.500").
std::string seconds_text(double ms);
// The shortest decimal text that reads back to the value (30, 29.97).
std::string shortest_decimal(double value);

}  // namespace cw::media
