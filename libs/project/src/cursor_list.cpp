/*
 * Reads a project's list of cursors and finds the image that belongs to a cursor id. The list goes
 * through the CursorInfo table, which is stricter than usual about its two nested records.
 * Failures come back as project errors.
 */
#include "cw/project/cursor_list.hpp"

#include <cerrno>

#include "cw/project/files.hpp"

namespace cw::project {

namespace {

// The kind of a member that takes only the object form of its record (Point
// and Size also read arrays elsewhere).
template <typename T>
const json::FieldKind& object_only_kind() {
  static const json::FieldKind kind = [] {
    json::FieldKind k = json::detail::kind_of<T>();
    // Both readers are replaced, the one for parsed values and the one for text; with just one, an
    // array would still pass on the other path. Each looks at the form first and then calls the
    // unchanged kind, not this copy, so there is no recursion.
    k.read = [](void* member, json::Value& v) -> json::Result<void> {
      if (!v.is_object()) return std::unexpected(json::invalid_type(v, T::record().expected()));
      return json::detail::kind_of<T>().read(member, v);
    };
    k.read_text = [](void* member, json::TextReader& r) -> json::Result<void> {
      if (r.peek() != '{') return std::unexpected(json::invalid_type_at(r, T::record().expected()));
      return json::detail::kind_of<T>().read_text(member, r);
    };
    return k;
  }();
  return kind;
}

template <typename T>
json::Field<CursorInfo> object_field(std::string_view key, T CursorInfo::*member) {
  return {json::detail::member_field(key, std::nullopt, false, object_only_kind<T>(),
                                     json::detail::member_offset(member))};
}

}  // namespace

const json::Record<CursorInfo>& CursorInfo::record() {
  static const json::Record<CursorInfo> r{
      "CursorInfo",
      {
          json::field("id", &CursorInfo::id),
          object_field("hotSpot", &CursorInfo::hot_spot),
          object_field("standardSize", &CursorInfo::standard_size),
          json::field("systemCursor", &CursorInfo::system_cursor, json::defaulted),
      },
      {.extras = &CursorInfo::extra}};
  return r;
}

ProjectResult<std::vector<CursorInfo>> read_cursors_json(const std::filesystem::path& folder) {
  const auto path = folder / cursors_file_name;
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto list = json::from_json<std::vector<CursorInfo>>(*text);
  // The parser's error has no path, so it is added here; a read error is passed on as it came.
  if (!list) return std::unexpected(json_error(path, std::move(list.error())));
  return std::move(*list);
}

ProjectResult<std::filesystem::path> cursor_image_path(const std::filesystem::path& folder,
                                                       std::string_view id) {
  const auto images = folder / cursor_images_folder_name;
  std::string name(id);
  name += ".png";
  // The id is checked with and without the suffix, because ".png" turns a special name such as
  // ".." into the ordinary "...png". An empty id would give just ".png". The image itself is not
  // looked for.
  if (id.empty() || !is_plain_file_name(name) || !is_plain_file_name(id)) {
    return std::unexpected(io_error_message(images, "cursor id is not a plain file name", EINVAL));
  }
  return images / name;
}

}  // namespace cw::project
