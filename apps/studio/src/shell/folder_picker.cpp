#include "shell/folder_picker.hpp"

#include <fmt/format.h>

#include <system_error>

#include "cw/platform/file_chooser.hpp"
#include "cw/project/store.hpp"
#include "cw/session/project_from_recording.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// The part of a name after its last dot; none for "..", and for a name
// whose only dot starts it.
std::string_view name_extension(std::string_view name) {
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

fs::path project_folder_of(const fs::path& chosen) {
  fs::path p = chosen;
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  for (;; p = p.parent_path()) {
    const std::string name = p.filename().string();
    const auto ext = name_extension(name);
    if (ext == "clipwright" || ext == "screenstudio") return p;
    if (p.empty() || p.parent_path() == p) break;
  }
  return chosen;
}

FolderChoice pick_project_folder(std::uint64_t x11_window, std::stop_token stop,
                                 const platform::ChooserFallback& own) {
  platform::FileChooserRequest request;
  if (x11_window != 0) request.parent_window = fmt::format("x11:{:x}", x11_window);
  request.title = kOpenProjectTitle;
  request.directory = true;
  const fs::path projects = session::projects_dir();
  std::error_code ec;
  if (fs::is_directory(projects, ec)) request.current_folder = projects;
  // In the program's own chooser a package, as the open decides it, is
  // chosen whole: Enter and a double click open it as Open does.
  platform::ChooserFallback packages;
  if (own)
    packages = [&own](const platform::ChooserAsk& ask, std::stop_token s) {
      platform::ChooserAsk with_packages = ask;
      with_packages.chosen_whole = project::is_project_dir;
      return own(with_packages, std::move(s));
    };
  auto chosen = platform::choose_file(request, std::nullopt, std::move(stop), packages);
  if (!chosen) return std::unexpected(chosen.error().to_string());
  if (!*chosen) return std::optional<fs::path>{};
  return std::optional<fs::path>{project_folder_of(**chosen)};
}

}  // namespace cw::studio
