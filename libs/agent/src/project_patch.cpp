/*
 * Applies a list of replace, add and remove operations to a project, all or nothing. The project
 * is serialized to a JSON document, apply_one edits that document one operation after another, and
 * the result is read back and checked before it takes the place of the old project. A refused
 * patch returns a message and leaves context.project as it was. Paths are walked by find_pointer,
 * one segment at a time, through child.
 */
#include "cw/agent/project_patch.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cw/agent/tool_values.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/store.hpp"

namespace cw::agent {
namespace {

// "~1" is "/" and "~0" is "~"; any other "~" stays.
std::string unescape(std::string_view raw) {
  std::string token;
  token.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // One pass, left to right, so "~01" gives "~1": "~0" becomes "~", and the 1 after it is not
    // read again as part of an escape.
    if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
      token += raw[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      token += raw[i];
    }
  }
  return token;
}

std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number past 64 bits, such as 18446744073709551616, makes from_chars report an error and
  // counts as no index.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// A plain index, as inside a pointer: no sign, no leading zero.
std::optional<std::uint64_t> plain_index(std::string_view token) {
  if (token.size() > 1 && token[0] == '0') return std::nullopt;
  return parse_digits(token);
}

// The last segment of add and remove in a list: one leading "+" and leading
// zeros are allowed.
std::optional<std::uint64_t> list_position(std::string_view token) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  return parse_digits(token);
}

// One step of a walk. Null covers a missing key, an index that is malformed or past the end, and a
// value that is neither object nor list. The result points into the document, so inserting into or
// erasing from a list may leave it dangling.
json::Value* child(json::Value& at, const std::string& token) {
  if (at.is_object()) return at.as_object().find(token);
  if (at.is_array()) {
    auto& list = at.as_array();
    auto index = plain_index(token);
    if (!index || *index >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(*index)];
  }
  return nullptr;
}

using Step = std::expected<void, std::string>;

Step fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Edits doc in place and records the path only on success. After a failure doc still holds the
// edits of earlier operations, so the caller has to drop it.
Step apply_one(json::Value& doc, const json::Value& element, std::vector<std::string>& changed) {
  const json::Value* op_value = element.is_object() ? element.get("op") : nullptr;
  if (op_value == nullptr || !op_value->is_string()) return fail("each op needs `op`");
  const json::Value* path_value = element.get("path");
  if (path_value == nullptr || !path_value->is_string()) return fail("each op needs `path`");
  const std::string& op = op_value->as_string();
  const std::string& path = path_value->as_string();
  if (path == "/id" || path == "/version" || path == "/createdAt") return fail(path + " cannot be changed");
  const json::Value* value = element.get("value");
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return fail("`" + path + "` is not a JSON pointer (it starts with /)");
  // Cut at the last slash: "/config/output/aspectRatio" gives the parent "/config/output" and the
  // key "aspectRatio", while "/name" gives an empty parent, which find_pointer takes as the whole
  // document. The parent stays escaped here because find_pointer unescapes each segment itself;
  // doing it twice would turn "~01" into "/".
  const std::string parent_path = path.substr(0, slash);
  const std::string key = unescape(std::string_view(path).substr(slash + 1));
  json::Value* parent = find_pointer(doc, parent_path);
  if (parent == nullptr) return fail("nothing at " + parent_path);
  const auto needs_value = [&] { return fail("`" + op + "` at " + path + " needs a value"); };

  if (op == "replace") {
    // In a list this goes by plain_index, so "01" and "-" find nothing here, though add accepts
    // both.
    json::Value* target = child(*parent, key);
    if (target == nullptr) return fail("nothing at " + path + " to replace (use add)");
    if (value == nullptr) return needs_value();
    *target = *value;
  } else if (op == "add" || op == "remove") {
    if (parent->is_object()) {
      auto& object = parent->as_object();
      if (op == "add") {
        if (value == nullptr) return needs_value();
        object.insert(key, *value);
      } else if (!object.swap_remove(key)) {
        return fail("nothing at " + path);
      }
    } else if (parent->is_array()) {
      auto& list = parent->as_array();
      if (op == "add") {
        if (value == nullptr) return needs_value();
        if (key == "-") {
          list.push_back(*value);
        } else {
          auto at = list_position(key);
          if (!at) return fail("bad array index in " + path);
          // An index equal to the size appends: in a list of 3, add takes 0 to 3, while remove
          // takes 0 to 2.
          if (*at > list.size())
            return fail("index " + std::to_string(*at) + " is past the end of " + parent_path);
          list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at), *value);
        }
      } else {
        auto at = list_position(key);
        if (!at) return fail("bad array index in " + path);
        if (*at >= list.size()) return fail("nothing at " + path);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
      }
    } else {
      return fail(parent_path + " is not an object or a list");
    }
  } else {
    return fail("unsupported op `" + op + "` (use replace, add or remove)");
  }
  changed.push_back(path);
  return {};
}

