/*
 * Brings a file into the editor without holding up a frame: the pick, then the work on the picked
 * path, run on a task and yield a function that the UI thread later calls on the editor. Failures
 * take the same route, as a function that sets the status line. The editor's file_import is the
 * single slot: starting fills it, and polling or settling empties it through take.
 */
#include "editor/file_import.hpp"

#include "cw/core/threads.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

namespace {

void take(Editor& e, std::variant<std::optional<FileUse>, RecvError> got, EditorTime now) {
  // Emptied before the use runs, so that a use which starts another import finds the slot free.
  e.file_import.reset();
  if (auto* use = received(got)) {
    // The first test is a cancelled pick, the second an empty function, which would throw if
    // called.
    if (*use && **use) (**use)(e, now);
    return;
  }
  e.set_status("Could not add the file: the import stopped unexpectedly", now);
}

}  // namespace

FileUse status_use(std::string text) {
  return [text = std::move(text)](Editor& e, EditorTime now) { e.set_status(text, now); };
}

FilePick portal_file_pick(platform::FileChooserRequest request, platform::ChooserFallback own) {
  return [request = std::move(request), own = std::move(own)](std::stop_token stop) {
    auto chosen = platform::choose_file(request, std::nullopt, std::move(stop), own);
    if (!chosen) return MediaChoice(std::unexpected(chosen.error().to_string()));
    return MediaChoice(*chosen);
  };
}

FilePick hook_file_pick(MediaPicker hook) {
  return [hook = std::move(hook)](std::stop_token) { return hook(); };
}

FilePick known_file_pick(std::filesystem::path path) {
  return [path = std::move(path)](std::stop_token) { return MediaChoice(path); };
}

void start_file_import(Editor& e, FilePick pick, FileWork work) {
  if (e.file_import || !pick) return;
  e.file_import = FileImport{e.tasks->run(
          "file-import",
          [pick = std::move(pick), work = std::move(work)](std::stop_token stop) -> std::optional<FileUse> {
            // A hook or a copy that throws is said as the import's failure.
            try {
              MediaChoice chosen = pick(std::move(stop));
              if (!chosen) return status_use(chosen.error());
              if (!*chosen) return std::nullopt;  // cancelled
              return work(**chosen);
            } catch (...) {
              return status_use("Could not add the file: " + current_exception_text());
            }
          },
          e.services.repaint)};
}

std::optional<double> poll_file_import(Editor& e, EditorTime now) {
  if (!e.file_import) return std::nullopt;
  auto got = e.file_import->done.try_recv();
  // Empty means the task is still at work; any other receive error falls through to take, which
  // reports it.
  if (std::holds_alternative<RecvError>(got) && std::get<RecvError>(got) == RecvError::Empty)
    return e.services.repaint ? std::nullopt : std::optional(0.05);  // a task without a wake is looked at
  take(e, std::move(got), now);
  return std::nullopt;
}

void settle_file_import(Editor& e, EditorTime now) {
  // The receive finishes before take resets the slot that owns the receiver.
  if (e.file_import) take(e, e.file_import->done.recv(), now);
}

}  // namespace cw::studio
