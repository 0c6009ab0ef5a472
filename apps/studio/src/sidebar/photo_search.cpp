/*
 * Runs the stock-photo picker one frame at a time: photo_search_picker takes what the search,
 * thumbnail and download jobs have sent, then draws the credit, the query row and the grid, and
 * starts new jobs for what was clicked. A search answer fills the results and starts a job for the
 * thumbnails still lacking. A click on a tile starts a download, whose answer becomes one edit of
 * the project's background. Jobs work on copies of their inputs and a shared photo source and
 * answer through channels, so they do not touch PhotoSearch itself.
 */
#include "sidebar/photo_search.hpp"

#include <algorithm>
#include <cmath>

#include "cw/core/files.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "fmt/format.h"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/panel_edits.hpp"
#include "sidebar/panel_tiles.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// Tests for ASCII blanks by hand, so neither the locale nor the bytes of UTF-8 text matter. A
// query of blanks alone becomes empty.
std::string trimmed(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void take_search_answer(PhotoSearch& s) {
  if (!s.search_job) return;
  std::optional<SearchAnswer> got = s.search_job->try_take();
  if (!got) {
    // No answer is normal while the job runs; only a lost job, from which none can come any more,
    // turns into an error.
    if (s.search_job->lost()) {
      s.search_job.reset();
      s.error = "the search ended without an answer";
    }
    return;
  }
  // The slot is emptied before the answer is looked at, so a failed search leaves no job behind
  // either and "Load more" can show again.
  s.search_job.reset();
  SearchAnswer answer = std::move(*got);
  if (auto* text = std::get_if<std::string>(&answer)) {
    s.error = std::move(*text);
    return;
  }
  SearchReply& reply = std::get<SearchReply>(answer);
  // Page 1 starts a new list, and later pages are appended. A failed search has returned above, so
  // the older results stay on screen.
  if (s.requested_page == 1) s.results.clear();
  s.loaded_page = s.requested_page;
  s.total_pages = reply.total_pages;
  if (auto folder = s.source->thumbnail_folder()) {
    // Has to run before the loop at the end moves the photos out of `reply`. The pairs are copies,
    // so the job holds nothing that belongs to the reply.
    auto pairs = photos_needing_thumbnails(reply.results, s.thumbnails);
    // Without a thread the tiles keep their placeholders, as for a failed fetch.
    (void)start_in_slot(s.thumbnail_job, s.retired, "photo-thumbs",
                        fetches_body(
                            *folder, std::move(pairs),
                            [source = s.source](const fs::path& to, const std::string& id,
                                                const std::string& link, const Progress& progress) {
                              return source->fetch_thumbnail(to, id, link, progress);
                            },
                            s.wake),
                        is_last_fetch);
  }
  for (Photo& p : reply.results) s.results.push_back(std::move(p));
}

// A lost thumbnail job leaves the rest as placeholders, as a failed fetch does.
void take_thumbnails(PhotoSearch& s) {
  // Takes every message that has arrived, not one per frame. An empty message brings no file and
  // is skipped; its photo is fetched again only if a later reply lists it.
  if (!s.thumbnail_job) return;
  while (std::optional<ThumbnailMsg> got = s.thumbnail_job->try_take())
    if (*got) s.thumbnails.insert_or_assign(std::move((*got)->first), std::move((*got)->second));
  if (s.thumbnail_job->ended()) s.thumbnail_job.reset();
}

void take_download(Editor& e, PhotoSearch& s, ui::Ui& ui) {
  if (!s.download_job) return;
  std::optional<DownloadAnswer> got = s.download_job->try_take();
  if (!got) {
    if (s.download_job->lost()) {
      s.download_job.reset();
      s.downloading_id.reset();
      s.error = "the download ended without an answer";
    }
    return;
  }
  // The slot and the id are cleared together on every outcome: the id puts the ring on a tile, and
  // the filled slot keeps the picker from starting another download.
  s.download_job.reset();
  s.downloading_id.reset();
  DownloadAnswer answer = std::move(*got);
  if (auto* text = std::get_if<std::string>(&answer)) {
    s.error = std::move(*text);
    return;
  }
  DownloadedPhoto& done = std::get<DownloadedPhoto>(answer);
  // The name comes from outside: one plain name of a regular file in assets.
  if (!is_plain_file_name(done.file_name) ||
      entry_kind(e.session->folder() / "assets" / done.file_name, Links::NoFollow) != EntryKind::File) {
    // Returns before the commit below, so a bad file leaves the project and its current background
    // as they were.
    s.error = fmt::format("the download gave no usable file ({})", done.file_name);
    return;
  }
  const json::Value credit = s.source->credit_value(done.photo, done.file_name);
  // The type and the credit change in one commit, so a single undo takes both back and the project
  // does not hold one without the other.
  e.apply(edits::commit(e.doc,
                        [&](project::Project& p) {
                          p.config.styles.background.type = "unsplash";
                          p.config.styles.background.unsplash = credit;
                        }),
          frame_time(ui));
}

// A value that is no object, a missing key and a field that is no string all give none, so an
// incomplete credit can still be drawn.
std::optional<std::string> text_field_of(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  const json::Value* f = v.as_object().find(key);
  if (f == nullptr || !f->is_string()) return std::nullopt;
  return f->as_string();
}

// Each part falls back by itself: without an author the general wording is shown, an author
// without a link is plain text, and a missing photo link leads to the site's front page.
void photo_credit_row(ui::Ui& ui, PhotoSearch& s, const json::Value& credit) {
  const ui::Palette p = ui::active_palette();
  ui.horizontal_wrapped([&](ui::Ui& row) {
    row.set_item_spacing_x(4);
    row.label("Photo by", 12, p[ui::Role::text_muted], ui::Wrap::None);
    if (auto author = text_field_of(credit, "author")) {
      if (auto url = text_field_of(credit, "authorUrl")) {
        link_label(row, *author, s.source->referral_link(*url), *s.links);
      } else {
        row.label(*author, 12, p[ui::Role::text], ui::Wrap::None);
      }
    } else {
      row.label("an Unsplash photographer", 12, p[ui::Role::text], ui::Wrap::None);
    }
    row.label("on", 12, p[ui::Role::text_muted], ui::Wrap::None);
    link_label(row, "Unsplash",
               s.source->referral_link(text_field_of(credit, "photoUrl").value_or("https://unsplash.com")),
               *s.links);
  });
}

bool photo_search_row(ui::Ui& ui, std::string& query) {
  // The caller lays this row out from right to left, so the button, made first, lands at the right
  // edge.
  const bool clicked = ui::secondary_button(ui, "Search").clicked;
  const ui::Response field = ui::text_field(ui, query, "Search photos");
  // Enter counts only in the frame in which the field loses focus, so pressing it elsewhere starts
  // no search.
  return clicked || (field.lost_focus && ui.ctx().key_pressed(ui::Key::Enter));
}

// The photo the user picked: neither the current one nor the one downloading.
std::optional<Photo> photo_grid(ui::Ui& ui, PhotoSearch& s, const std::optional<std::string>& current,
                                float side) {
  std::optional<Photo> picked;
  tile_grid(ui, s.results.size(), 3, [&](ui::Ui& cell, std::size_t i) {
    const Photo& photo = s.results[i];
    const bool selected = current && photo.id == *current;
    const bool downloading = s.downloading_id && photo.id == *s.downloading_id;
    const std::string label = downloading ? "Downloading\u2026" : "Photo by " + photo.author.value_or("");
    const auto thumb = s.thumbnails.find(photo.id);
    const std::optional<fs::path> path =
        thumb == s.thumbnails.end() ? std::nullopt : std::optional<fs::path>(thumb->second);
    const ui::Response r = thumbnail_tile(cell, path, label, side, selected);
    if (downloading) {
      // A negative fraction stands for unknown progress and gives the turning arc. The cap at 1
      // keeps the arc from running past a full turn.
      const float progress = shown_fraction(s.download_job);
      progress_ring(cell, r.rect, progress >= 0, std::min(progress, 1.0f));
    } else if (r.clicked && !selected) {
      // A copy, because the caller uses the photo after the grid is done. The current photo and
      // the one downloading are not picked, so a second click on either does nothing.
      picked = photo;
    }
  });
  return picked;
}

void start_download(Editor& e, PhotoSearch& s, const Photo& photo) {
  const fs::path folder = e.session->folder() / "assets";
  // Marks the tile before the job exists; if the job cannot be started, the mark is taken back
  // below, or the tile would show a ring for good.
  s.downloading_id = photo.id;
  s.error.reset();
  // The job captures copies of the photo, the folder and the wake function and shares the source,
  // since it runs on after this call and a new search may replace the results meanwhile.
  auto failed = start_in_slot(
      s.download_job, s.retired, "photo-download",
      [source = s.source, photo, folder, wake = s.wake](Sender<DownloadAnswer> tx, const Progress& progress) {
        auto name = source->download(photo, folder, progress);
        if (name) {
          tx.send(DownloadedPhoto{photo, std::move(*name)});
        } else {
          tx.send(std::move(name.error()));
        }
        wake_window(wake);
      });
  if (failed) {
    s.downloading_id.reset();
    s.error = std::move(*failed);
  }
}

}  // namespace

