// Joining and trimming the input-event and cursor lists of recordings.

#include <cerrno>
#include <cmath>

#include "cw/core/files.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

namespace {

struct InputFileKey {
  std::string_view key;
  std::string_view default_name;
};
constexpr InputFileKey INPUT_FILE_KEYS[] = {
    {"mouseMovesFilename", "mousemoves-0.json"},
    {"mouseClicksFilename", "mouseclicks-0.json"},
    {"keyStrokesFilename", "keystrokes-0.json"},
};

std::optional<double> number_at(const json::Value& v, std::string_view key) {
  auto* n = v.get(key);
  if (n && n->is_number()) return n->as_number();
  return std::nullopt;
}

const json::Value* first_session(const json::Value& recorder) {
  auto* s = recorder.get("sessions");
  if (s && s->is_array() && !s->as_array().empty()) return &s->as_array()[0];
  return nullptr;
}

const json::Value* string_at(const json::Value* v, std::string_view key) {
  if (!v) return nullptr;
  auto* s = v->get(key);
  return s && s->is_string() ? s : nullptr;
}

Result<std::vector<json::Value>> read_events(const std::filesystem::path& dir, std::string_view name) {
  if (!is_plain_file_name(name)) {
    return std::unexpected(RecordingError::invalid_config("the recording names a file outside its folder: " +
                                                          std::string(name)));
  }
  return read_event_list(dir / name);
}

std::vector<json::Value> kept_before(std::vector<json::Value> list, double end) {
  std::vector<json::Value> kept;
  for (auto& e : list) {
    if (!e.is_object()) continue;
    auto t = number_at(e, "processTimeMs");
    if (t && *t < end) kept.push_back(std::move(e));
  }
  return kept;
}

}  // namespace

Result<std::vector<json::Value>> read_event_list(const std::filesystem::path& path) {
  auto text = read_file(path, Links::NoFollow);
  if (!text) {
    if (text.error().errno_value() == ENOENT) return std::vector<json::Value>{};
    return std::unexpected(
        RecordingError::io(path, text.error().errno_value() ? text.error().errno_value() : EIO));
  }
  json::TextReader reader(*text);
  int next = reader.peek();
  if (next != '[') {
    auto v = json::parse(*text);  // the reader's own message for what is there
    if (!v) return std::unexpected(RecordingError::json(v.error()));
    return std::unexpected(
        RecordingError::json(json::Error{"expected an array, found " + json::describe(*v), 1, 1}));
  }
  auto v = json::parse(*text);
  if (!v) return std::unexpected(RecordingError::json(v.error()));
  return std::move(v->as_array());
}

std::string event_list_text(const std::vector<json::Value>& values) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ",\n";
    json::write_compact(out, values[i]);
  }
  out += "\n]";
  return out;
}

Result<void> write_event_list(const std::filesystem::path& path, const std::vector<json::Value>& values) {
  if (auto r = write_file_atomic(path, event_list_text(values)); !r) {
    return std::unexpected(RecordingError::io(path, r.error().errno_value() ? r.error().errno_value() : EIO));
  }
  return {};
}

json::Value session_with_timing(const json::Value& source, std::string_view output_file_name) {
  json::Object o;
  o.push_back("outputFilename", std::string(output_file_name));
  for (std::string_view key :
       {"durationMs", "processTimeStartMs", "processTimeEndMs", "unixStartMs", "unixEndMs"}) {
    auto* v = source.get(key);
    o.push_back(std::string(key), v ? *v : json::Value(nullptr));
  }
  return o;
}

std::string cursors_info_file(const json::Value& recorder) {
  if (auto* f = recorder.get("cursorsInfoFile"); f && f->is_string()) return f->as_string();
  return default_cursors_info_file();
}

