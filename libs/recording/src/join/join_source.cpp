// A recording folder read for a join, and the lookups the join makes on it.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cw/core/files.hpp"
#include "cw/project/recording_folder.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

namespace {

// Reads a recording folder into a JoinSource and answers the join's questions about it: where each
// channel's file is and how late it started, which channel number is free, and which cursor images
// to copy. read_join_source must succeed first, since the lookups work on the metadata, folder and
// screen start it stores. They treat absent or mistyped fields as having no answer rather than as
// errors.
const json::Array* array_at(const json::Value& v, std::string_view key) {
  auto* a = v.get(key);
  return a && a->is_array() ? &a->as_array() : nullptr;
}

bool type_in(const json::Value& recorder, const std::vector<std::string_view>& types) {
  auto* t = recorder.get("type");
  std::string_view type = t && t->is_string() ? std::string_view(t->as_string()) : std::string_view();
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::optional<double> number_at(const json::Value& v, std::string_view key) {
  auto* n = v.get(key);
  if (n && n->is_number()) return n->as_number();
  return std::nullopt;
}

}  // namespace

// The comparisons are negated so that NaN is refused along with zero and negative sizes.
std::optional<project::Rect> read_positive_rect(const json::Value& value) {
  auto r = project::Rect::deserialize(value);
  if (!r || !(r->width > 0) || !(r->height > 0)) return std::nullopt;
  return *r;
}

// Takes the number from an id such as channel-3-microphone, which gives 3. An id with no number
// there, with other characters beside it, or with one too large for 64 bits gives nothing.
std::optional<std::uint64_t> recorder_channel_index(const json::Value& recorder) {
  auto* id = recorder.get("id");
  if (!id || !id->is_string()) return std::nullopt;
  std::string_view rest = id->as_string();
  while (rest.starts_with("channel-")) rest.remove_prefix(8);
  rest = rest.substr(0, rest.find('-'));
  // from_chars accepts no plus sign, so one is taken off first.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

Result<JoinSource> read_join_source(const std::filesystem::path& dir) {
  auto path = dir / "metadata.json";
  auto text = read_file(path, Links::NoFollow);
  if (!text) return std::unexpected(RecordingError::io(path, text.error().errno_value()));
  auto doc = json::parse(*text);
  if (!doc) return std::unexpected(RecordingError::json(doc.error()));
  // An absent list is read as an empty one and ends in the refusal for having no screen video.
  static const json::Array none;
  const json::Array* recorders = array_at(*doc, "recorders");
  if (!recorders) recorders = &none;
  auto screen = std::find_if(recorders->begin(), recorders->end(), [](const json::Value& r) {
    return r.is_object() && type_in(r, {"display", "window"});
  });
  if (screen == recorders->end()) {
    return std::unexpected(RecordingError::invalid_config("the recording has no screen video"));
  }
  auto* sessions = array_at(*screen, "sessions");
  // The join places everything by one screen start and one length, so exactly one session is
  // required.
  if (!sessions || sessions->size() != 1) {
    return std::unexpected(
        RecordingError::invalid_config("a recording that was paused and resumed cannot be joined yet"));
  }
  JoinSource source;
  source.dir = dir;
  source.screen_session = (*sessions)[0];
  auto* name = source.screen_session.get("outputFilename");
  if (!name || !name->is_string()) {
    return std::unexpected(RecordingError::invalid_config("the screen video has no file"));
  }
  // Has to come before the probe, which opens the name joined to dir.
  if (auto plain = check_plain_names(*doc); !plain) return std::unexpected(plain.error());
  source.screen_file = name->as_string();
  auto probe = probe_video(dir / source.screen_file);
  if (!probe) return std::unexpected(probe.error());
  source.screen_probe = *probe;

  const json::Value* configuration = screen->get("configuration");
  std::optional<project::Rect> bounds;
  // The first usable rectangle wins: the session's bounds, then the configured crop, then the
  // video's own pixel size at 0, 0.
  if (auto* b = source.screen_session.get("bounds")) bounds = read_positive_rect(*b);
  if (!bounds && configuration) {
    if (auto* crop = configuration->get("cropRect")) bounds = read_positive_rect(*crop);
  }
  source.bounds = bounds.value_or(
      project::Rect{0, 0, static_cast<double>(probe->width), static_cast<double>(probe->height)});
  if (configuration && configuration->is_object()) {
    source.bounds_moves = project::bounds_moves_from(configuration->get("cwBoundsMoves"));
    source.parts = project::parts_from(configuration->get("cwParts"));
  }
  source.screen_start_ms = number_at(source.screen_session, "processTimeStartMs").value_or(0);
  // Must stay last: screen, sessions and configuration point into the document being moved. The
  // session was copied earlier for the same reason.
  source.metadata = std::move(*doc);
  return source;
}

// The document's first session is preferred, then the screen's; 0 when neither gives a time.
double JoinSource::unix_start_ms() const {
  if (auto* s = array_at(metadata, "sessions"); s && !s->empty()) {
    if (auto v = number_at((*s)[0], "unixStartMs")) return *v;
  }
  return number_at(screen_session, "unixStartMs").value_or(0);
}

// One above the highest number in use, so ids 1, 2 and 5 give 6 and gaps are not refilled. Without
// a numbered recorder it is 2, because 1 is the number in display_stem's fallback name.
std::uint64_t JoinSource::next_channel_index() const {
  std::optional<std::uint64_t> best;
  if (auto* recorders = array_at(metadata, "recorders")) {
    for (const auto& r : *recorders) {
      if (auto n = recorder_channel_index(r); n && (!best || *n > *best)) best = n;
    }
  }
  return best ? *best + 1 : 2;
}

// Passes over recorders without sessions, so a caller may take the first session of the result
// unchecked. The result is a copy.
std::optional<json::Value> JoinSource::find_recorder(const std::vector<std::string_view>& types) const {
  if (auto* recorders = array_at(metadata, "recorders")) {
    for (const auto& r : *recorders) {
      auto* sessions = array_at(r, "sessions");
      if (type_in(r, types) && sessions && !sessions->empty()) return r;
    }
  }
  return std::nullopt;
}

std::optional<ChannelFile> JoinSource::channel_file(const std::vector<std::string_view>& types) const {
  auto recorder = find_recorder(types);
  if (!recorder) return std::nullopt;
  const auto& session = recorder->get("sessions")->as_array()[0];
  auto* name = session.get("outputFilename");
  if (!name || !name->is_string() || !is_plain_file_name(name->as_string())) return std::nullopt;
  // A recorder whose file is gone counts as no channel, so the join fills that half instead of
  // failing.
  if (entry_kind(dir / name->as_string(), Links::Follow) != EntryKind::File) return std::nullopt;
  ChannelFile file{name->as_string(), 0};
  // Both times are on the recording's own process clock: a start of 1200 against a screen start of
  // 1000 gives 200. The offset is negative for a channel that began before the screen, and stays 0
  // when no start is given.
  if (auto start = number_at(session, "processTimeStartMs")) file.offset_ms = *start - screen_start_ms;
  return file;
}

std::optional<std::string> JoinSource::cursor_images_folder() const {
  if (auto* recorders = array_at(metadata, "recorders")) {
    for (const auto& r : *recorders) {
      auto* t = r.get("type");
      if (!t || !t->is_string() || t->as_string() != "cursor") continue;
      auto* folder = r.get("cursorImagesFolder");
      if (folder && folder->is_string()) return folder->as_string();
      // The first cursor recorder decides, even if a later one names a folder.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Only lists the copies and touches no file. A missing, unreadable or badly named folder gives an
// empty list, so cursor images cannot make a join fail.
Result<std::vector<FileCopy>> cursor_image_copies(const JoinSource& target, const JoinSource& other) {
  auto folder = other.cursor_images_folder();
  if (!folder || !is_plain_file_name(*folder)) return std::vector<FileCopy>{};
  auto src = other.dir / *folder;
  std::string dst_folder = target.cursor_images_folder().value_or("cursors");
  if (!is_plain_file_name(dst_folder)) return std::vector<FileCopy>{};
  auto entries = list_folder(src, Links::NoFollow);
  if (!entries) return std::vector<FileCopy>{};
  std::vector<FileCopy> copies;
  for (const auto& e : *entries) {
    if (e.kind != EntryKind::File) continue;  // links are never followed out of the other recording
    // Whatever already has this name in the target stays, even if its content differs, so A's own
    // images are not overwritten.
    if (entry_kind(target.dir / dst_folder / e.name, Links::NoFollow) != EntryKind::None) continue;
    copies.push_back({src / e.name, dst_folder, e.name});
  }
  return copies;
}

}  // namespace cw::recording
