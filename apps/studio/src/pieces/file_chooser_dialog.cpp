/*
 * Carries a file question from a blocked task to the UI thread and runs the dialog that answers
 * it. ask() parks its question in a slot and sleeps; take_question() hands it out once, and
 * answer() wakes the asker. In the dialog every move to a path goes through look(), which reads
 * the disk on the task runner; a later draw receives the landing, and take_landing() turns it into
 * a new listing, an error line or the result. A set outer optional ends the dialog, with an empty
 * inner one for a cancel. hold_chooser_keys() has to run before draw_chooser_dialog() in a frame,
 * as the draw reads and clears the held keys.
 */
#include "pieces/file_chooser_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "cw/ui/focus.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using platform::ChooserAsk;
using platform::PlaceKind;
using ui::Key;
using ui::Rect;
using ui::Role;
using ui::Vec2;

// ---------------------------------------------------------------- the desk

ChooserDesk::ChooserDesk(std::function<void()> wake) : wake_(std::move(wake)) {}

// The slots sit in a list, so this iterator stays valid while other askers add and erase theirs.
// wake_ is called with the mutex held, so it must not call back into the desk.
ChooserAnswer ChooserDesk::ask(const ChooserAsk& ask, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  auto slot = slots_.insert(slots_.end(), Slot{next_id_++, ask, false, std::nullopt});
  if (wake_) wake_();
  // The wait lets go of the mutex while it sleeps, which is what lets the UI thread take and
  // answer the question. It ends on an answer in this slot or on a stop.
  answered_.wait(lock, stop, [&] { return slot->answer.has_value(); });
  // Two layers: the outer optional is empty when the wait was stopped, the inner one when the user
  // chose nothing. An answer already stored wins over a stop that arrives with it. Erasing the
  // slot makes waiting() false for this id.
  std::optional<std::optional<fs::path>> answer = std::move(slot->answer);
  slots_.erase(slot);
  if (!answer) return std::unexpected(platform::Error::cancelled());
  return std::move(*answer);
}

// New slots go in at the end, so the first match is the oldest. Marking it shown under the lock
// keeps a later call from handing out the same question again.
std::optional<ChooserDesk::Question> ChooserDesk::take_question() {
  std::lock_guard lock(mutex_);
  for (Slot& s : slots_)
    if (!s.shown && !s.answer) {
      s.shown = true;
      return Question{s.id, s.ask};
    }
  return std::nullopt;
}

// False for an answered question as well as for one whose asker has left, since ask() erases its
// slot on the way out.
bool ChooserDesk::waiting(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(slots_, [&](const Slot& s) { return s.id == id && !s.answer; });
}

// An id whose asker was stopped matches no slot, and the answer is dropped.
void ChooserDesk::answer(std::uint64_t id, std::optional<fs::path> chosen) {
  std::lock_guard lock(mutex_);
  for (Slot& s : slots_)
    if (s.id == id) s.answer = std::move(chosen);
  // All askers share one condition variable, so all are woken and each checks its own slot. Waking
  // just one could pick an asker without an answer and leave the right one asleep.
  answered_.notify_all();
}

// The returned function owns a share of the desk, so the desk lives at least as long as the
// fallback does.
platform::ChooserFallback chooser_fallback(std::shared_ptr<ChooserDesk> desk) {
  return [desk = std::move(desk)](const ChooserAsk& ask, std::stop_token stop) {
    return desk->ask(ask, std::move(stop));
  };
}

// ---------------------------------------------------------------- looks