PhotoSearch::PhotoSearch(std::shared_ptr<services::PhotoSource> source_, std::function<void()> wake_)
    : source(std::move(source_)), wake(std::move(wake_)) {}

// Asking every job to stop before the members join lets them wind down side by side; otherwise
// each would be told to stop only after the one before it had ended.
PhotoSearch::~PhotoSearch() {
  // Stop them all first; each joins as it goes.
  if (search_job) search_job->stop();
  if (thumbnail_job) thumbnail_job->stop();
  if (download_job) download_job->stop();
  retired.stop_all();
}

// Later calls give the same object, so the query, the results and running jobs outlast frames in
// which the picker is not drawn.
PhotoSearch& photo_search_of(Editor& e) {
  if (!e.photos) e.photos = std::make_shared<PhotoSearch>(e.services.photos, e.services.repaint);
  return *e.photos;
}

std::vector<std::pair<std::string, std::string>> photos_needing_thumbnails(
    std::span<const Photo> photos, const std::map<std::string, fs::path, std::less<>>& thumbnails) {
  std::vector<std::pair<std::string, std::string>> out;
  // Only `thumbnails` is checked, so a photo listed twice without a thumbnail is given twice.
  for (const Photo& p : photos)
    if (!thumbnails.contains(p.id)) out.emplace_back(p.id, p.thumb);
  return out;
}

