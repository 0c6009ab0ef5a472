// The commands of the companion tool `cw`, one row per command: its name,
// the line of help that names its arguments, and the function that runs it.
// The program's shell starts the tool with a command's arguments and reads
// its output; outside coding agents start `cw mcp`, the tool server
// (mcp_server.hpp), which runs its exports as `cw export` (mcp_media.hpp).
//
// A command writes its results to standard output, one line at a time and
// flushed at once (a reader follows them as they come), and explains a
// failure in the last line of its error output. It returns the exit code.
#pragma once

#include <span>
#include <string_view>

namespace cw::tool {

struct CommandRow {
  std::string_view name;
  std::string_view usage;  // "template <key> [--progress] [--out <folder>]"
  int (*run)(std::span<const std::string_view> args);
};

std::span<const CommandRow> command_table();

// Runs the command named by the first argument with the rest; prints the
// usage and gives 2 for a missing or unknown command.
int run_command(std::span<const std::string_view> args);

// The program's version, as the tool reports it.
inline constexpr std::string_view tool_version = "0.1.70";

// Exit codes.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

}  // namespace cw::tool
