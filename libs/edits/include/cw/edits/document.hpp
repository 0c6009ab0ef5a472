// The document the editor, the timeline, the sidebar, `cw` and the
// assistant's tools change: the project and its undo history. Every command
// is a free function over a Document that takes at most one undo step and
// returns a Result (what changed, the status text, what to refresh); the
// caller applies the Result to its own state (the editor's session, preview
// and status line). No GUI, GPU or sound here.
//
// Threads: one thread at a time (the editor's UI thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cw/project/project.hpp"

namespace cw::edits {

// The history keeps at most this many steps.
inline constexpr std::size_t undo_limit = 100;
// The most memory the history's steps take together (each step a copy of
// the project, its size as undo_step_bytes gives it); the newest step
// always stays.
inline constexpr std::size_t undo_byte_budget = 64u << 20;

// The memory one copy of `project` holds, near enough: its records, their
// texts and stored JSON.
std::size_t undo_step_bytes(const project::Project& project);

// Whole copies of the project, oldest first.
struct History {
  std::vector<project::Project> undo;
  std::vector<project::Project> redo;
};

// What the caller brings up to date after a command.
enum class Refresh : std::uint8_t {
  none = 0,   // the project did not change
  edit = 1,   // the project changed: session, preview, unsaved mark, the sound's view of it
  sound = 2,  // as `edit`, and the preview's sound is decoded again (files or mutes changed)
};

struct Result {
  bool stepped = false;  // an undo step was taken
  std::string status;    // for the status line; empty: leave it
  Refresh refresh = Refresh::none;
  std::optional<std::string> added;  // the id of an item the command made (to select it)
  [[nodiscard]] bool changed() const { return refresh != Refresh::none; }
};

class Document {
 public:
  // A document with an empty project of its own.
  Document();
  explicit Document(project::Project project);
  // A document over a project kept elsewhere (the editor's open session);
  // the project must outlive the document and stay where it is.
  static Document over(project::Project& project);

  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() = default;

  [[nodiscard]] project::Project& project() { return *project_; }
  [[nodiscard]] const project::Project& project() const { return *project_; }

  // One step that undoes back to `before`: the redo list empties; past
  // undo_limit steps or undo_byte_budget bytes the oldest go.
  void push_step(project::Project before);
  // A step back to the project as it is now.
  void push_step() { push_step(project()); }
  // False when there is nothing to undo (redo).
  bool undo();
  bool redo();

  History history;

 private:
  explicit Document(project::Project* borrowed) : project_(borrowed) {}
  std::unique_ptr<project::Project> owned_;
  project::Project* project_ = nullptr;
};

// A command that refuses: no step, `status` says why.
Result refused(std::string status);

// A write's refusal in the command's own words (the status as given).
using Refusal = std::expected<void, std::string>;

namespace detail {
Result finish_commit(Document& doc, project::Project next, project::ProjectResult<void> done,
                     Refresh refresh);
}

// The one way a command writes: `write` runs on a copy of the project; when
// it holds, the copy becomes the project with one undo step. A write that is
// refused (a stored list that does not read) changes nothing, takes no step
// and gives its reason as the status. A project without a scene is left
// alone. `write` returns void, project::ProjectResult<void> (its error's
// text is the status), Refusal (its text is the status) or bool (false:
// nothing to change, no step and no status).
template <class Write>
Result commit(Document& doc, Write&& write, Refresh refresh = Refresh::edit) {
  if (doc.project().scenes.empty()) return {};
  project::Project next = doc.project();
  using Out = std::invoke_result_t<Write&, project::Project&>;
  if constexpr (std::is_void_v<Out>) {
    write(next);
    return detail::finish_commit(doc, std::move(next), {}, refresh);
  } else if constexpr (std::is_same_v<Out, bool>) {
    if (!write(next)) return {};
    return detail::finish_commit(doc, std::move(next), {}, refresh);
  } else if constexpr (std::is_same_v<Out, Refusal>) {
    Refusal done = write(next);
    if (!done) return refused(std::move(done.error()));
    return detail::finish_commit(doc, std::move(next), {}, refresh);
  } else {
    project::ProjectResult<void> done = write(next);
    return detail::finish_commit(doc, std::move(next), std::move(done), refresh);
  }
}

// A press-to-release change (a drag, a slider, a spell of typing) as one
// undo step: `press` keeps the project as it is, the live frames write the
// project directly, and `release` takes one step when the project differs
// from the press (none when it came back to where it began).
class Gesture {
 public:
  void press(const Document& doc) { before_ = doc.project(); }
  // Presses only when no gesture is under way.
  void press_once(const Document& doc) {
    if (!before_) press(doc);
  }
  [[nodiscard]] bool active() const { return before_.has_value(); }
  // The project as it was at the press, or null.
  [[nodiscard]] const project::Project* before() const { return before_ ? &*before_ : nullptr; }
  Result release(Document& doc);
  // Puts the project back as it was at the press, with no step.
  void cancel(Document& doc);

 private:
  std::optional<project::Project> before_;
};

}  // namespace cw::edits