namespace {

// Shared by the recent folders and the entries. The list finds its visible rows by dividing by
// this height, so every entry row must be exactly this high.
constexpr float kRowHeight = 26;

// True for a save too: its list shows the existing files, which can be picked as the name to
// write.
bool wants_files(const ChooserAsk& ask) {
  return ask.kind != ChooserAsk::Kind::OpenFolder;
}

// Looks at `path` on the task runner; the landing is taken in a later frame.
void look(ChooserDialog& d, const ChooserView& view, fs::path path,
          std::optional<std::string> select = std::nullopt) {
  // Without a task runner nothing is read and d.looking stays as it was.
  if (view.tasks == nullptr) return;
  // Assigning here drops the receiver of a look still under way, so its landing is never taken and
  // the latest request wins. The task works on captured values and does not touch the dialog,
  // which belongs to the UI thread.
  d.looking = view.tasks->run(
      "chooser-look",
      [path = std::move(path), filters = d.ask.filters, files = wants_files(d.ask),
       whole = d.ask.kind == ChooserAsk::Kind::OpenFolder ? d.ask.chosen_whole : nullptr,
       select = std::move(select)](std::stop_token stop) {
        ChooserLanding l;
        l.path = path;
        l.select = select;
        l.kind = platform::look_at(path);
        if (l.kind == PlaceKind::Folder) {
          l.listing = platform::list_folder(path, {filters, files}, stop);
          // The test for whole folders may touch the disk for each entry, so it runs here in the
          // task and not while drawing.
          if (whole && *l.listing)
            for (const platform::ListedEntry& e : (*l.listing)->entries) {
              // A stop leaves `whole` shorter than the entries, which is why activate() checks the
              // index against its size.
              if (stop.stop_requested()) break;
              // One value goes in per entry, files included, to keep the indexes in step: a plain
              // folder, a file and a package give false, false, true. The test is not called for
              // files.
              l.whole.push_back(e.folder && whole(path / e.name));
            }
        } else if (l.kind == PlaceKind::Missing && path.has_parent_path()) {
          // Tells a new file name in an existing folder, which a save accepts, from a path whose
          // folder is missing too.
          l.parent_is_folder = platform::look_at(path.parent_path()) == PlaceKind::Folder;
        }
        return l;
      },
      view.wake);
}

// A path such as "/" has no file name, so the whole path is quoted instead of an empty pair of
// quotes.
std::string quoted_name(const fs::path& p) {
  const std::string name = p.filename().string();
  return "\"" + (name.empty() ? p.string() : name) + "\"";
}

// A filter named Audio with the patterns *.mp3 and *.wav reads "Audio (*.mp3, *.wav)"; several
// filters are joined with "; ".
std::string filters_text(const ChooserAsk& ask) {
  if (ask.kind == ChooserAsk::Kind::OpenFolder) return "Folders";
  if (ask.filters.empty()) return "All files";
  std::string out;
  for (const auto& f : ask.filters) {
    if (!out.empty()) out += "; ";
    out += f.name;
    if (!f.patterns.empty()) out += fmt::format(" ({})", fmt::join(f.patterns, ", "));
  }
  return out;
}

// A system error gives just its cause, as the folder is already named in the sentence; other
// errors give their full text.
std::string listing_error_text(const fs::path& folder, const platform::Error& e) {
  const auto* sys = e.get_if<platform::Error::System>();
  return fmt::format("Cannot open the folder {}: {}", quoted_name(folder),
                     sys != nullptr ? sys->cause.cause_text() : e.to_string());
}

using Done = std::optional<std::optional<fs::path>>;

// Wraps twice on purpose: the outer optional says the dialog is finished, the inner one holds the
// path. Functions returning Done use std::nullopt for "stay open".
Done chosen(const fs::path& p) {
  return Done(std::optional<fs::path>(p));
}

// A file the user named (typed, or picked in the list): chosen when the
// question takes it, else said why not.
Done choose_file_named(ChooserDialog& d, const fs::path& p) {
  if (d.ask.kind == ChooserAsk::Kind::OpenFolder) {
    d.error = quoted_name(p) + " is not a folder";
    return std::nullopt;
  }
  // Typed paths reach this point without having passed the list's filters, so the name is checked
  // here. A save is not held to the filters.
  if (d.ask.kind == ChooserAsk::Kind::OpenFile &&
      !platform::filters_take(d.ask.filters, p.filename().string())) {
    d.error = fmt::format("{} is not one of the files asked for: {}", quoted_name(p), filters_text(d.ask));
    return std::nullopt;
  }
  if (d.ask.kind == ChooserAsk::Kind::SaveFile && !d.replace_asked) {
    d.name_text = p.filename().string();
    d.replace_asked = true;
    d.error = quoted_name(p) + " already exists. Save again to replace it.";
    return std::nullopt;
  }
  return chosen(p);
}

// Replaces all state tied to the old listing together: the selection and `whole` are indexes into
// it and would point at other entries if they outlived it.
void show_folder(ChooserDialog& d, platform::FolderListing listing, const std::optional<std::string>& select,
                 std::vector<bool> whole) {
  d.folder = listing.folder;
  d.whole = std::move(whole);
  // confirm() and can_confirm() compare this text with the folder to tell whether the user has
  // edited the path, so both have to be set together.
  d.path_text = d.folder.string();
  d.selected.reset();
  if (select)
    for (std::size_t i = 0; i < listing.entries.size(); ++i)
      if (listing.entries[i].name == *select) d.selected = i;
  d.scroll_to_selected = d.selected.has_value();
  d.listing = std::move(listing);
  // Cleared before the check for a shortened listing, whose notice uses the same line.
  d.error.clear();
  if (d.listing->cut_short)
    d.error = fmt::format("Only the first {} entries are shown: type a name to reach the others.",
                          d.listing->entries.size());
  // The count is part of the scroll area's id, so a newly shown folder does not inherit the scroll
  // position of the one before.
  ++d.visits;
}

// Turns a finished look into the next state. It returns a value only when a path is chosen; a
// cancelled listing changes nothing and shows no error.
Done take_landing(ChooserDialog& d, const ChooserView& view, ChooserLanding l) {
  switch (l.kind) {
    case PlaceKind::Folder:
      if (l.listing && *l.listing) {
        show_folder(d, std::move(**l.listing), l.select, std::move(l.whole));
      } else if (l.listing && !l.listing->error().is<platform::Error::Cancelled>()) {
        // Nothing shown yet (the start): the folder with the line, so Up works.
        if (!d.listing) {
          d.folder = l.path;
          d.path_text = l.path.string();
          d.listing = platform::FolderListing{l.path, {}, false};
          d.whole.clear();
          ++d.visits;
        }
        d.error = listing_error_text(l.path, l.listing->error());
      }
      return std::nullopt;
    case PlaceKind::File:
      return choose_file_named(d, l.path);
    case PlaceKind::Missing:
      // A save to a name that does not exist yet is finished here, with no question about
      // replacing, as long as its folder exists.
      if (d.ask.kind == ChooserAsk::Kind::SaveFile && l.parent_is_folder) return chosen(l.path);
      if (!d.listing) {
        // A start folder that has gone: home instead.
        if (view.home && l.path != *view.home) look(d, view, *view.home);
        return std::nullopt;
      }
      // With a listing on screen the dialog stays where it is and only reports the path.
      d.error = "There is no file or folder at " + l.path.string();
      return std::nullopt;
    case PlaceKind::Other:
      d.error = quoted_name(l.path) + " is not a file or folder that can be opened";
      return std::nullopt;
  }
  return std::nullopt;
}

void go_up(ChooserDialog& d, const ChooserView& view) {
  // The parent of "/" is "/" itself, so without the second test Up at the root would read the same
  // folder again.
  if (!d.folder.has_parent_path() || d.folder.parent_path() == d.folder) return;
  // Passes the name of the folder being left so that it comes up selected: going up from
  // /home/a/Music shows /home/a with Music marked.
  look(d, view, d.folder.parent_path(), d.folder.filename().string());
}

// The path field's text, or (in a save) the name field's.
void go_typed(ChooserDialog& d, const ChooserView& view, std::string_view text) {
  // Typed text names a new target, so an earlier question about replacing a file no longer
  // applies.
  d.replace_asked = false;
  auto p = platform::typed_path(text, d.folder, view.home);
  if (!p) {
    d.error = "Type a folder or file path, such as ~/Music";
    return;
  }
  look(d, view, *p);
}

// Enter on the list, a double click, or Open with an entry selected.
Done activate(ChooserDialog& d, const ChooserView& view, std::size_t i) {
  // The selection can be asked for before any listing has landed, so the index is checked here
  // rather than by the callers.
  if (!d.listing || i >= d.listing->entries.size()) return std::nullopt;
  const platform::ListedEntry& e = d.listing->entries[i];
  // A folder the ask takes whole is the answer itself and is not entered. `whole` is empty unless
  // the ask supplied a test for it, hence the size check.
  if (e.folder && i < d.whole.size() && d.whole[i]) return chosen(d.folder / e.name);
  if (e.folder) {
    look(d, view, d.folder / e.name);
    return std::nullopt;
  }
  if (d.ask.kind == ChooserAsk::Kind::SaveFile) {
    // Compared before the name is overwritten: the question about replacing carries over only when
    // the same file is activated again.
    if (d.name_text != e.name) d.replace_asked = false;
    d.name_text = e.name;
  }
  return choose_file_named(d, d.folder / e.name);
}

// The Open (Save) button.
Done confirm(ChooserDialog& d, const ChooserView& view) {
  switch (d.ask.kind) {
    case ChooserAsk::Kind::OpenFolder:
      // The button chooses a selected folder without entering it: Music selected in /home/a gives
      // /home/a/Music. With no selection and the path text untouched, the folder shown is the
      // answer.
      if (d.selected && d.listing && *d.selected < d.listing->entries.size())
        return chosen(d.folder / d.listing->entries[*d.selected].name);
      if (d.path_text != d.folder.string()) {
        go_typed(d, view, d.path_text);
        return std::nullopt;
      }
      return chosen(d.folder);
    case ChooserAsk::Kind::OpenFile:
      // A path text that differs from the folder has been edited, so it is followed before the
      // selection is considered.
      if (d.path_text != d.folder.string()) {
        go_typed(d, view, d.path_text);
        return std::nullopt;
      }
      // activate() decides by the entry: a folder is opened and the dialog stays, a file is chosen
      // if the filters take it.
      if (d.selected) return activate(d, view, *d.selected);
      return std::nullopt;
    case ChooserAsk::Kind::SaveFile: {
      const std::string name = d.name_text;
      // A slash or a leading "~" makes the text a path rather than a name: "mix.wav" stays in the
      // folder shown, "old/mix.wav" is resolved and looked at.
      if (name.find('/') != std::string::npos || name.starts_with("~")) {
        go_typed(d, view, name);
        return std::nullopt;
      }
      // "." and ".." stand for folders and cannot be the name of a saved file.
      if (name.empty() || name == "." || name == "..") return std::nullopt;
      // A listed name needs no look at the disk: a file goes on to the question about replacing, a
      // folder is opened.
      if (d.listing)
        for (std::size_t i = 0; i < d.listing->entries.size(); ++i)
          if (d.listing->entries[i].name == name) return activate(d, view, i);
      // Hidden and filtered-out names are not listed: the look decides.
      if (d.replace_asked) return chosen(d.folder / name);
      // The landing finishes the save: a missing name is chosen at once, an existing file raises
      // the question first.
      look(d, view, d.folder / name);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Nothing can be confirmed during a look, because the folder and the selection may be replaced
// when it lands. A folder ask needs no selection, since the folder shown is itself an answer.
bool can_confirm(const ChooserDialog& d) {
  if (d.looking) return false;
  switch (d.ask.kind) {
    case ChooserAsk::Kind::OpenFolder:
      return d.listing.has_value();
    case ChooserAsk::Kind::OpenFile:
      return d.path_text != d.folder.string() ||
             (d.selected && d.listing && *d.selected < d.listing->entries.size());
    case ChooserAsk::Kind::SaveFile:
      return !d.name_text.empty();
  }
  return false;
}

// Units are steps of 1000, not 1024: 999 gives "999 bytes", 1500 gives "1.5 KB" and 2500000 gives
// "2.5 MB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1000;
  std::size_t u = 0;
  // The bound on u stops at the last unit, so larger sizes stay in TB with a number of 1000 or
  // more.
  while (v >= 1000 && u + 1 < std::size(units)) {
    v /= 1000;
    ++u;
  }
  return fmt::format("{:.1f} {}", v, units[u]);
}

// Shown in the machine's local time zone. A time that cannot be converted gives an empty text,
// leaving the column blank.
std::string date_text(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) > 0 ? std::string(buf) : std::string();
}

ui::Icon entry_icon(const platform::ListedEntry& e) {
  if (e.folder) return ui::Icon::Folder;
  std::string ext = fs::path(e.name).extension().string();
  // Lower case makes "Song.MP3" match ".mp3". The character goes in as unsigned because
  // std::tolower is undefined for negative values, which bytes of UTF-8 names can be as plain
  // char.
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* a : {".mp3", ".m4a", ".wav", ".aac", ".ogg", ".flac", ".opus"})
    if (ext == a) return ui::Icon::Audio;
  for (const char* a : {".png", ".jpg", ".jpeg", ".webp", ".gif"})
    if (ext == a) return ui::Icon::Image;
  for (const char* a : {".mp4", ".mov", ".m4v", ".webm", ".mkv"})
    if (ext == a) return ui::Icon::Play;
  return ui::Icon::Text;
}

// A button of a fixed size at `rect`.
ui::Response button_at(ui::Ui& ui, const Rect& rect, std::string_view label, bool primary, bool enabled) {
  const auto p = ui::active_palette();
  ui::Response r;
  ui.child(rect, ui::Layout::top_down(), [&](ui::Ui& cell) {
    cell.set_enabled(enabled);
    r = cell.button(
        {.text = label,
         .text_size = 14,
         .text_color = primary ? p[Role::on_accent] : p[Role::text],
         .fill = primary ? (enabled ? p[Role::accent] : p[Role::surface_hover]) : p[Role::surface],
         .outline = primary ? ui::Stroke{} : ui::Stroke{1, p[Role::border]},
         .min_size = rect.size(),
         .rounding = 6});
  });
  return r;
}

// A text on one row at `pos`, cut with "…" past `width`.
void text_at(ui::Ui& ui, Vec2 pos, std::string_view text, float size, ui::Color color,
             float width = std::numeric_limits<float>::infinity(),
             ui::FontKind font = ui::FontKind::Proportional) {
  // The default width is infinite, so text is cut only where the caller gives a limit.
  ui.painter().text(pos, ui.ctx().layout(text, size, font, width, ui::Wrap::OneRowElided), color);
}

struct Layout {
  Rect card, title, up, home, path, places, list_head, list, message, name_label, name, cancel, open;
};

// Works from both ends: the tool row is placed down from the top and the footer up from the
// bottom, and the lists take what is left. In a window of 1280 by 720 the card spans x 210 to 1070
// and y 70 to 650, the footer starts at 594 and the list runs from 194 to 556.
Layout layout_for(const Rect& screen, bool save) {
  Layout l;
  const Vec2 size{std::min(screen.width() - 40, 860.0f), std::min(screen.height() - 40, 580.0f)};
  l.card = Rect::from_center_size(screen.center(), size);
  const float x0 = l.card.min.x + 20, x1 = l.card.max.x - 20;
  float y = l.card.min.y + 18;
  l.title = {{x0, y}, {x1, y + 22}};
  y += 34;
  l.up = Rect::from_min_size({x0, y}, {64, 36});
  l.home = Rect::from_min_size({x0 + 72, y}, {72, 36});
  l.path = {{x0 + 152, y}, {x1, y + 36}};
  y += 48;
  const float footer_top = l.card.max.y - 20 - 36;
  l.cancel = Rect::from_min_size({x1 - 96 - 12 - 96, footer_top}, {96, 36});
  l.open = Rect::from_min_size({x1 - 96, footer_top}, {96, 36});
  l.name_label = Rect::from_min_size({x0, footer_top}, {48, 36});
  l.name = {{x0 + 52, footer_top}, {l.cancel.min.x - 24, footer_top + 36}};
  l.message = {{x0, footer_top - 30}, {x1, footer_top - 10}};
  const float body_bottom = l.message.min.y - 8;
  l.places = {{x0, y}, {x0 + 180, body_bottom}};
  l.list_head = {{x0 + 192, y}, {x1, y + 24}};
  l.list = {{x0 + 192, y + 24}, {x1, body_bottom}};
  // The name field exists only in a save; otherwise both rectangles are empty and the draw skips
  // them.
  if (!save) l.name = l.name_label = Rect{};
  return l;
}

}  // namespace

