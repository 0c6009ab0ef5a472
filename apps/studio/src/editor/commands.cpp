// The editor's side of its commands: the document changes through
// cw::edits, the editor applies the result and selects what was made.
#include "cw/edits/chapters.hpp"
#include "cw/edits/look.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void Editor::set_background_image(std::string name, EditorTime now) {
  apply(edits::set_background_image(doc, std::move(name)), now);
}

void Editor::add_chapter_at(double time_ms, EditorTime now) {
  if (!session) return;
  const edits::Result r = edits::add_chapter(doc, session->segments(), session->captions.lines, time_ms);
  apply(r, now);
  if (!r.added) return;
  selection.chapter = *r.added;
  section = SidebarSection::chapters;
  sidebar_visible = true;
}

void Editor::remove_chapter(std::string_view id, EditorTime now) {
  if (!session) return;
  if (selection.chapter == id) selection.chapter.reset();
  apply(edits::remove_chapter(doc, id), now);
}

}  // namespace cw::studio