Result<void> join_recording_parts(const JoinSource& a, const JoinSource& b, const JoinPlan& plan,
                                  const std::filesystem::path& out_dir, const json::Value& metadata,
                                  std::vector<json::Value>& new_recorders) {
  auto in_b = b.find_recorder({"input"});
  if (!in_b) return {};
  auto in_a = a.find_recorder({"input"});
  const json::Value* sb = first_session(*in_b);
  const double b_start = number_at(*sb, "processTimeStartMs").value_or(b.screen_start_ms);
  double a_start = a.screen_start_ms;
  if (in_a) a_start = number_at(*first_session(*in_a), "processTimeStartMs").value_or(a.screen_start_ms);
  const double a_end = a_start + a.screen_probe.duration_ms;
  const Vec2 a_origin = a.bounds_moves.empty() ? Vec2{a.bounds.x, a.bounds.y}
                                               : Vec2{a.bounds_moves.back().x, a.bounds_moves.back().y};

  json::Value sa = in_a ? *first_session(*in_a) : session_with_timing(a.screen_session, "");
  if (sa.is_null()) sa = json::Object{};
  if (sa.is_object()) sa.as_object().swap_remove("outputFilename");
  if (!sa.is_object()) sa = json::Object{};

  auto move_event = [&](json::Value& e) -> bool {
    if (!e.is_object()) return false;
    auto t = number_at(e, "processTimeMs");
    if (!t) return false;
    const double t2 = (*t - b_start) + a_end;
    e.as_object().insert("processTimeMs", float_value(t2));
    if (auto u = number_at(e, "unixTimeMs")) e.as_object().insert("unixTimeMs", float_value((t2 + *u) - *t));
    auto x = number_at(e, "x");
    auto y = number_at(e, "y");
    if (x && y) {
      Vec2 origin{b.bounds.x, b.bounds.y};
      for (const auto& m : b.bounds_moves) {
        if (m.t <= *t) origin = {m.x, m.y};
      }
      double nx = (((*x - origin.x) / b.bounds.width) * plan.appended_size.x + plan.appended_offset.x) *
                      plan.bounds_per_pixel.x +
                  a_origin.x;
      double ny = (((*y - origin.y) / b.bounds.height) * plan.appended_size.y + plan.appended_offset.y) *
                      plan.bounds_per_pixel.y +
                  a_origin.y;
      e.as_object().insert("x", float_value(nx));
      e.as_object().insert("y", float_value(ny));
    }
    return true;
  };

  for (const auto& [key, default_name] : INPUT_FILE_KEYS) {
    std::string name_a(default_name);
    if (auto* s = string_at(&sa, key)) name_a = s->as_string();
    sa.as_object().insert(std::string(key), name_a);
    auto list_a = read_events(a.dir, name_a);
    if (!list_a) return std::unexpected(list_a.error());
    auto out = kept_before(std::move(*list_a), a_end);
    if (auto* name_b = string_at(sb, key)) {
      auto list_b = read_events(b.dir, name_b->as_string());
      if (!list_b) return std::unexpected(list_b.error());
      for (auto& e : *list_b) {
        if (move_event(e)) out.push_back(std::move(e));
      }
    }
    if (!is_plain_file_name(name_a)) {
      return std::unexpected(
          RecordingError::invalid_config("the recording names a file outside its folder: " + name_a));
    }
    if (auto w = write_event_list(out_dir / name_a, out); !w) return w;
  }
  if (!in_a) {
    json::Object r;
    r.push_back("configuration", recorder_configuration(*in_b));
    r.push_back("id", "channel-0-input");
    r.push_back("sessions", json::Array{sa});
    r.push_back("type", "input");
    new_recorders.emplace_back(std::move(r));
  }

  // Cursor lists.
  auto cur_b = b.find_recorder({"cursor"});
  if (!cur_b) {
    if (auto* recs = b.metadata.get("recorders"); recs && recs->is_array()) {
      for (const auto& r : recs->as_array()) {
        if (recorder_type(r) == "cursor") {
          cur_b = r;
          break;
        }
      }
    }
  }
  if (!cur_b) return {};
  const json::Value* cur_a = nullptr;
  if (auto* recs = metadata.get("recorders"); recs && recs->is_array()) {
    for (const auto& r : recs->as_array()) {
      if (recorder_type(r) == "cursor") {
        cur_a = &r;
        break;
      }
    }
  }
  std::vector<json::Value> list;
  if (cur_a) {
    auto la = read_events(a.dir, cursors_info_file(*cur_a));
    if (!la) return std::unexpected(la.error());
    list = std::move(*la);
  }
  auto lb = read_events(b.dir, cursors_info_file(*cur_b));
  if (!lb) return std::unexpected(lb.error());
  auto id_of = [](const json::Value& e) {
    auto* id = e.get("id");
    return id ? *id : json::Value(nullptr);
  };
  for (auto& e : *lb) {
    auto id = id_of(e);
    bool seen = std::any_of(list.begin(), list.end(), [&](const json::Value& x) { return id_of(x) == id; });
    if (!seen) list.push_back(std::move(e));
  }
  std::string name = cur_a ? cursors_info_file(*cur_a) : default_cursors_info_file();
  if (auto w = write_event_list(out_dir / name, list); !w) return w;
  if (!cur_a) {
    json::Object r;
    r.push_back("configuration", json::Object{});
    r.push_back("cursorImagesFolder", "cursors");
    r.push_back("cursorsInfoFile", "cursors.json");
    r.push_back("id", "channel-0-cursor");
    r.push_back("type", "cursor");
    new_recorders.emplace_back(std::move(r));
  }
  return {};
}

Result<void> trim_input_events(const std::filesystem::path& src, const std::filesystem::path& dst,
                               const json::Value& metadata, double keep_ms) {
  auto* recs = metadata.get("recorders");
  if (!recs || !recs->is_array()) return {};
  const json::Value* input = nullptr;
  const json::Value* screen = nullptr;
  for (const auto& r : recs->as_array()) {
    auto t = recorder_type(r);
    if (!input && t == "input") input = &r;
    if (!screen && (t == "display" || t == "window")) screen = &r;
  }
  if (!input) return {};
  static const json::Value null_session;
  const json::Value* session = first_session(*input);
  if (!session) session = &null_session;
  std::optional<double> start = number_at(*session, "processTimeStartMs");
  if (!start && screen) {
    if (auto* s = first_session(*screen)) start = number_at(*s, "processTimeStartMs");
  }
  if (!start) return {};
  const double cut = *start + keep_ms;
  for (const auto& row : INPUT_FILE_KEYS) {
    auto* name = string_at(session, row.key);
    if (!name || !is_plain_file_name(name->as_string())) continue;
    if (entry_kind(src / name->as_string(), Links::NoFollow) != EntryKind::File) continue;
    auto list = read_event_list(src / name->as_string());
    if (!list) return std::unexpected(list.error());
    if (auto w = write_event_list(dst / name->as_string(), kept_before(std::move(*list), cut)); !w) return w;
  }
  return {};
}

}  // namespace cw::recording