// requested_page has to change together with the job: take_search_answer reads it to decide
// between replacing the results and appending to them.
void start_photo_search(PhotoSearch& s, std::uint32_t page) {
  // The older search is dropped: its answer is never read.
  s.requested_page = page;
  s.error.reset();
  auto failed = start_in_slot(s.search_job, s.retired, "photo-search",
                              [source = s.source, query = trimmed(s.query), page, wake = s.wake](
                                  Sender<SearchAnswer> tx, const Progress& progress) {
                                auto reply = source->search(query, page, progress);
                                if (reply) {
                                  tx.send(std::move(*reply));
                                } else {
                                  tx.send(std::move(reply.error()));
                                }
                                wake_window(wake);
                              });
  if (failed) s.error = std::move(*failed);
}

void photo_search_picker(Editor& e, ui::Ui& ui) {
  PhotoSearch& s = photo_search_of(e);
  // The first frame searches with the query as it stands, so the picker opens with photos. The
  // flag, unlike a test for empty results, keeps a failed search from being repeated every frame.
  if (!s.search_started) {
    s.search_started = true;
    start_photo_search(s, 1);
  }
  // Answers are taken before anything is drawn, so this same frame shows the new results, errors
  // and credit.
  take_search_answer(s);
  take_thumbnails(s);
  take_download(e, s, ui);

  ui::field_heading(ui, "Unsplash");
  // Stays none without a credit or without an id in it, and then no tile shows as selected.
  std::optional<std::string> current;
  if (const auto& credit = e.project().config.styles.background.unsplash) {
    current = text_field_of(*credit, "id");
    photo_credit_row(ui, s, *credit);
    ui::hint_label(ui,
                   "Credit the photographer: put this in the video's description wherever you publish it.");
    const std::string text = s.source->credit_text(*credit);
    const ui::Response copy = ui::secondary_button(ui, "Copy credit");
    ui.hover_text(copy, text);
    if (copy.clicked) ui.ctx().copy_text(text);
    ui.add_space(4);
  }
  const float width = ui.available_size().x;
  bool search = false;
  ui.child(ui::Rect::from_min_size(ui.cursor(), {width, 38}), ui::Layout::right_to_left(ui::Align::Center),
           [&](ui::Ui& row) { search = photo_search_row(row, s.query); });
  if (search) start_photo_search(s, 1);
  ui::hint_label(ui, "Leave it empty to browse Unsplash's wallpapers.");
  if (s.error) ui::hint_label(ui, fmt::format("Unsplash: {}", *s.error));
  // An empty grid reads three ways: after an error only the line above shows, a running search or
  // download reads as loading, and otherwise nothing was found.
  if (s.results.empty() && !s.error)
    ui::hint_label(ui, s.search_job || s.download_job ? "Loading photos\u2026" : "No photos found.");
  // Three tiles and two gaps of 8 fill the row: a width of 316 gives 100 a side. Rounding down
  // keeps the third tile within the width.
  const float side = std::floor((width - 16) / 3);
  // One download runs at a time, as there is one slot and one downloading_id; a pick made
  // meanwhile is dropped.
  if (auto picked = photo_grid(ui, s, current, side); picked && !s.download_job)
    start_download(e, s, *picked);
  // loaded_page counts pages received, not pages asked for, so when page 2 fails the button asks
  // for page 2 again.
  if (!s.search_job && s.loaded_page >= 1 && s.loaded_page < s.total_pages &&
      ui::secondary_button(ui, "Load more").clicked)
    start_photo_search(s, s.loaded_page + 1);
  // Progress changes without any input, so frames are asked for while a search or download runs.
  // Thumbnails rely on their job's wake call instead.
  if (s.search_job || s.download_job) ui.ctx().request_repaint_after(0.15);
}

}  // namespace cw::studio
