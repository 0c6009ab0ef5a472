/*
 * Finds the ffmpeg and ffprobe programs, builds and starts their command lines, asks ffmpeg which
 * encoders work, and prepares the paths it is given as inputs. Each program is searched for once
 * per process; ffmpeg_command joins the path found with the leading options of a kind, and the
 * functions that run ffmpeg here start from it. Input files go through input_path, which makes the
 * path absolute and, for a playlist, checks its entries and may lead the path through a link. The
 * answers about encoders are kept in statics that threads may share.
 */
#include "cw/media/ffmpeg.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"

namespace cw::media {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

std::optional<fs::path> program_folder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // If the path cannot be made canonical, the text of the link is still good enough to take the
  // folder from.
  fs::path canonical = fs::canonical(self, ec);
  return (ec ? self : canonical).parent_path();
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// The order decides which copy wins: the variable, the folders around the program, PATH, then two
// usual install folders. A variable that names no regular file is passed over and the search goes
// on. The result can be relative, when the variable or a PATH entry is.
std::optional<fs::path> resolve_ffmpeg_path(std::string_view name, std::string_view env_var) {
  // getenv needs a terminated string, which a string_view does not promise.
  std::string var(env_var);
  if (const char* value = std::getenv(var.c_str()); value != nullptr && *value != '\0') {
    fs::path p(value);
    if (regular_file(p)) return p;
  }

  if (auto base = program_folder()) {
    static constexpr const char* folders[] = {
        "",
        "../Resources/bin/",
        "bin/",
        "../ffmpeg-static/linux-x86_64/",
        "../ffmpeg-static/arm64/",
        "../ffmpeg-static/x86_64/",
    };
    for (const char* folder : folders) {
      fs::path p = *base / folder / name;
      if (regular_file(p)) return p;
    }
  }

  // The search path: folders in order, executable regular files only (the
  // POSIX counterpart of PATHEXT). An empty entry is skipped rather than taken
  // as the current folder, which is searched only when PATH names it.
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (true) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) {
        fs::path p = fs::path(dir) / name;
        if (regular_file(p) && ::access(p.c_str(), X_OK) == 0) return p;
      }
      // Tested after the folder has been tried, so that the last one, with no colon behind it, is
      // searched too.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }

  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (regular_file(p)) return p;
  }
  return std::nullopt;
}

// A relative result is fixed against the current folder at once, so the path kept by ffmpeg_path
// names the same file after the process changes folder.
std::optional<fs::path> locate_tool(std::string_view name, std::string_view env_var) {
  auto path = resolve_ffmpeg_path(name, env_var);
  if (!path || path->is_absolute()) return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(*path, ec);
  if (ec) return std::nullopt;  // no current folder to resolve it against
  return absolute;
}

// A miss is kept as well: an ffmpeg installed while the process runs is not seen until the next
// start.
const std::optional<fs::path>& ffmpeg_path() {
  static const std::optional<fs::path> path = locate_tool("ffmpeg", "CW_FFMPEG");
  return path;
}

const std::optional<fs::path>& ffprobe_path() {
  static const std::optional<fs::path> path = locate_tool("ffprobe", "CW_FFPROBE");
  return path;
}

// -nostdin stops ffmpeg from taking commands from standard input; KeyCapture leaves it out so that
// keys sent there work. The job kinds add -y, which overwrites an existing output without asking.
// ProgressJob sends its reports to standard output, so the media itself has to go elsewhere.
std::vector<std::string> ffmpeg_head(FfmpegKind kind) {
  switch (kind) {
    case FfmpegKind::Plain:
      return {"-hide_banner", "-nostdin", "-loglevel", "error"};
    case FfmpegKind::Capture:
      return {"-hide_banner", "-loglevel", "warning", "-nostdin"};
    case FfmpegKind::KeyCapture:
      return {"-hide_banner", "-loglevel", "warning"};
    case FfmpegKind::Job:
      return {"-y", "-nostdin", "-hide_banner", "-loglevel", "error"};
    case FfmpegKind::ProgressJob:
      return {"-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats"};
    case FfmpegKind::Probe:
      return {"-v", "error"};
  }
  return {};
}

const std::optional<fs::path>& ffmpeg_program(FfmpegKind kind) {
  return kind == FfmpegKind::Probe ? ffprobe_path() : ffmpeg_path();
}

Result<Command> ffmpeg_command(FfmpegKind kind) {
  const auto& path = ffmpeg_program(kind);
  if (!path) return std::unexpected(MediaError::not_found());
  return Command(*path, ffmpeg_head(kind));
}

