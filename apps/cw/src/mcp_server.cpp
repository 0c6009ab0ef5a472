#include "mcp_server.hpp"

#include <malloc.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/project/checks.hpp"

namespace cw::tool::mcp {

namespace {

constexpr std::array<std::string_view, 4> supported_versions = {latest_protocol_version, "2025-06-18",
                                                                batch_protocol_version, "2024-11-05"};

constexpr std::size_t mb = std::size_t{1} << 20;
// The bounds of one message, far past what an agent sends. A line longer
// than the largest project.json that opens, with room for the message
// around it, carries no change that could be saved: it is refused unread.
// A batch holds at most so many messages, and its answers at most so many
// bytes (some 700 tool lists): each answer is kept as text until the last
// is in, so the batch costs about that much.
constexpr std::size_t max_line_bytes = project::max_project_json_bytes + mb;
// A message of more values than a project that opens holds (each takes a
// line of 8 bytes or more in its file) is refused before it is parsed:
// parsed, a value takes 32 bytes or more, a number in a list two in the
// line.
constexpr std::size_t max_message_values = project::max_project_json_bytes / 8;
constexpr std::size_t max_batch_members = 1000;
constexpr std::size_t max_batch_answer_bytes = 32 * mb;

json::Value error_object(int code, std::string message) {
  return json::Object{{"code", code}, {"message", std::move(message)}};
}

// A request id is a string or an integer (JSON-RPC allows no other in MCP).
bool valid_id(const json::Value& id) {
  return id.is_string() || id.is_integer();
}

// Whether `text` holds more than `most` values, told by a walk that makes
// none: one value, one more for each list, object and comma outside texts.
bool holds_more_values(std::string_view text, std::size_t most) {
  std::size_t values = 1;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_text = false;
    } else if (c == '"') {
      in_text = true;
    } else if ((c == ',' || c == '[' || c == '{') && ++values > most) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const std::string_view> supported_protocol_versions() {
  return supported_versions;
}

std::string_view negotiated_version(std::string_view asked) {
  for (std::string_view v : supported_versions)
    if (v == asked) return v;
  return latest_protocol_version;
}

// The answers to the members of one batch, in the members' order, written
// as one array once every member has its answer or has turned out to need
// none. One place more than there are members stands for the reading
// thread, which settles it once it has handed every member on. Answers are
// kept as their text (empty: none), which is a fraction of their values.
struct Batch {
  explicit Batch(std::size_t members) : answers(members + 1), open(members + 1) {}
  std::mutex mutex;
  std::vector<std::string> answers;
  std::size_t open;
  std::size_t bytes = 0;  // of the answers so far
};

// Where the answer to one message goes: out at once, or into its place in
// its batch. A batch member that ends without an answer (a notification, a
// call the client cancelled, one dropped at the close) settles its place
// empty when the last holder of its AnswerTo lets it go.
class AnswerTo {
 public:
  AnswerTo() = default;
  AnswerTo(Server::State* state, std::shared_ptr<Batch> batch, std::size_t place)
      : state_(state), batch_(std::move(batch)), place_(place) {}
  AnswerTo(AnswerTo&& other) noexcept
      : state_(other.state_), batch_(std::move(other.batch_)), place_(other.place_) {}
  AnswerTo& operator=(AnswerTo&& other) noexcept {
    if (this != &other) {
      settle({}, nullptr);
      state_ = other.state_;
      batch_ = std::move(other.batch_);
      place_ = other.place_;
    }
    return *this;
  }
  AnswerTo(const AnswerTo&) = delete;
  AnswerTo& operator=(const AnswerTo&) = delete;
  ~AnswerTo() { settle({}, nullptr); }

  void give(json::Value message);

 private:
  void settle(std::string answer, const json::Value& id);
  Server::State* state_ = nullptr;
  std::shared_ptr<Batch> batch_;  // none: straight out
  std::size_t place_ = 0;
};

// A tools/call, queued or under way.
struct Call {
  AnswerTo to;
  json::Value id;
  std::string name;
  json::Value arguments;
  std::optional<json::Value> progress_token;
  std::stop_source stop;
  bool cancelled = false;  // by the client: no answer is sent
};

struct Server::State {
  Write write;
  Tools tools;
  std::mutex write_mutex;
  // The calls in the order they came; the first one runs.
  std::mutex calls_mutex;
  std::condition_variable calls_changed;
  std::list<Call> calls;
  bool closing = false;
  std::jthread worker;
  // The protocol revision the last initialize agreed on; none before it.
  std::string_view agreed_version;

