// The projects `cw mcp` works on: a package folder the agent names, opened
// once and kept with what the tools read of its recording (the size, the
// sound channels, the input activity and its automatic zooms), read again
// when its project.json changed on disk, and saved after each change. Each
// call lends the tools the editor's own tool host over the package.
//
// Threads: one caller at a time (the tools' lock).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "assistant/host/services_host.hpp"
#include "cw/agent/tool_context.hpp"
#include "cw/project/store.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/sources.hpp"

namespace cw::tool::mcp {

// What tells one project.json from another: a save replaces the file.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> project_file_stamp(const std::filesystem::path& folder);

// The package as last read or saved (its project equals the context's
// between calls, so a call that reads only copies nothing), its recording
// and the tools' context over it; its transcript is read again when the
// transcripts folder changed.
struct OpenProject {
  project::ProjectPackage package;
  std::optional<session::RecordingSources> sources;  // none: no readable recording
  agent::ToolContext context;
  FileStamp stamp;
  std::optional<FileStamp> transcripts;  // the transcripts folder's when the transcript was read
};

// The undo steps of the catalogue's `undo` kept per project.
inline constexpr std::size_t kept_undo_steps = 30;

// A package path as the agent gives it: made absolute (against the working
// folder) and checked to be a package. The error is one line for the agent:
// "there is no project at …", "… is not a Clipwright project (a .clipwright
// package folder)".
std::expected<std::filesystem::path, std::string> project_path(std::string_view given);

// The recording and the ToolContext's parts derived from it, for `p.package`.
void fill_recording_context(OpenProject& p);
// The context's transcript: the caption words of the package's transcript
// files, as the editor builds its captions (the microphone's at their
// session's time, the voice-overs' where their takes play).
void fill_transcript(OpenProject& p);

// What the calls' tool hosts share: the services they call, the asset
// folders (found at the first call) and the photo and music results, which
// a later call (use_photo after search_photos) takes from.
struct HostShared {
  std::optional<studio::HostServices> services;  // none until the first call: the program's
  std::optional<session::AssetRoots> asset_roots;
  std::shared_ptr<studio::HostResults> results = std::make_shared<studio::HostResults>();
};
// The tool host of one call on `p`: the editor's, over the package as it is
// now, taking every path the agent names as its user's; made at the call's
// first use of it, and used only while the call runs.
std::shared_ptr<agent::ToolHost> call_host(HostShared& shared, const OpenProject& p, std::stop_token stop);

class OpenProjects {
 public:
  // The package at `folder` (a checked project_path), read when it is new
  // or its file changed since; an outside change drops the undo steps (they
  // would undo the other writer's change too).
  std::expected<OpenProject*, std::string> open(const std::filesystem::path& folder);
  // Saves the context's project of `p`, which a call changed (the caller
  // holds the package's write lock), keeping the project as it was before
  // as the newest undo step unless `undone` (the change was the catalogue's
  // undo, which took its steps off itself). A failed save puts the project back.
  std::expected<void, std::string> save_change(OpenProject& p, bool undone);

  std::optional<std::filesystem::path> current;  // opened or made last

 private:
  std::map<std::filesystem::path, OpenProject> open_;
};

// The timeline's length of a project in ms.
double project_length_ms(const project::Project& project);

}  // namespace cw::tool::mcp
