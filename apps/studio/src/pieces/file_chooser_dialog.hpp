// The program's own file chooser, for desktops where no portal answers:
// the desk a waiting task hands its question to, and the dialog the UI draws
// over the window for it: the folder's folders and the files the question's
// filters take, a path field that takes a typed or pasted path, Up, Home and
// the recent folders.
//
// Threads: a ChooserDesk is shared; ask() runs on the asking task (never
// the UI thread) and holds it until the answer, the rest runs on the UI
// thread. A ChooserDialog belongs to the UI thread; what it reads of the
// disk runs on the task runner ("cw-chooser-look") and comes back through
// its receiver, so the frame never waits on a slow or large folder.
#pragma once

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/tasks.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/platform/folder_listing.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

using ChooserAnswer = platform::Result<std::optional<std::filesystem::path>>;

class ChooserDesk {
 public:
  // `wake` asks the UI for a frame; any thread.
  explicit ChooserDesk(std::function<void()> wake = {});

  // Hands `ask` to the UI and waits for its answer: the path, none when the
  // user cancelled; Cancelled when `stop` comes first (the dialog then closes).
  ChooserAnswer ask(const platform::ChooserAsk& ask, std::stop_token stop);

  struct Question {
    std::uint64_t id = 0;
    platform::ChooserAsk ask;
  };
  // UI thread: the oldest question not yet shown, taken to be shown.
  std::optional<Question> take_question();
  // Whether the asker of `id` still waits for its answer.
  [[nodiscard]] bool waiting(std::uint64_t id) const;
  void answer(std::uint64_t id, std::optional<std::filesystem::path> chosen);

 private:
  struct Slot {
    std::uint64_t id = 0;
    platform::ChooserAsk ask;
    bool shown = false;
    std::optional<std::optional<std::filesystem::path>> answer;
  };
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable_any answered_;
  std::list<Slot> slots_;
  std::uint64_t next_id_ = 1;
};

// The portal's fallback that asks `desk`.
platform::ChooserFallback chooser_fallback(std::shared_ptr<ChooserDesk> desk);

// What a look at a path found (on the task): what is there, a folder's
// entries, and for a missing path whether its parent is a folder.
struct ChooserLanding {
  std::filesystem::path path;
  platform::PlaceKind kind = platform::PlaceKind::Missing;
  std::optional<platform::Result<platform::FolderListing>> listing;
  bool parent_is_folder = false;
  std::optional<std::string> select;  // the entry to select once listed
  std::vector<bool> whole;            // by entry: a folder the ask chooses whole
};

struct ChooserDialog {
  std::uint64_t question = 0;
  platform::ChooserAsk ask;
  std::filesystem::path folder;  // the folder shown
  std::optional<platform::FolderListing> listing;
  std::vector<bool> whole;                          // by entry of the listing: a package, chosen whole
  std::optional<Receiver<ChooserLanding>> looking;  // the look under way
  std::optional<std::size_t> selected;
  std::string path_text;
  std::string name_text;  // a save's file name
  std::string error;      // the line under the list
  bool replace_asked = false;
  bool scroll_to_selected = false;
  bool focus_path = false;
  std::uint64_t visits = 0;  // folders shown so far (each starts at the top)
  // Keys pressed this frame that the dialog took before the screens under
  // it drew (hold_chooser_keys).
  std::bitset<ui::kKeyCount> held;
};

struct ChooserView {
  std::span<const std::filesystem::path> recent_folders;
  std::optional<std::filesystem::path> home;
  TaskRunner* tasks = nullptr;
  // Asks for a frame once a folder read has landed (any thread); without
  // one, a read under way is looked at every 30 ms.
  std::function<void()> wake;
};

// The dialog for `q`, looking at its start folder, else the most recent
// folder, else the home folder.
ChooserDialog open_chooser_dialog(ChooserDesk::Question q, const ChooserView& view);

// Before the screens draw: the keys pressed this frame, taken from them
// while no text edit has the keyboard (a Backspace meant for the list must
// not delete the editor's clip under the dialog).
void hold_chooser_keys(ui::Context& ctx, ChooserDialog& d);

struct ChooserFrame {
  // Set once the user chose (a path) or cancelled (none).
  std::optional<std::optional<std::filesystem::path>> done;
  ui::Rect card;
};
// Draws the dialog as a modal over the window and takes its input.
ChooserFrame draw_chooser_dialog(ui::Ui& root, ChooserDialog& d, const ChooserView& view);

}  // namespace cw::studio