  State(Write w, ToolsOptions options) : write(std::move(w)), tools(std::move(options)) {}

  void send(const json::Value& message) { send_text(json::to_compact(message)); }
  void send_text(std::string_view text) {
    std::lock_guard lock(write_mutex);
    write(text);
  }
  // Built by moves: an initializer list would copy the result, which may be
  // megabytes of text.
  void reply(AnswerTo& to, const json::Value& id, json::Value result) {
    json::Object message{{"jsonrpc", "2.0"}, {"id", id}};
    message.push_back("result", std::move(result));
    to.give(std::move(message));
  }
  void fail(AnswerTo& to, const json::Value& id, int code, std::string message) {
    to.give(json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"error", error_object(code, std::move(message))}});
  }
  void fail(const json::Value& id, int code, std::string message) {
    AnswerTo out(this, nullptr, 0);
    fail(out, id, code, std::move(message));
  }

  void initialize(AnswerTo& to, const json::Value& id, const json::Value& params) {
    const json::Value* asked = params.get("protocolVersion");
    const std::string_view version = negotiated_version(
        asked != nullptr && asked->is_string() ? std::string_view(asked->as_string()) : "");
    agreed_version = version;
    reply(to, id,
          json::Object{
              {"protocolVersion", version},
              {"capabilities", json::Object{{"tools", json::Object{{"listChanged", false}}}}},
              {"serverInfo",
               json::Object{{"name", server_name}, {"title", "Clipwright"}, {"version", tool_version}}},
              {"instructions",
               "Record the screen and edit Clipwright video projects. Open or make a project first "
               "(list_projects, open_project, new_project, record_screen), call get_project before "
               "editing, and export_video to write the video."},
          });
  }

