// `cw mcp`: the program's tools served to outside coding agents as a Model
// Context Protocol server over standard input and output.
//
// The protocol is JSON-RPC 2.0, one message per line. Nothing but messages
// goes to standard output: the command moves the process's standard output
// onto its error output (where the log and every child process write) and
// keeps a descriptor of its own for the messages. A line that is no JSON
// gets a parse error and the server reads on; no call ends the server, which
// ends when its input closes (or on SIGTERM, SIGINT and SIGHUP, which the
// `mcp` command takes as the same: stop_signals.hpp), after the calls under
// way have stopped.
//
// Under the 2025-03-26 revision a line may hold a batch: its requests are
// handled as if they came one after the other, and their answers go out as
// one array, written once the last of them is in (a long call's answer may
// come from the call thread). Under the other revisions a batch is an
// invalid request. A batch of more than 1000 messages is refused whole, and
// one batch's answers hold at most 32 MB: a member whose answer would pass
// that is answered by an error naming the bound.
//
// Threads: the reading thread handles every message. The calls run one
// after the other in the order they came: a quick one (an edit, a read)
// with none before it on the reading thread itself, the others on the
// server's call thread, so that `ping` and `notifications/cancelled` are
// answered while an export runs. Messages are written whole, one at a time,
// from either thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "mcp_tools.hpp"

namespace cw::tool::mcp {

inline constexpr std::string_view server_name = "clipwright";
// The newest protocol revision the server speaks, and the older ones it
// still answers in (the client's choice when it asks for one of them).
inline constexpr std::string_view latest_protocol_version = "2025-11-25";
// The one revision whose clients may send a batch (a JSON array of
// messages), answered by one array of the answers to its requests.
inline constexpr std::string_view batch_protocol_version = "2025-03-26";
std::span<const std::string_view> supported_protocol_versions();
// The version an `initialize` asking for `asked` is answered with.
std::string_view negotiated_version(std::string_view asked);

// JSON-RPC's error codes.
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;

class Server {
 public:
  // `write` gets one message without its line feed; the server calls it
  // from one thread at a time.
  using Write = std::function<void(std::string_view message)>;
  Server(Write write, ToolsOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // One line of input (without its line feed). A line longer than the
  // largest project.json that opens and room around it (65 MB), or of more
  // values than such a file holds, is refused before it is parsed.
  void handle_line(std::string_view line);
  // A line has grown past that bound before its end: it is refused without
  // being read; the caller skips the rest of it.
  void line_too_long();
  // The input has closed: stops the calls under way, waits for them and
  // finishes a recording that still runs.
  void finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The `mcp` command: serves `in_fd` until it closes, writing to `out_fd`.
// Once `stop_fd` (when given) is readable the server ends as if the input
// had closed.
int serve(int in_fd, int out_fd, ToolsOptions options, int stop_fd = -1);

}  // namespace cw::tool::mcp
