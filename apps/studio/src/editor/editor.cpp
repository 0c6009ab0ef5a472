#include "editor/editor.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "cw/project/store.hpp"
#include "cw/session/preview.hpp"
#include "export/export_window.hpp"

namespace cw::studio {

std::unique_ptr<Editor> Editor::open(const std::filesystem::path& folder, session::ProjectSession s) {
  auto e = std::make_unique<Editor>();
  e->folder = folder;
  e->session = std::make_unique<session::ProjectSession>(std::move(s));
  e->export_dialog.share_too = read_share_with_export(config_dir());
  return e;
}

Editor::~Editor() {
  session.reset();
  if (opened_on) opened_on->activate();
}

std::vector<EditorAction> draw_editor(ui::Ui& ui, Editor& editor, const Prefs& /*prefs*/) {
  // What the job's device was left to release is released here, where the
  // window's context is current.
  if (editor.opened_on) editor.opened_on->activate();
  ExportProject project;
  project.folder = editor.folder;
  project.name = editor.session ? editor.session->project().name : std::string();
  project.session = editor.session.get();
  project.save = [&editor] { return editor.save(true); };
  project.config_folder = config_dir();
  update_export_window(ui, editor.export_dialog, project, editor.share_services);
  return {};
}

std::expected<void, std::string> Editor::save(bool full) {
  if (!session) return std::unexpected(std::string("Save failed: no project is open"));
  if (auto saved = project::save_project(session->package); !saved) {
    status = "Save failed: " + project::to_string(saved.error());
    spdlog::error("{}", status);
    return std::unexpected(status);
  }
  dirty = false;
  if (full) {
    if (auto preview = session::write_preview_image(folder); !preview)
      spdlog::warn("preview of {} not written: {}", folder.string(), preview.error().to_string());
    stale_preview = false;
    status = "Saved";
  }
  return {};
}

void Editor::save_if_changed() {
  if (!dirty && !stale_preview) return;
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return;
  (void)save(true);
}

void Editor::set_status(std::string text, double now) {
  status = std::move(text);
  status_time = now;
}

double Editor::recording_length_ms() const {
  if (!session || !session->package.recording_metadata) return 0;
  double total = 0;
  for (const auto& s : session->package.recording_metadata->sessions) total += s.duration_ms;
  return total;
}

}  // namespace cw::studio