  // Runs one call and answers it unless the client cancelled it.
  void run(Call& call) {
    CallControl control;
    control.stop = call.stop.get_token();
    if (call.progress_token)
      control.progress = [this, token = *call.progress_token](double done, double total,
                                                              std::string_view message) {
        json::Object p{{"progressToken", token}, {"progress", done}};
        if (total > 0) p.push_back("total", total);
        if (!message.empty()) p.push_back("message", message);
        send(
            json::Object{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", std::move(p)}});
      };
    CallReply answer = [&]() -> CallReply {
      try {
        return tools.call(call.name, std::move(call.arguments), control);
      } catch (...) {
        return ToolReply{json::Array{json::Object{{"type", "text"}, {"text", current_exception_text()}}},
                         true};
      }
    }();
    {
      std::lock_guard lock(calls_mutex);
      if (call.cancelled) return;
    }
    if (answer) {
      json::Object result;
      result.push_back("content", std::move(answer->content));
      result.push_back("isError", answer->is_error);
      reply(call.to, call.id, std::move(result));
    } else {
      fail(call.to, call.id, answer.error().code, std::move(answer.error().message));
    }
  }

  // The worker: the calls one after the other, in the order they came.
  void work() {
    std::unique_lock lock(calls_mutex);
    for (;;) {
      calls_changed.wait(lock, [&] { return closing || !calls.empty(); });
      if (calls.empty()) return;
      Call& call = calls.front();
      if (!call.stop.stop_requested()) {
        lock.unlock();
        run(call);
        lock.lock();
      }
      calls.pop_front();
    }
  }

  // The arguments are moved out of `params`: they may be a patch of tens of
  // megabytes, which the call should not hold twice.
  void call_tool(AnswerTo to, const json::Value& id, json::Value& params) {
    const json::Value* name = params.get("name");
    if (name == nullptr || !name->is_string()) {
      fail(to, id, invalid_params, "tools/call needs the tool's name");
      return;
    }
    if (!tools.knows(name->as_string())) {
      fail(to, id, invalid_params, "Unknown tool: " + name->as_string());
      return;
    }
    Call call;
    call.to = std::move(to);
    call.id = id;
    call.name = name->as_string();
    call.arguments = json::Object{};
    if (json::Value* given = params.get("arguments"); given != nullptr && !given->is_null()) {
      if (!given->is_object()) {
        fail(call.to, id, invalid_params, "the arguments of " + call.name + " must be an object");
        return;
      }
      call.arguments = std::move(*given);
    }
    if (const json::Value* meta = params.get("_meta"))
      if (const json::Value* t = meta->get("progressToken"); t != nullptr && valid_id(*t))
        call.progress_token = *t;
    std::unique_lock lock(calls_mutex);
    // A quick call with none before it runs here at once: the hand-over to
    // the call thread would cost more than many a call itself.
    if (calls.empty() && !tools.is_long(call.name)) {
      lock.unlock();
      run(call);
      return;
    }
    if (!worker.joinable()) {
      auto thread = start_thread("mcp-calls", [this] { work(); });
      if (!thread) {
        fail(call.to, id, internal_error, thread.error().to_string());
        return;
      }
      worker = std::move(*thread);
    }
    calls.push_back(std::move(call));
    calls_changed.notify_all();
  }

  void cancel(const json::Value& params) {
    const json::Value* id = params.get("requestId");
    if (id == nullptr) return;
    std::lock_guard lock(calls_mutex);
    for (Call& call : calls)
      if (call.id == *id) {
        call.cancelled = true;
        call.stop.request_stop();
      }
  }

  void request(AnswerTo to, const json::Value& id, std::string_view method, json::Value& params) {
    if (method == "initialize") {
      initialize(to, id, params);
    } else if (method == "ping") {
      reply(to, id, json::Object{});
    } else if (method == "tools/list") {
      reply(to, id, json::Object{{"tools", tools.list()}});
    } else if (method == "tools/call") {
      call_tool(std::move(to), id, params);
    } else {
      fail(to, id, method_not_found, "Method not found: " + std::string(method));
    }
  }

  void notification(std::string_view method, const json::Value& params) {
    if (method == "notifications/cancelled") cancel(params);
    // notifications/initialized and any other notification need no answer.
  }

  // One message, or one member of a batch.
  void handle(json::Value& message, AnswerTo to) {
    const json::Value* id = message.get("id");
    const json::Value no_id;
    const json::Value& reply_id = id != nullptr && valid_id(*id) ? *id : no_id;
    const json::Value* version = message.get("jsonrpc");
    const json::Value* method = message.get("method");
    if (!message.is_object() || version == nullptr || !version->is_string() ||
        version->as_string() != "2.0") {
      fail(to, reply_id, invalid_request, "Invalid Request: not a JSON-RPC 2.0 message");
      return;
    }
    if (method == nullptr) return;  // a response to nothing we asked
    if (!method->is_string() || (id != nullptr && !valid_id(*id))) {
      fail(to, reply_id, invalid_request,
           "Invalid Request: the method must be a text and the id a text or a number");
      return;
    }
    json::Value* params = message.get("params");
    json::Value empty = json::Object{};
    if (params != nullptr && !params->is_object()) {
      if (id != nullptr) fail(to, *id, invalid_params, "Invalid params: params must be an object");
      return;
    }
    if (id == nullptr)
      notification(method->as_string(), params != nullptr ? *params : empty);
    else
      request(std::move(to), *id, method->as_string(), params != nullptr ? *params : empty);
  }

  // The 2025-03-26 revision has clients send batches and servers answer
  // them; the revisions before and after it know none.
  void handle_batch(json::Array& members) {
    if (agreed_version != batch_protocol_version) {
      fail(nullptr, invalid_request,
           "Invalid Request: batches are answered only under protocol version " +
               std::string(batch_protocol_version));
      return;
    }
    if (members.empty()) {
      fail(nullptr, invalid_request, "Invalid Request: an empty batch");
      return;
    }
    if (members.size() > max_batch_members) {
      fail(nullptr, invalid_request,
           "Invalid Request: a batch holds at most " + std::to_string(max_batch_members) +
               " messages; this one holds " + std::to_string(members.size()));
      return;
    }
    auto batch = std::make_shared<Batch>(members.size());
    const AnswerTo reader(this, batch, members.size());
    for (std::size_t i = 0; i < members.size(); ++i) handle(members[i], AnswerTo(this, batch, i));
  }
};

void AnswerTo::give(json::Value message) {
  if (!batch_) {
    if (state_ == nullptr) return;
    state_->send(message);
    return;
  }
  const json::Value* id = message.get("id");
  settle(json::to_compact(message), id != nullptr ? *id : json::Value());
}

void AnswerTo::settle(std::string answer, const json::Value& id) {
  if (!batch_) return;
  const std::shared_ptr<Batch> batch = std::move(batch_);
  std::string whole;
  {
    std::lock_guard lock(batch->mutex);
    if (!answer.empty() && batch->bytes + answer.size() > max_batch_answer_bytes)
      answer = json::to_compact(json::Object{
          {"jsonrpc", "2.0"},
          {"id", id},
          {"error",
           error_object(internal_error, "the answers to one batch hold at most " +
                                            std::to_string(max_batch_answer_bytes / mb) +
                                            " MB; send this request on its own or in a smaller batch")}});
    batch->bytes += answer.size();
    batch->answers[place_] = std::move(answer);
    if (--batch->open > 0) return;
    std::size_t size = 2;
    for (const std::string& a : batch->answers) size += a.size() + 1;
    whole.reserve(size);
    for (std::string& a : batch->answers) {
      if (a.empty()) continue;
      whole += whole.empty() ? '[' : ',';
      whole += a;
      std::string().swap(a);
    }
  }
  // A batch of notifications alone is answered by nothing.
  if (whole.empty()) return;
  whole += ']';
  state_->send_text(whole);
}

Server::Server(Write write, ToolsOptions options)
    : state_(std::make_unique<State>(std::move(write), std::move(options))) {}

Server::~Server() {
  finish();
}

void Server::handle_line(std::string_view line) {
  // Past the bound a line is refused before it is parsed: its values would
  // take several times its size.
  if (line.size() > max_line_bytes) {
    line_too_long();
    return;
  }
  State& s = *state_;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  if (holds_more_values(line, max_message_values)) {
    s.fail(nullptr, invalid_request,
           "Invalid Request: the message holds more than " + std::to_string(max_message_values) +
               " values, the most one message may hold (no project that opens holds more)");
    return;
  }
  auto parsed = json::parse(line);
  if (!parsed) {
    s.fail(nullptr, parse_error, "Parse error: " + parsed.error().to_string());
    return;
  }
  if (parsed->is_array()) {
    s.handle_batch(parsed->as_array());
    return;
  }
  s.handle(*parsed, AnswerTo(&s, nullptr, 0));
}

void Server::line_too_long() {
  state_->fail(nullptr, invalid_request,
               "Invalid Request: the message is longer than " + std::to_string(max_line_bytes / mb) +
                   " MB, the most one message may hold (a project of " +
                   std::to_string(project::max_project_json_bytes / mb) +
                   " MB, the largest that opens, and the request around it)");
}

void Server::finish() {
  State& s = *state_;
  {
    std::lock_guard lock(s.calls_mutex);
    for (Call& call : s.calls) call.stop.request_stop();
    s.closing = true;
  }
  s.calls_changed.notify_all();
  if (s.worker.joinable()) s.worker.join();
  s.tools.finish();
}

namespace {

// The message and its line feed in one write where the pipe takes it.
bool write_line(int fd, std::string_view message) {
  std::size_t done = 0;
  const std::size_t total = message.size() + 1;
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < message.size())
      parts[count++] = {const_cast<char*>(message.data() + done), message.size() - done};
    parts[count++] = {const_cast<char*>("\n"), 1};
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int serve(int in_fd, int out_fd, ToolsOptions options, int stop_fd) {
  log::make_ready();
  // Answers of megabytes are made and dropped call after call: their memory
  // stays with the process instead of going back to the system each time.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  Server server([out_fd](std::string_view message) { (void)write_line(out_fd, message); },
                std::move(options));
  std::string buffer;
  std::size_t scanned = 0;
  bool skipping = false;  // inside a line past max_line_bytes
  std::array<char, 1 << 16> chunk{};
  for (;;) {
    if (stop_fd >= 0) {
      pollfd ready[2] = {{in_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready[1].revents != 0) break;
    }
    const ssize_t n = ::read(in_fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = buffer.find('\n', std::max(start, scanned));
      if (end == std::string::npos) break;
      if (!skipping) server.handle_line(std::string_view(buffer).substr(start, end - start));
      skipping = false;
      start = end + 1;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
    if (buffer.size() > max_line_bytes) {
      if (!skipping) server.line_too_long();
      skipping = true;
      buffer.clear();
      scanned = 0;
    }
  }
  if (!skipping && !buffer.empty()) server.handle_line(buffer);
  server.finish();
  return exit_ok;
}

}  // namespace cw::tool::mcp
