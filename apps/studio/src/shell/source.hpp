// What the shell opens: a project folder (ours, or a package to import), a
// video file, a built-in template or a template file.
//
// Threads: plain values, any thread.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace cw::studio {

namespace source {
struct ProjectFolder {
  std::filesystem::path path;
  friend bool operator==(const ProjectFolder&, const ProjectFolder&) = default;
};
struct VideoFile {
  std::filesystem::path path;
  friend bool operator==(const VideoFile&, const VideoFile&) = default;
};
struct BuiltinTemplate {
  std::string key;
  friend bool operator==(const BuiltinTemplate&, const BuiltinTemplate&) = default;
};
struct TemplateFile {
  std::filesystem::path path;
  friend bool operator==(const TemplateFile&, const TemplateFile&) = default;
};
}  // namespace source

using SourceKey =
    std::variant<source::ProjectFolder, source::VideoFile, source::BuiltinTemplate, source::TemplateFile>;

// A path the user gave: a video file (an existing file with a video
// extension) or else a project folder.
SourceKey source_from_path(const std::filesystem::path& path);
// The key as logs and messages show it: the path, "template:<key>" or
// "template-file:<path>".
std::string source_text(const SourceKey& key);
// The short name in titles and notices: a built-in template's title, a
// folder's display name, else the file stem.
std::string source_display_name(const SourceKey& key);
// A folder's last component without a package extension (.clipwright, .screenstudio); never cut
// at any other dot. Empty for "..".
std::string folder_display_name(const std::filesystem::path& folder);
// The same source; paths compared component by component.
bool same_source(const SourceKey& a, const SourceKey& b);
bool is_template(const SourceKey& key);

}  // namespace cw::studio
