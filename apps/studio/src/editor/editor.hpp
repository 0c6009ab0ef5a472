// The editor screen as the shell sees it: the open project, the fields the
// shell reads, and the actions it hands the shell. It draws nothing yet.
//
// Threads: UI thread only (its session's device is current there).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/session/session.hpp"
#include "cw/ui/ui.hpp"
#include "export/export_dialog.hpp"
#include "shell/prefs.hpp"

namespace cw::studio {

struct Editor {
  std::filesystem::path folder;
  std::unique_ptr<session::ProjectSession> session;
  // The device of a job that opened the session on its own context: the
  // session's first textures belong to it, and what they release on this
  // thread waits in it until it is activated here.
  render::gpu::DeviceHandle opened_on;
  bool dirty = false;
  bool stale_preview = false;
  bool just_made = false;
  bool made_from_template = false;
  bool trash_requested = false;
  ExportDialog export_dialog;  // its settings start from their defaults each opening
  ShareServices share_services = program_share_services();
  std::string status;
  double status_time = 0;

  Editor() = default;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor();

  static std::unique_ptr<Editor> open(const std::filesystem::path& folder, session::ProjectSession session);
  // Saves the project through the store; `full` also renews the preview
  // image and says "Saved". A failure says "Save failed: {}" and returns
  // that text.
  std::expected<void, std::string> save(bool full);
  // A full save when the project is dirty or its preview is stale, and its
  // folder is still there (a moved or deleted folder is not made again).
  void save_if_changed();
  void set_status(std::string text, double now);
  // The length of the open recording, milliseconds.
  [[nodiscard]] double recording_length_ms() const;
};

namespace editor_action {
// The user asked to leave the editor.
struct Leave {};
// The project's folder has a new path (the project was renamed).
struct Moved {
  std::filesystem::path folder;
};
}  // namespace editor_action
using EditorAction = std::variant<editor_action::Leave, editor_action::Moved>;

// One frame of the editor over `ui`; its actions in order.
std::vector<EditorAction> draw_editor(ui::Ui& ui, Editor& editor, const Prefs& prefs);

}  // namespace cw::studio