Result<Process> start_ffmpeg(std::vector<std::string> args, Stdio stdin_mode, Stdio stdout_mode,
                             std::size_t record_bytes) {
  auto command = ffmpeg_command();
  if (!command) return std::unexpected(command.error());
  for (auto& a : args) command->arg(std::move(a));
  command->stdin_mode = stdin_mode;
  command->stdout_mode = stdout_mode;
  command->stderr_mode = Stdio::Pipe;
  // Asks for room for two whole records, so one can be written while the other is read: 3110400
  // bytes a record asks for 6220800. A larger size already set stands.
  command->pipe_size = std::max(command->pipe_size, 2 * record_bytes);
  auto child = Process::start(*command);
  if (!child) return std::unexpected(MediaError::io(child.error()));
  return std::move(*child);
}

// In a line such as " V..... libx264 H.264 encoder" the first word holds flags and the second is
// the name. Only that word is compared, and in full, so a name that appears in a description, or
// begins a longer name, does not match.
bool listing_has_encoder(std::string_view listing, std::string_view name) {
  while (!listing.empty()) {
    auto nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing = nl == std::string_view::npos ? std::string_view() : listing.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The second run of non-space characters.
    std::size_t i = 0;
    auto skip_space = [&] {
      while (i < line.size() && is_space(line[i])) ++i;
    };
    auto skip_word = [&] {
      while (i < line.size() && !is_space(line[i])) ++i;
    };
    skip_space();
    skip_word();
    skip_space();
    std::size_t start = i;
    skip_word();
    if (i > start && line.substr(start, i - start) == name) return true;
  }
  return false;
}

bool ffmpeg_has_encoder(std::string_view name) {
  // ffmpeg runs once, on the first call, and threads that arrive meanwhile wait for it. If it
  // cannot be run the listing stays empty and the answer is false for any name.
  static const std::string listing = [] {
    auto cmd = ffmpeg_command();
    if (!cmd) return std::string();
    cmd->arg("-encoders");
    auto out = run_capture(*cmd);
    if (!out) return std::string();
    return unicode::to_valid_utf8(out->stdout_bytes);
  }();
  return listing_has_encoder(listing, name);
}

// Found by trial: a tenth of a second of 64x64 grey is encoded and thrown away, and the exit
// status is the answer. Looking in the listing first spares that run for an encoder ffmpeg does
// not have.
bool encoder_supports_pixel_format(std::string_view encoder, std::string_view pixel_format) {
  static std::mutex mutex;
  static std::map<std::string, bool, std::less<>> cache;
  std::string key = fmt::format("{}/{}", encoder, pixel_format);
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  bool answer = false;
  if (ffmpeg_has_encoder(encoder)) {
    if (auto cmd = ffmpeg_command()) {
      cmd->add_args({"-f", "lavfi", "-i", "color=c=gray:s=64x64:d=0.1", "-c:v"})
          .arg(encoder)
          .arg("-pix_fmt")
          .arg(pixel_format)
          .add_args({"-f", "null", "-"});
      auto status = run_status(*cmd);
      answer = status && status->success();
    }
  }
  // The lock is not held while ffmpeg runs, so a slow trial does not block other lookups. Two
  // threads may then try the same pair, and the later answer is stored.
  std::lock_guard lock(mutex);
  cache[key] = answer;
  return answer;
}

// An absolute path begins with a slash, so a file named "-y.mp4" cannot be read as an option. The
// path is tidied as text alone: "/a/./b.mp4" becomes "/a/b.mp4".
Result<std::string> tool_path(const fs::path& path) {
  if (path.empty()) {
    return std::unexpected(
        MediaError::io("empty file path", std::make_error_code(std::errc::invalid_argument)));
  }
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return std::unexpected(MediaError::io(fmt::format("resolve {}", path.string()), ec));
  return abs.lexically_normal().string();
}

namespace {

// The entries a playlist names: its URI lines and the URI="..." of its tags.
std::vector<std::string> playlist_entries(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    if (line.front() != '#') {
      out.emplace_back(line);
      continue;
    }
    // A tag may hold several; the search goes on from the start of the value just taken.
    for (std::size_t at = line.find("URI=\""); at != std::string_view::npos; at = line.find("URI=\"", at)) {
      at += 5;
      std::size_t close = line.find('"', at);
      out.emplace_back(
          line.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at));
      // With no closing quote the rest of the line was taken as the entry, so input_path still
      // checks it.
      if (close == std::string_view::npos) break;
    }
  }
  return out;
}

// Whether the bytes begin as an HLS playlist does; ffmpeg reads such a file as
// one whatever its name.
bool starts_as_playlist(std::string_view head) {
  // A UTF-8 byte order mark may stand before the tag.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  return head.starts_with("#EXTM3U");
}

// Whether ffmpeg's playlist reader keeps the path as it is when it
// resolves the segments' names against it: it reads the path as a URL, so
// a "#" or "?" in a folder's name ends the path there.
bool plain_url_path(std::string_view path) {
  return std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
  });
}

