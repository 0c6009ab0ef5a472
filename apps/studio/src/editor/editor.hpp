// The editor screen as the shell sees it: the open project and the fields
// the shell reads and writes. It draws nothing yet.
//
// Threads: UI thread only (its session's device is current there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cw/session/session.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

enum class ExportState : std::uint8_t { Idle, Dialog, Running };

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
  std::optional<std::filesystem::path> moved_folder;
  ExportState export_state = ExportState::Idle;
  std::string status;
  double status_time = 0;

  Editor() = default;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor();

  static std::unique_ptr<Editor> open(const std::filesystem::path& folder, session::ProjectSession session);
  // One frame; true when the user asked to leave.
  bool update(ui::Ui& ui);
  // Saves the project through the store; `full` also renews the preview
  // image and says "Saved". A failure says "Save failed: {}".
  void save(bool full);
  void set_status(std::string text, double now);
  // The length of the open recording, milliseconds.
  [[nodiscard]] double recording_length_ms() const;
};

}  // namespace cw::studio