std::string patch_summary(const std::vector<std::string>& changed) {
  // Operations are counted, not distinct settings: replacing one path twice reads as 2, and an
  // empty patch as 0.
  if (changed.size() != 1) return "Changed " + std::to_string(changed.size()) + " settings";
  std::string_view setting = strip_config_prefix(changed.front());
  while (!setting.empty() && setting.front() == '/') setting.remove_prefix(1);
  return "Changed " + std::string(setting);
}

}  // namespace

json::Value* find_pointer(json::Value& doc, std::string_view pointer) {
  if (pointer.empty()) return &doc;
  if (pointer.front() != '/') return nullptr;
  json::Value* at = &doc;
  std::size_t pos = 1;
  while (at != nullptr) {
    // Segments are cut at slashes before they are unescaped, so a "~1" inside a key does not split
    // it. In "/scenes/0" the first round takes "scenes" and moves pos to 8; the second finds no
    // further slash and takes the rest, "0".
    const std::size_t slash = pointer.find('/', pos);
    const std::size_t len = slash == std::string_view::npos ? pointer.npos : slash - pos;
    at = child(*at, unescape(pointer.substr(pos, len)));
    if (slash == std::string_view::npos) return at;
    pos = slash + 1;
  }
  return nullptr;
}

// The cast also picks the overload: passing doc on as const would call this same function without
// end.
const json::Value* find_pointer(const json::Value& doc, std::string_view pointer) {
  // The walk changes nothing; one body serves both.
  return find_pointer(const_cast<json::Value&>(doc), pointer);
}

ToolResult apply_project_patch(ToolContext& context, std::span<const json::Value> operations) {
  auto written = project::Project::serialize(context.project);
  if (!written) return std::unexpected(written.error().to_string());
  json::Value doc(std::move(*written));
  std::vector<std::string> changed;
  for (const auto& element : operations) {
    // Each operation sees the result of those before it, so removing "/a/0" twice drops the first
    // two items.
    if (auto ok = apply_one(doc, element, changed); !ok) return std::unexpected(std::move(ok.error()));
  }
  project::KeptSceneLists kept;
  // Taken before deserialize, which is handed doc by move; saved_file_problem uses the same
  // estimate later.
  const project::SavedFileEstimate file = project::estimate_saved_file(doc);
  // A form past the open's size is refused before its records are made:
  // they would take several times its size.
  if (auto problem = project::estimated_file_problem(file))
    return std::unexpected("the patched project is not valid: " + problem->text);
  auto read = project::Project::deserialize(std::move(doc));
  if (!read) return std::unexpected("the patched project is not valid: " + read.error().to_string());
  if (read->scenes.empty() || read->scenes.front().slices.empty()) {
    return std::unexpected(std::string("the project needs a scene with at least one clip"));
  }
  // What reads back must also make sense: the checks of opening, and the
  // order and ranges the editor keeps its items in.
  if (auto problem = project::new_edit_problem(context.project, *read))
    return std::unexpected("the patched project is not valid: " + *problem);
  // A project.json that could not be opened again (too large, too deep)
  // would leave nothing to mend it with.
  if (auto problem = project::saved_file_problem(*read, file))
    return std::unexpected("the patched project is not valid: " + problem->text);
  // The first write to context.project. It has to follow each return with an error, and also
  // new_edit_problem, which is given the old project beside the new one.
  context.project = std::move(*read);
  ToolOutcome outcome = ToolOutcome::changed(json::Object{{"ok", true}}, patch_summary(changed));
  // The read has just checked the first scene's lists by reading them: the
  // lanes are packed from those rather than read once more.
  if (!kept.scenes().empty() && kept.scenes().front()) {
    project::Scene& scene = context.project.scenes.front();
    (void)engine::pack_audio_lanes(scene, std::move(*kept.scenes().front()), context.project.config.audio,
                                   engine::Timeline(scene.slices));
    outcome.lanes_packed = true;
  }
  return outcome;
}

}  // namespace cw::agent
