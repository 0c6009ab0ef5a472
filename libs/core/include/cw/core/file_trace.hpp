// A record of every durable step the file layer takes, for tests that replay
// a power cut at each step (see the store's fault-injection test). Off unless
// a recorder is set; a set recorder sees the steps of every thread, so tests
// set it only around work on one thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace cw::file_trace {

enum class Op {
  Create,      // a new empty file at `path`
  Write,       // `bytes` appended to the file at `path` (not yet durable)
  Flush,       // the file at `path` holds its written bytes durably (fdatasync)
  Rename,      // `path` renamed to `to`, replacing a file there
  Link,        // a new name `to` for the file at `path`
  Remove,      // the file at `path` removed
  MakeFolder,  // a new empty folder at `path`
  SyncFolder,  // the entries of the folder at `path` are durable (fsync)
};

struct Event {
  Op op;
  const std::filesystem::path& path;
  const std::filesystem::path& to;
  std::string_view bytes;
};

using Recorder = std::function<void(const Event&)>;

// Sets the recorder (an empty one stops recording). Not to be changed while
// another thread is in the file layer.
void set_recorder(Recorder recorder);

// Called by the file layer.
bool recording();
void record(Op op, const std::filesystem::path& path, const std::filesystem::path& to = {},
            std::string_view bytes = {});

}  // namespace cw::file_trace