ChooserDialog open_chooser_dialog(ChooserDesk::Question q, const ChooserView& view) {
  ChooserDialog d;
  d.question = q.id;
  d.ask = std::move(q.ask);
  d.name_text = d.ask.current_name;
  fs::path start = d.ask.start_folder             ? *d.ask.start_folder
                   : !view.recent_folders.empty() ? view.recent_folders.front()
                   : view.home                    ? *view.home
                                                  : fs::path("/");
  // Set before the first look lands, so that Up and typed paths have a folder to work from. The
  // listing stays unset, and take_landing() reads that as the start of the dialog.
  d.folder = start;
  d.path_text = start.string();
  look(d, view, start);
  return d;
}

void hold_chooser_keys(ui::Context& ctx, ChooserDialog& d) {
  // Cleared before the early return, so keys from an earlier frame cannot linger while a text edit
  // has the keyboard.
  d.held.reset();
  if (ctx.wants_keyboard()) return;
  for (std::size_t i = 0; i < ui::kKeyCount; ++i) {
    const auto k = static_cast<Key>(i);
    // Tab stays the toolkit's: it moves the focus between the dialog's fields.
    if (k == Key::Tab || !ctx.key_pressed(k)) continue;
    // Noted before it is taken from the context, because the dialog draws later in the frame and
    // learns of the press from this set.
    d.held.set(i);
    ctx.take_key_press(k);
  }
}

