// The export window: the settings page until Export is pressed, then the
// progress view, the failure view or the result view with the file, the
// share links and the written details. Also the Export row that starts an
// export, and the editor's per-frame work for it (the job channel, Escape).
//
// Threads: UI thread only. Pressing Export starts two threads: the details
// thread ("cw-export-details", held by the dialog; it sends one VideoDetails and ends)
// and the export job (exporter::ExportJob, "cw-export-job", held by the
// dialog and joined when it is dropped).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cw/session/session.hpp"
#include "cw/ui/ui.hpp"
#include "export/export_dialog.hpp"

namespace cw::studio {

inline constexpr std::string_view kProjectLinkHint =
    "This project's link. Export with \u201cMake a share link too\u201d to put the latest video behind it.";
inline constexpr std::string_view kStoppedUnexpectedly = "the export stopped unexpectedly";
inline constexpr float kExportWindowWidth = 440;
// The settings page's height inside the card (less on a lower window): room
// for every option of MP4 with the Advanced section open and the share
// option; more scrolls.
inline constexpr float kExportSettingsHeight = 680;

// The editor's preview picture, when it has one.
struct PreviewPicture {
  ui::TextureId texture = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Shown in the file manager with the file selected (the shell's).
void reveal_file(const std::filesystem::path& file);

// What the window needs of the open project; the editor fills it each frame.
struct ExportProject {
  std::filesystem::path folder;
  std::string name;                                  // the title the editor shows
  const session::ProjectSession* session = nullptr;  // canvas, segments, captions
  // The full save, written off the frame: `then` hears its outcome on the
  // UI thread once it has landed (a failure is the status text, "Save
  // failed: …"). Empty: nothing to save.
  std::function<void(std::function<void(const std::expected<void, std::string>&)> then)> save;
  std::optional<std::filesystem::path> config_folder;  // of `share-with-export`
  std::optional<PreviewPicture> preview;
  std::function<void(const std::filesystem::path&)> reveal = reveal_file;
  // Called on the UI thread just before the job starts: the preview stops
  // its decoders (the job reads the same recording with its own).
  std::function<void()> rest_preview;
  // Asks the window for a frame; safe from any thread. The job wakes it
  // for what the progress view shows; without it the window looks at the
  // job kProgressFrameSeconds apart.
  std::function<void()> wake;
};

// While a job runs the window draws a frame for a new whole percent at
// most this often, and for input and the job's other messages at once:
// every frame of the full window takes the software renderer from the
// export that shares it.
inline constexpr double kProgressFrameSeconds = 0.25;

// What the job's messages last woke the window for (kept on the job's thread).
struct ProgressWakes {
  std::optional<std::uint64_t> percent;
  std::chrono::steady_clock::time_point at{};  // when `percent` was woken for
};
// Whether `msg`, sent at `now`, wakes the window: a Progress once its
// whole percent of the frames differs from the last one woken for and
// kProgressFrameSeconds have passed since that wake; every other message.
bool progress_wake_due(ProgressWakes& wakes, const exporter::ExportMsg& msg,
                       std::chrono::steady_clock::time_point now);

// Small pieces of the views.
// A 6-point bar across the width: the raised-surface track, the accent part.
void thin_progress_bar(ui::Ui& ui, double fraction);
// A 13-point label in the text colour, then 4 points.
void small_heading(ui::Ui& ui, std::string_view text);
// A 78-point label cell (30 high, the secondary text colour) and the value cell.
void dialog_row(ui::Ui& ui, std::string_view label, ui::AddFn value);

enum class ExportView : std::uint8_t { Settings, Failure, Progress, Result };
bool export_busy(const ExportDialog& dialog);
ExportView export_view(const ExportDialog& dialog);
// The window is drawn: the settings page is open, a job is held or a result waits.
bool export_window_shown(const ExportDialog& dialog);
// "Exporting…", "Exporting and sharing…", "Uploading…", "Exported and shared", "Export complete".
std::string_view export_heading(const ExportDialog& dialog);

struct ProgressLine {
  double fraction = 0;
  std::string caption;
};
ProgressLine progress_line(const ExportDialog& dialog, std::chrono::steady_clock::time_point now);

// The preview picture's size in the window: its aspect within the width,
// at most 220 points high while busy and 150 after.
ui::Vec2 preview_size(float available_width, std::uint32_t width, std::uint32_t height, bool busy);

// The Export row: "Export" (its hover text names the file and folder) and
// "Cancel", the last start's error above them. A click on Export saves the project fully and starts the
// export once the save has landed; when the save fails nothing starts and the page stays open with the error.
void start_export(ExportDialog& dialog, const ExportProject& project, const ShareServices& services,
                  ui::Ui& ui);
// The hover text of "Export": "Saves {file} in {folder}".
std::string export_hover_text(const std::filesystem::path& output_path);

// The editor's work before drawing: takes the job's messages in order and
// drops the job once it has ended. A channel that closes without the final
// message ends the export with kStoppedUnexpectedly.
void drain_export_job(ExportDialog& dialog);
// The messages waiting on a job channel, in order; whether every sender has gone.
bool drain_export_messages(ExportDialog& dialog, Receiver<exporter::ExportMsg>& messages);
// Escape while the settings page is open or a job is held: cancels the job,
// else closes the page and clears the result.
void export_escape(ExportDialog& dialog);

// The contents of the window for this frame; applies the buttons.
void export_progress_dialog(ui::Ui& ui, ExportDialog& dialog, const ExportProject& project,
                            const ShareServices& services);

// All of it, once per editor frame: drain, Escape, and the window (a modal
// card in the middle of `root`) while it is shown. While a job runs its
// frames come from the job's wakes (or every kProgressFrameSeconds without
// project.wake).
void update_export_window(ui::Ui& root, ExportDialog& dialog, const ExportProject& project,
                          const ShareServices& services);

}  // namespace cw::studio