// Links with plain names to the folders of playlists whose paths are not
// plain, in a folder of this process's own (mode 0700) that goes at exit.
// ffmpeg reads such a playlist and its segments through the link.
class PlaylistLinks {
 public:
  ~PlaylistLinks() {
    if (folder_.empty()) return;
    std::error_code ec;
    // Removes the links themselves, not the folders they lead to.
    fs::remove_all(folder_, ec);
  }

  // The plain path of `playlist` (absolute, normal) through a link to its folder.
  Result<std::string> plain_path(const fs::path& playlist) {
    // Held throughout, so that two threads neither make two folders nor give one number to two
    // links.
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
      if (auto made = make_folder(); !made) return std::unexpected(made.error());
    }
    const fs::path target = playlist.parent_path();
    auto it = links_.find(target);
    if (it == links_.end()) {
      // Entries are not removed from the map, so its size is a number not yet used. "/clips/My
      // #1/list.m3u8" becomes "<folder>/0/list.m3u8", and another playlist from the same folder
      // shares link 0.
      fs::path link = folder_ / std::to_string(links_.size());
      std::error_code ec;
      fs::create_directory_symlink(target, link, ec);
      if (ec) return std::unexpected(MediaError::io(fmt::format("link {}", link.string()), ec));
      it = links_.emplace(target, std::move(link)).first;
    }
    return (it->second / playlist.filename()).string();
  }

 private:
  Result<void> make_folder() {
    std::string base = "/tmp";
    // A TMPDIR that is relative or not plain is passed over, since links made there would have the
    // very trouble they are meant to avoid.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/' && plain_url_path(tmp))
      base = tmp;
    std::string pattern = fs::path(base).lexically_normal().string() + "/cw-playlists-XXXXXX";
    // mkdtemp writes the final name over the X's, so the string must be writable.
    if (::mkdtemp(pattern.data()) == nullptr)
      return std::unexpected(MediaError::io(fmt::format("make a folder in {}", base),
                                            std::error_code(errno, std::generic_category())));
    // Set only on success: after a failure the next call tries again and the destructor has
    // nothing to remove.
    folder_ = pattern;
    return {};
  }

  std::mutex mutex_;
  fs::path folder_;
  std::map<fs::path, fs::path> links_;
};

}  // namespace

Result<std::string> input_path(const fs::path& path) {
  auto abs = tool_path(path);
  if (!abs) return abs;
  // A named pipe or a device would keep ffmpeg waiting for good; a missing
  // file is ffmpeg's to report, as any missing input.
  auto fd = open_regular_file(*abs, Links::Follow);
  if (!fd && fd.error().errno_value() == ENOENT) return abs;
  if (!fd && fd.error().errno_value() == EISDIR) return abs;
  if (!fd) return std::unexpected(MediaError::io(std::move(fd.error())));
  char head[16];
  ssize_t got = ::pread(fd->get(), head, sizeof head, 0);
  // Either sign is enough, the extension or the first bytes. A failed or empty read counts as no
  // sign.
  if (!is_playlist(path) && !(got > 0 && starts_as_playlist({head, static_cast<std::size_t>(got)})))
    return abs;
  auto text = read_file(*abs, Links::Follow);
  if (!text) return std::unexpected(MediaError::io(std::move(text.error())));
  fs::path folder = fs::path(*abs).parent_path();
  for (const auto& entry : playlist_entries(*text)) {
    // No other protocol, folder or file: only segments beside the playlist,
    // and files there (a named pipe would stall the read).
    auto kind = is_plain_file_name(entry) ? entry_kind(folder / entry, Links::NoFollow) : EntryKind::Link;
    bool inside =
        entry.find(':') == std::string::npos && (kind == EntryKind::File || kind == EntryKind::None);
    if (!inside)
      return std::unexpected(
          MediaError::io(file_error(fmt::format("playlist entry \"{}\" of", unicode::to_valid_utf8(entry)),
                                    *abs, FileErrc::outside_folder)));
  }
  if (plain_url_path(fs::path(*abs).parent_path().string())) return abs;
  static PlaylistLinks links;
  return links.plain_path(*abs);
}

// The whitelist is an input option and applies to the -i that follows it, so it has to come first.
void add_input(Command& command, std::string_view argument, std::string_view protocols) {
  command.arg("-protocol_whitelist").arg(protocols).arg("-i").arg(argument);
}

// The case must match, but input_path still knows a list named ".M3U8" by its first bytes.
bool is_playlist(const fs::path& path) {
  return path.extension() == ".m3u8";
}

// ffmpeg reads a bare number as seconds: 1500 gives "1.500", and 0.4 rounds to "0.000".
std::string seconds_text(double ms) {
  return fmt::format("{:.3f}", ms / 1000.0);
}

// The fewest digits that read back as the same double: 0.1 gives "0.1".
std::string shortest_decimal(double value) {
  return fmt::format("{}", value);
}

}  // namespace cw::media