ChooserFrame draw_chooser_dialog(ui::Ui& root, ChooserDialog& d, const ChooserView& view) {
  ChooserFrame out;
  Done done;
  if (d.looking) {
    auto got = d.looking->try_recv();
    if (auto* landing = std::get_if<ChooserLanding>(&got)) {
      // Reset before the landing is handled: take_landing() may start another look, for the home
      // folder, and a reset after it would throw that one away.
      d.looking.reset();
      done = take_landing(d, view, std::move(*landing));
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      // The task ended without sending a landing. Dropping the receiver lets the buttons work
      // again.
      d.looking.reset();
      d.error = "The folder could not be read";
    } else if (!view.wake) {
      root.ctx().request_repaint_after(0.03);
    }
  }
  const bool save = d.ask.kind == ChooserAsk::Kind::SaveFile;
  const Layout l = layout_for(root.clip_rect(), save);
  out.card = l.card;
  const auto p = ui::active_palette();

  root.modal("file-chooser", [&](ui::Ui& layer) {
    ui::Context& ctx = layer.ctx();
    // A press counts whether it was held back before the screens drew or is still there for this
    // layer to read.
    const auto pressed = [&](Key k) {
      return d.held.test(static_cast<std::size_t>(k)) || layer.key_pressed(k);
    };
    // Read once, before the fields are drawn. An Enter that ends a text edit in this frame
    // therefore still counts as typing and does not also open the selected entry.
    const bool editing = ctx.wants_keyboard();
    const auto painter = layer.painter();
    painter.rect_filled(layer.clip_rect(), 0, p[Role::scrim]);
    painter.rect_filled(l.card, 10, p[Role::bg]);
    painter.rect_stroke(l.card, 10, ui::Stroke{1, p[Role::border]});
    const std::string title = !d.ask.title.empty()                         ? d.ask.title
                              : d.ask.kind == ChooserAsk::Kind::OpenFolder ? "Choose a folder"
                              : save                                       ? "Save a file"
                                                                           : "Choose a file";
    text_at(layer, l.title.min, title, 16, p[Role::text], l.title.width(), ui::FontKind::Strong);

    // The tool row: Up, Home, the path field.
    const bool at_root = !d.folder.has_parent_path() || d.folder.parent_path() == d.folder;
    if (button_at(layer, l.up, "Up", false, !at_root).clicked) go_up(d, view);
    if (button_at(layer, l.home, "Home", false, view.home.has_value()).clicked && view.home)
      look(d, view, *view.home);
    bool path_entered = false;
    layer.child(l.path, ui::Layout::top_down(), [&](ui::Ui& field) {
      const ui::Id id = ui::next_text_field_id(field);
      // The request is used up as it is read, so the field gets the focus once and the user can
      // leave it again.
      if (std::exchange(d.focus_path, false)) ui::request_focus(field, id);
      const auto edit = ui::text_field(field, d.path_text, "Type a path, such as ~/Music");
      // The field may give up the focus on the very Enter that confirms it, so lost focus counts
      // too. The path is followed later, once Cancel and the Open button have been handled.
      if ((edit.has_focus || edit.lost_focus) && ctx.key_pressed(Key::Enter)) path_entered = true;
      if (edit.changed) d.error.clear();
    });

    // The recent folders.
    painter.rect_filled(l.places, 6, p[Role::panel]);
    text_at(layer, l.places.min + Vec2{12, 10}, "Recent folders", 12, p[Role::text_faint]);
    float py = l.places.min.y + 32;
    if (view.recent_folders.empty()) {
      layer.child({{l.places.min.x + 12, py}, {l.places.max.x - 12, py + 60}}, ui::Layout::top_down(),
                  [&](ui::Ui& hint) {
                    hint.label("Folders you choose files in show here.", 12, p[Role::text_muted],
                               ui::Wrap::Words);
                  });
    }
    for (std::size_t i = 0; i < view.recent_folders.size(); ++i) {
      const fs::path& f = view.recent_folders[i];
      const Rect row{{l.places.min.x + 4, py}, {l.places.max.x - 4, py + kRowHeight}};
      // Rows that would not fit whole are left out, as this panel does not scroll. With the panel
      // from y 170 to 556, rows start at 202 and 13 of them fit; a fourteenth would end at 566.
      if (row.max.y > l.places.max.y) break;
      const auto r = ui::sense_pointer(layer, row, layer.make_id(fmt::format("recent-{}", i)));
      const bool here = f == d.folder;
      if (r.hovered || here) painter.rect_filled(row, 4, here ? p[Role::surface_hover] : p[Role::surface]);
      ui::paint_icon(painter, Rect::from_min_size({row.min.x + 8, row.min.y + 5}, {16, 16}), ui::Icon::Folder,
                     p[Role::text_muted]);
      const std::string name = f.filename().empty() ? f.string() : f.filename().string();
      text_at(layer, {row.min.x + 30, row.min.y + 5}, name, 13, p[Role::text], row.width() - 38);
      if (r.hovered) ctx.show_tooltip(f.string(), row);
      if (r.clicked) look(d, view, f);
      py += kRowHeight;
    }

    // The entries: a head, then the rows that show (the rest is only space).
    const float size_w = 90, date_w = 140;
    // Columns are measured in from the right edge, so the name takes up any change in width. For a
    // head from x 422 to 1050 the names start at 456, the sizes at 794 and the dates at 896.
    const float name_x = l.list_head.min.x + 34;
    const float date_x = l.list_head.max.x - date_w - 14;
    const float size_x = date_x - size_w - 12;
    text_at(layer, {name_x, l.list_head.min.y + 4}, "Name", 12, p[Role::text_faint]);
    if (wants_files(d.ask)) {
      text_at(layer, {size_x, l.list_head.min.y + 4}, "Size", 12, p[Role::text_faint]);
      text_at(layer, {date_x, l.list_head.min.y + 4}, "Modified", 12, p[Role::text_faint]);
    }
    painter.rect_stroke(l.list, 6, ui::Stroke{1, p[Role::border]});
    const std::size_t count = d.listing ? d.listing->entries.size() : 0;
    // The keyboard, while no text edit has it.
    if (!editing && count > 0) {
      const bool alt = ctx.input().alt;
      if (pressed(Key::Down) && !alt) {
        // With nothing selected Down starts at the first entry and Up at the last; at either end
        // the selection stays put instead of wrapping round.
        d.selected = d.selected ? std::min(*d.selected + 1, count - 1) : 0;
        d.scroll_to_selected = true;
      }
      if (pressed(Key::Up) && !alt) {
        d.selected = d.selected ? (*d.selected > 0 ? *d.selected - 1 : 0) : count - 1;
        d.scroll_to_selected = true;
      }
      if (pressed(Key::Home)) {
        d.selected = 0;
        d.scroll_to_selected = true;
      }
      if (pressed(Key::End)) {
        d.selected = count - 1;
        d.scroll_to_selected = true;
      }
    }
    // Kept outside the check for entries, so the user can also leave an empty folder by keyboard.
    if (!editing && (pressed(Key::Backspace) || (pressed(Key::Up) && ctx.input().alt))) go_up(d, view);
    // The path field has already been drawn, so it takes this request in the next frame.
    if (!editing && ctx.input().ctrl && pressed(Key::L)) d.focus_path = true;
    // Enter acts on a selected entry through activate(), so in a folder ask it enters an ordinary
    // folder, where the Open button would choose it. A result from this frame's landing is left
    // alone.
    if (!editing && pressed(Key::Enter) && !done) {
      if (d.selected)
        done = activate(d, view, *d.selected);
      else if (can_confirm(d))
        done = confirm(d, view);
    }

    // Noted in the row loop and acted on after it, by which time the click has also set the
    // selection and, in a save, the name.
    std::optional<std::size_t> double_clicked;
    const Rect inner{{l.list.min.x + 1, l.list.min.y + 1}, {l.list.max.x - 1, l.list.max.y - 1}};
    layer.child(inner, ui::Layout::top_down(), [&](ui::Ui& box) {
      ui::scroll_area(
          box, fmt::format("entries-{}", d.visits), ui::ScrollAxis::Vertical, inner.size(),
          [&](ui::Ui& content, ui::ScrollView& sv) {
            const Rect seen = sv.visible();
            const float top = content.cursor().y;
            const float width = content.available_size().x;
            // Only rows in view are drawn. Scrolled down by 100 in a view 360 high, first is
            // floor(100 / 26) = 3 and last is ceil(460 / 26) + 1 = 19, so rows 3 to 18 are drawn.
            // The floor at zero matters because a negative float cannot be converted to an
            // unsigned index.
            const auto first =
                static_cast<std::size_t>(std::max(0.0f, std::floor((seen.min.y - top) / kRowHeight)));
            const std::size_t last =
                std::min(count, static_cast<std::size_t>(std::ceil((seen.max.y - top) / kRowHeight)) + 1);
            for (std::size_t i = first; i < last; ++i) {
              const platform::ListedEntry& e = d.listing->entries[i];
              const Rect row = Rect::from_min_size(
                  {content.cursor().x, top + static_cast<float>(i) * kRowHeight}, {width, kRowHeight});
              // Cut to the visible part, so a row half scrolled away does not react to the pointer
              // outside the list.
              const auto r =
                  ui::sense_pointer(content, row.intersect(seen), content.make_id(fmt::format("row-{}", i)));
              const bool sel = d.selected == i;
              const auto cp = content.painter();
              if (sel)
                cp.rect_filled(row, 0, p[Role::accent]);
              else if (r.hovered)
                cp.rect_filled(row, 0, p[Role::surface]);
              const ui::Color ink = sel ? p[Role::on_accent] : p[Role::text];
              const ui::Color faint = sel ? p[Role::on_accent] : p[Role::text_muted];
              ui::paint_icon(cp, Rect::from_min_size({row.min.x + 10, row.min.y + 5}, {16, 16}),
                             entry_icon(e), e.folder ? (sel ? ink : p[Role::accent]) : faint);
              const float name_w = (wants_files(d.ask) ? size_x : row.max.x) - name_x - 12;
              text_at(content, {name_x, row.min.y + 5}, e.name, 13, ink, name_w);
              if (!e.folder) {
                text_at(content, {size_x, row.min.y + 5}, size_text(e.bytes), 12.5f, faint);
                text_at(content, {date_x, row.min.y + 5}, date_text(e.modified_s), 12.5f, faint);
              }
              if (r.clicked || r.double_clicked) {
                d.selected = i;
                // Clicking the file already named keeps a pending question about replacing it;
                // another file drops the question.
                if (save && !e.folder && d.name_text != e.name) {
                  d.name_text = e.name;
                  d.replace_asked = false;
                }
              }
              if (r.double_clicked) double_clicked = i;
            }
            // The selection, scrolled into sight by its place.
            if (d.scroll_to_selected && d.selected && *d.selected < count) {
              // The place is computed from the index because the selected row may lie outside the
              // range just drawn.
              sv.scroll_into_view(Rect::from_min_size(
                  {content.cursor().x, top + static_cast<float>(*d.selected) * kRowHeight},
                  {width, kRowHeight}));
              d.scroll_to_selected = false;
            }
            // Claims the height of all entries, drawn or not, so the scroll range is right: 1000
            // entries take 26000 points.
            content.advance(Rect::from_min_size({content.cursor().x, top},
                                                {width, static_cast<float>(count) * kRowHeight}));
          });
    });
    // Shown only when the folder is known to be empty: not during a look, nor when the line below
    // already carries a message.
    if (d.listing && count == 0 && !d.looking && d.error.empty()) {
      const std::string empty = wants_files(d.ask) ? "Nothing here to choose" : "No folders here";
      const auto g = ctx.layout(empty, 13);
      painter.text(l.list.center() - g.size * 0.5f, g, p[Role::text_muted]);
    }
    if (d.looking && !d.listing) {
      const auto g = ctx.layout("Reading the folder\u2026", 13);
      painter.text(l.list.center() - g.size * 0.5f, g, p[Role::text_muted]);
    }
    if (double_clicked && !done) done = activate(d, view, *double_clicked);

    // The line under the list: what went wrong, else what is offered.
    if (!d.error.empty())
      text_at(layer, l.message.min, d.error, 13, d.replace_asked ? p[Role::text] : p[Role::danger],
              l.message.width());
    else
      text_at(layer, l.message.min, "Shows: " + filters_text(d.ask), 12.5f, p[Role::text_faint],
              l.message.width());

    bool name_entered = false;
    if (save) {
      text_at(layer, {l.name_label.min.x, l.name_label.min.y + 9}, "Name", 14, p[Role::text_muted]);
      layer.child(l.name, ui::Layout::top_down(), [&](ui::Ui& field) {
        const auto edit = ui::text_field(field, d.name_text, "File name");
        if ((edit.has_focus || edit.lost_focus) && ctx.key_pressed(Key::Enter)) name_entered = true;
        // A changed name is a new target, so the button goes back from "Replace" to "Save".
        if (edit.changed) {
          d.replace_asked = false;
          d.error.clear();
        }
      });
    }

    // Worked out after the fields and the list have been drawn, so text typed or a row clicked in
    // this frame already counts.
    const bool ready = can_confirm(d);
    const std::string_view open_label = save ? (d.replace_asked ? "Replace" : "Save") : "Open";
    // Checked without regard to `done`, so a cancel replaces a path chosen earlier in the same
    // frame.
    if (button_at(layer, l.cancel, "Cancel", false, true).clicked || pressed(Key::Escape))
      done = Done(std::optional<fs::path>{});
    if (!done && button_at(layer, l.open, open_label, true, ready).clicked && ready) done = confirm(d, view);
    if (!done && path_entered) go_typed(d, view, d.path_text);
    // Enter in the name field takes the same way as the Save button, including the question about
    // replacing.
    if (!done && name_entered && !d.name_text.empty()) done = confirm(d, view);
  });
  // Each held press counts for one draw, even if hold_chooser_keys() does not run before the next.
  d.held.reset();
  out.done = std::move(done);
  return out;
}

}  // namespace cw::studio
