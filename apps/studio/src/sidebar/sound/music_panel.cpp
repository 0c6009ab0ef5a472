/*
 * Draws the music tabs below the audio panel and hands back the file chosen in a frame. Each call
 * of music_library_panel first moves what the search, cover and download jobs have sent into
 * MusicPanelState, then draws the current tab from that state, and acts on row clicks after the
 * list is drawn. Jobs work on copies of their inputs and answer through a sender, so their threads
 * leave the state alone. A service track takes several frames: the click starts a download, and
 * its file name comes out of take_download in a later one.
 */
#include "sidebar/sound/music_panel.hpp"

#include <algorithm>
#include <cmath>

#include "cw/ui/clip.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/path_textures.hpp"
#include "cw/ui/widgets.hpp"
#include "fmt/format.h"
#include "sidebar/panel_tiles.hpp"
#include "sidebar/time_forms.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;

namespace {

std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

ui::Rect shrunk(const ui::Rect& r, float by) {
  return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}};
}

// Polls the search job without waiting. Nothing taken and not lost means it is still running, and
// the state stays as it was. A failed or lost search leaves the earlier results and page numbers
// in place and sets the message.
void take_search_reply(MusicPanelState& s) {
  if (!s.search_job) return;
  std::optional<MusicSearchAnswer> got = s.search_job->try_take();
  if (!got) {
    if (s.search_job->lost()) {
      s.search_job.reset();
      s.music_message = "the search ended without an answer";
    }
    return;
  }
  s.search_job.reset();
  MusicSearchAnswer answer = std::move(*got);
  if (!answer) {
    s.music_message = std::move(answer.error());
    return;
  }
  // Page 1 begins a new list and later pages are appended. The old list is cleared here and not
  // when the search starts, so it stays on screen until the new answer arrives.
  if (s.search_page == 1) s.results.clear();
  s.loaded_page = s.search_page;
  s.total_pages = answer->total_pages;
  // Must come before the loop below, which moves the tracks out and leaves their ids and cover
  // links unusable.
  start_music_cover_downloads(s, answer->tracks);
  for (MusicTrack& t : answer->tracks) s.results.push_back(std::move(t));
}

// A lost cover job leaves the rest as placeholders, as a failed fetch does.
void take_covers(MusicPanelState& s) {
  std::erase_if(s.cover_jobs, [&](Job<CoverMsg>& job) {
    while (std::optional<CoverMsg> got = job.try_take())
      if (*got) s.covers.insert_or_assign(std::move((*got)->first), std::move((*got)->second));
    return job.ended();
  });
}

// The file name the finished download gives, once it is taken in.
std::optional<std::string> take_download(MusicPanelState& s, const fs::path& assets_folder) {
  if (!s.download_job) return std::nullopt;
  std::optional<MusicMsg> got = s.download_job->try_take();
  if (!got && !s.download_job->lost()) return std::nullopt;
  MusicMsg msg = got ? std::move(*got) : std::unexpected(std::string("the download ended without an answer"));
  s.download_job.reset();
  // The download fields are emptied before the result is judged. Each return below thus leaves the
  // panel ready for the next download, since the rows and the link view take a set
  // pending_download for a running one.
  const PendingDownload pending = s.pending_download.value_or(PendingDownload{});
  s.pending_download.reset();
  std::optional<MusicTrack> track = std::exchange(s.pending_track, std::nullopt);
  // The name comes from outside: one plain name of a regular file in assets.
  if (msg &&
      (!is_plain_file_name(*msg) || entry_kind(assets_folder / *msg, Links::NoFollow) != EntryKind::File))
    msg = std::unexpected(fmt::format("the download gave no usable file ({})", *msg));
  // The error goes to the view that started the download: link_error for an import, music_message
  // for a track. link_text is kept, so a mistyped link can be corrected.
  if (!msg) {
    (pending.link ? s.link_error : s.music_message) = std::move(msg.error());
    return std::nullopt;
  }
  if (pending.link) {
    s.link_text.clear();
  } else if (track) {
    // Reached once the file is there, so a failed download adds nothing to the recent list. If
    // add_recent itself fails, the message says so, but the file name is still returned and the
    // track can be used.
    if (auto failed = add_recent(*s.source, s.library, *track)) s.music_message = std::move(*failed);
  }
  return std::move(*msg);
}

void start_download(MusicPanelState& s, const fs::path& assets_folder, std::optional<MusicTrack> track) {
  const bool link = !track.has_value();
  const std::string text = trimmed(s.link_text);
  s.pending_download = PendingDownload{link, track ? track->id : std::string()};
  s.pending_track = track;
  auto failed = start_in_slot(s.download_job, s.retired, link ? "music-link" : "music-download",
                              [source = s.source, track = std::move(track), text, folder = assets_folder,
                               wake = s.wake](Sender<MusicMsg> tx, const Progress& progress) {
                                tx.send(track ? source->download_jamendo_track(*track, folder, progress)
                                              : source->import_music_link(text, folder, progress));
                                // Wakes the window after the send, so the frame it asks for finds
                                // the answer waiting.
                                wake_window(wake);
                              });
  // Without a job nothing would clear the pending fields, since take_download returns at once on
  // an empty slot; the panel would then refuse further downloads.
  if (failed) {
    s.pending_download.reset();
    s.pending_track.reset();
    (link ? s.link_error : s.music_message) = std::move(*failed);
  }
}

bool music_search_field(ui::Ui& ui, std::string& text) {
  const ui::Palette p = ui::active_palette();
  bool submitted = false;
  const float width = ui.available_size().x;
  ui.child(ui::Rect::from_min_size(ui.cursor(), {width, 38}), ui::Layout::left_to_right(ui::Align::Center),
           [&](ui::Ui& row) {
             const ui::Response b = row.allocate_exact_size({38, 38}, ui::Sense::Click);
             ui::Painter paint = row.painter();
             paint.rect_filled(b.rect, 4, b.hovered ? p[Role::surface] : p[Role::surface_hover]);
             paint.rect_stroke(b.rect, 4, ui::Stroke{1, p[Role::text_faint]});
             ui::paint_icon(paint, ui::Rect::from_center_size(b.rect.center(), {16, 16}), ui::Icon::Search,
                            p[Role::text]);
             row.hover_text(b, "Search");
             if (b.hovered) row.ctx().set_cursor(ui::CursorIcon::PointingHand);
             const ui::Response field = ui::text_field(row, text, "Search Jamendo music");
             submitted = b.clicked || (field.lost_focus && row.key_pressed(ui::Key::Enter));
           });
  return submitted;
}

bool music_link_field(ui::Ui& ui, std::string& text, bool busy) {
  bool submitted = false;
  const float width = ui.available_size().x;
  // The field comes first in the frame and the button after it, at the row's
  // right end: a widget that comes before a focused field in the frame does
  // not see the click that takes the focus away, so "Import" drawn first
  // would ignore the first click after a paste.
  const float button_width = ui.ctx().layout("Import", 14).size.x + 2 * ui.style().button_padding.x;
  ui.child(ui::Rect::from_min_size(ui.cursor(), {width, 38}), ui::Layout::left_to_right(ui::Align::Center),
           [&](ui::Ui& row) {
             ui::Response field;
             // The field gets what the button leaves: in a 300-point row with a 70-point button
             // and 8 points of spacing it is 222 wide. The floor of 1 keeps the width positive in
             // a very narrow panel.
             row.scope(
                 ui::Layout::left_to_right(ui::Align::Center),
                 [&](ui::Ui& f) { field = ui::text_field(f, text, "https://\u2026/track.mp3"); },
                 std::max(width - button_width - row.style().item_spacing.x, 1.0f));
             bool clicked = false;
             row.scope(ui::Layout::left_to_right(ui::Align::Center), [&](ui::Ui& b) {
               b.set_enabled(!busy);
               clicked = ui::secondary_button(b, "Import").clicked;
             });
             submitted = clicked || (!busy && field.lost_focus && row.key_pressed(ui::Key::Enter));
           });
  return submitted;
}

std::string downloading_text(float progress) {
  if (progress < 0) return "Downloading\u2026";
  return fmt::format("Downloading\u2026 {:.0f} %", std::min(progress, 1.0f) * 100);
}

void link_view(MusicPanelState& s, ui::Ui& ui, const fs::path& assets_folder) {
  const bool busy = s.pending_download.has_value();
  if (music_link_field(ui, s.link_text, busy) && !trimmed(s.link_text).empty()) {
    if (!busy) start_download(s, assets_folder, std::nullopt);
    s.link_error.reset();
  }
  if (s.pending_download && s.pending_download->link)
    ui::hint_label(ui, downloading_text(shown_fraction(s.download_job)));
  if (s.link_error) ui.label(*s.link_error, 13, ui::active_palette()[Role::danger]);
  ui::hint_label(
      ui,
      "A direct link to an MP3, M4A, AAC, WAV, OGG, FLAC or AIFF file (Dropbox share links work too). "
      "Use only music you have the rights to.");
}

bool is_favorite(const Library& library, std::string_view id) {
  return std::any_of(library.favorites.begin(), library.favorites.end(),
                     [&](const MusicTrack& t) { return t.id == id; });
}

}  // namespace

MusicPanelState::MusicPanelState(std::shared_ptr<services::MusicSource> source_, std::function<void()> wake_)
    : source(std::move(source_)), wake(std::move(wake_)) {}

// Destroying a job waits for its thread. Stopping them one after the other would add the waits up;
// asked together, they wind down at the same time.
MusicPanelState::~MusicPanelState() {
  // Ask them all first; each job then joins as it is destroyed.
  if (search_job) search_job->stop();
  if (download_job) download_job->stop();
  for (Job<CoverMsg>& job : cover_jobs) job.stop();
  retired.stop_all();
}

const std::string& music_service_home() {
  return services::build_service_settings().music_home_page;
}

MusicPanelState& music_state_of(Editor& e) {
  if (!e.music) e.music = std::make_shared<MusicPanelState>(e.services.music, e.services.repaint);
  return *e.music;
}

// Works as a cursor: the caller starts at 0 and calls until nothing comes back. With a covered, b
// without an image and c missing, the first call returns c and leaves at on 3; the second returns
// none. Covers are only read, so a track listed twice comes back twice.
std::optional<std::pair<std::string, std::string>> tracks_not_in_set_next(
    std::span<const MusicTrack> tracks, std::size_t& at, const CoverMap& covers,
    const services::MusicSource& source) {
  while (at < tracks.size()) {
    const MusicTrack& t = tracks[at++];
    if (!covers.empty() && covers.contains(t.id)) continue;
    if (!t.image || !source.is_jamendo_url(*t.image)) continue;
    return std::pair{t.id, *t.image};
  }
  return std::nullopt;
}

void refresh_music_library(MusicPanelState& s) {
  // The stamp is taken before the load. A change that lands between the two leaves an older stamp
  // behind, so the next call loads again; taken afterwards, the stamp would hide that change.
  const std::optional<services::LibraryStamp> now = s.source->library_stamp();
  // Unchanged: looked before and the same presence and time (a file that
  // stays missing, too).
  if (s.library_stamp && *s.library_stamp == now) return;
  s.library = s.source->load_library();
  s.library_stamp = now;
}

// Pages count from 1. search_page keeps the page asked for, so that take_search_reply knows
// whether to replace or append, while loaded_page changes when the answer is taken.
void start_music_search(MusicPanelState& s, std::uint32_t page) {
  // The older search is dropped: its reply is never read.
  s.search_page = page;
  s.music_message.reset();
  auto failed = start_in_slot(
      s.search_job, s.retired, "music-search",
      [source = s.source, text = trimmed(s.search_text), page, inst = s.instrumental_only,
       nc = s.noncommercial_too, wake = s.wake](Sender<MusicSearchAnswer> tx, const Progress& progress) {
        tx.send(source->search_jamendo(text, page, inst, nc, progress));
        wake_window(wake);
      });
  if (failed) s.music_message = std::move(*failed);
}

void start_music_cover_downloads(MusicPanelState& s, std::span<const MusicTrack> tracks) {
  const std::optional<fs::path> folder = s.source->cover_folder();
  if (!folder) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  while (auto next = tracks_not_in_set_next(tracks, at, s.covers, *s.source))
    pairs.push_back(std::move(*next));
  if (pairs.empty()) return;
  // Each batch gets a job of its own, next to those still running, so loading page 2 does not cut
  // off the covers of page 1.
  auto started =
      Job<CoverMsg>::start("music-covers",
                           fetches_body(
                               *folder, std::move(pairs),
                               [source = s.source](const fs::path& to, const std::string& id,
                                                   const std::string& link, const Progress& progress) {
                                 return source->fetch_cover(to, id, link, progress);
                               },
                               s.wake),
                           is_last_fetch);
  if (started) s.cover_jobs.push_back(std::move(*started));
}

TrackRowClicks music_track_row(ui::Ui& ui, const MusicTrack& track, const TrackRowState& state,
                               platform::LinkOpener& links) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const ui::Rect r = ui.next_rect({ui.available_size().x, 52});
  ui.advance(r);
  // Taken before the early return, so a row out of view uses up its id too and the rows after it
  // keep theirs while the list scrolls.
  const ui::Id id = ui.next_auto_id();
  // A row scrolled out of view only takes its place: long result lists
  // cost what the visible rows cost.
  const ui::Rect seen = ui::current_clip(ui);
  if (r.max.y < seen.min.y || r.min.y > seen.max.y) return {};
  const ui::Response row = ui.interact(r, id, ui::Sense::Click, true);
  const float cy = r.center().y;
  const bool has_link = track.kind == TrackKind::jamendo || track.share_url.has_value();
  const ui::Rect link_rect = ui::Rect::from_center_size({r.max.x - 16, cy}, {24, 24});
  const ui::Rect heart_rect =
      has_link ? ui::Rect::from_center_size({r.max.x - 16 - 26, cy}, {24, 24}) : link_rect;
  const ui::Rect cover = ui::Rect::from_min_size({r.min.x + 6, cy - 20}, {40, 40});
  ui::Response link;
  if (has_link) {
    link = ui.interact(link_rect, ui::hash_id(id, "link"), ui::Sense::Click);
    ui.hover_text(link, "Open on Jamendo");
    if (link.hovered) ctx.set_cursor(ui::CursorIcon::PointingHand);
    // The page comes from the service's reply: only web links are opened.
    const std::string page = track.share_url.value_or(music_service_home());
    if (link.clicked && platform::is_web_link(page)) (void)links.open(page);
  }
  const ui::Response heart = ui.interact(heart_rect, ui::hash_id(id, "heart"), ui::Sense::Click);
  ui.hover_text(heart, state.favorite ? "Remove from favorites" : "Add to favorites");
  if (heart.hovered) ctx.set_cursor(ui::CursorIcon::PointingHand);
  // The buttons count as part of the row. Otherwise the outline heart, drawn on hover, could
  // vanish as the pointer reaches it.
  const bool hovered = row.hovered || link.hovered || heart.hovered;

  ui::Painter paint = ui.painter();
  if (state.in_use) {
    paint.rect_filled(r, 4, p[Role::surface_hover]);
  } else if (hovered) {
    paint.rect_filled(r, 4, p[Role::surface]);
  }
  std::optional<ui::PathTexture> image;
  if (state.cover) image = ui::path_texture(ctx, *state.cover, 100);
  if (image) {
    paint.image_uv(image->id, cover, centred_square_uv(image->width, image->height), 4);
  } else {
    paint.rect_filled(cover, 4, p[Role::surface]);
    ui::paint_icon(paint, shrunk(cover, 11), ui::Icon::Audio, p[Role::text_faint]);
  }
  if (state.downloading) {
    progress_ring(ui, cover, *state.downloading >= 0, std::min(*state.downloading, 1.0f));
  } else if (hovered && !state.in_use) {
    paint.rect_filled(cover, 4, ui::Color{0, 0, 0, 140});
    ui::paint_icon(paint, shrunk(cover, 12), ui::Icon::Play, ui::kWhite);
  } else if (state.in_use) {
    paint.rect_filled(cover, 4, ui::Color{0, 0, 0, 120});
    ui::paint_icon(paint, shrunk(cover, 12), ui::Icon::Waveform, p[Role::accent]);
  }
  if (has_link)
    ui::paint_icon(paint, shrunk(link_rect, 6), ui::Icon::OpenExternal,
                   link.hovered ? p[Role::text] : p[Role::text_faint]);
  if (state.favorite) {
    ui::paint_icon(paint, shrunk(heart_rect, 5), ui::Icon::HeartFilled, p[Role::accent]);
  } else if (hovered) {
    ui::paint_icon(paint, shrunk(heart_rect, 5), ui::Icon::Heart,
                   heart.hovered ? p[Role::text] : p[Role::text_faint]);
  }
  // The text's right edge moves left past what is drawn. In a row from 0 to 300 with a link it
  // starts at 240; a 30-point duration moves it to 210, and with the text starting at 58, 140
  // points are left for title and subtitle.
  float text_right = heart_rect.min.x - 6;
  if (track.duration > 0) {
    const ui::Galley d = ctx.layout(format_short_time(track.duration * 1000.0), 12.5f,
                                    ui::FontKind::Proportional, 60, ui::Wrap::OneRowElided);
    paint.text({text_right - d.size.x, cy - d.size.y / 2}, d, p[Role::text_muted]);
    text_right -= d.size.x;
  }
  const float left = cover.max.x + 12;
  const float avail = std::max(text_right - 12 - left, 1.0f);
  const std::optional<std::string> license = license_label(track.license_url);
  std::string subtitle;
  if (state.downloading) {
    subtitle = downloading_text(*state.downloading);
  } else {
    subtitle = track.artist;
    if (license) subtitle += " \u00b7 " + *license;
  }
  const ui::Galley title =
      ctx.layout(track.name, 14, ui::FontKind::Proportional, avail, ui::Wrap::OneRowElided);
  const ui::Galley sub =
      ctx.layout(subtitle, 12.5f, ui::FontKind::Proportional, avail, ui::Wrap::OneRowElided);
  const float top = cy - (title.size.y + 2 + sub.size.y) / 2;
  paint.text({left, top}, title, state.in_use ? p[Role::accent] : p[Role::text]);
  paint.text({left, top + title.size.y + 2}, sub, p[Role::text_muted]);
  const bool on_button = link.hovered || heart.hovered;
  // The full text is offered when a line is cut or comes within a point of the room it has. Over
  // the buttons it is held back, as they have hints of their own.
  if (!on_button && (title.elided || sub.elided || title.size.x >= avail - 1 || sub.size.x >= avail - 1)) {
    std::string tip = fmt::format("\"{}\" by {}", track.name, track.artist);
    if (license) tip += " \u00b7 " + *license;
    ui.hover_text(row, tip);
  }
  return {heart.clicked, row.clicked && !on_button && !state.in_use};
}

std::optional<std::string> music_library_panel(Editor& e, ui::Ui& ui, const fs::path& assets_folder,
                                               const std::optional<std::string>& current_music) {
  MusicPanelState& s = music_state_of(e);
  take_search_reply(s);
  take_covers(s);
  // Taken before the tab is looked at, so a download that ends after the user changed tabs is
  // still handed back.
  std::optional<std::string> result = take_download(s, assets_folder);
  // While a search or download runs, a redraw is asked for every 0.15 s: their wake call comes
  // after the answer, and the progress would stand still until then. Cover jobs are not counted
  // here and rely on wake alone. The result is captured by reference, so a choice made further
  // down is returned.
  const auto finish = [&] {
    if (s.search_job || s.download_job) ui.ctx().request_repaint_after(0.15);
    return result;
  };
  if (s.music_tab == MusicTab::library) return finish();
  if (s.music_tab == MusicTab::link) {
    link_view(s, ui, assets_folder);
    return finish();
  }
  // A build without the music service says so before any search.
  const std::optional<std::string> unavailable = s.source->unavailable_reason();
  // Runs once per state, at the first tab other than the built-in list or the link. Favourites and
  // recent tracks are loaded even when the service is unavailable; just the search is skipped.
  if (!s.started) {
    s.started = true;
    refresh_music_library(s);
    std::vector<MusicTrack> known = s.library.favorites;
    known.insert(known.end(), s.library.recent.begin(), s.library.recent.end());
    start_music_cover_downloads(s, known);
    if (!unavailable) start_music_search(s, 1);
  }
  if (s.music_tab == MusicTab::jamendo && unavailable) {
    ui.scope(ui::Layout::top_down(), [&](ui::Ui& off) {
      off.set_enabled(false);
      (void)music_search_field(off, s.search_text);
    });
    ui::hint_label(ui, fmt::format("Jamendo music search is {}.", *unavailable));
  } else if (s.music_tab == MusicTab::jamendo) {
    bool search = music_search_field(ui, s.search_text);
    ui::hint_label(ui, "Free in any video with credit to the artist. Leave it empty for popular tracks.");
    // The operator |= draws the row in any case; with || the switches would be missing from the
    // frame in which a search was asked for.
    search |= ui::toggle_row(ui, "Instrumental only", "", s.instrumental_only);
    search |=
        ui::toggle_row(ui, "Non-commercial too", "Only for videos that earn nothing.", s.noncommercial_too);
    if (search) start_music_search(s, 1);
    if (s.music_message) {
      ui::hint_label(ui, "Jamendo: " + *s.music_message);
    } else if (s.results.empty()) {
      ui::hint_label(ui, s.search_job ? "Loading music\u2026" : "No music found.");
    }
  } else if (s.music_tab == MusicTab::favorites && s.library.favorites.empty()) {
    ui::hint_label(
        ui,
        "No favorites yet. Tap the heart on a track in Library or Jamendo, or Add to favorites on your "
        "own track, to keep it here for every project.");
  } else if (s.music_tab == MusicTab::recent && s.library.recent.empty()) {
    ui::hint_label(ui, "Jamendo tracks you add to a video show here.");
  }
  ui.add_space(4);
  const std::vector<MusicTrack>& list = s.music_tab == MusicTab::jamendo     ? s.results
                                        : s.music_tab == MusicTab::favorites ? s.library.favorites
                                                                             : s.library.recent;
  // Clicks are kept as copies and acted on after the loop. toggle_favorite works on s.library,
  // whose favourites the loop may be walking, so calling it inside could invalidate both the list
  // and t.
  std::optional<MusicTrack> toggle, add;
  for (const MusicTrack& t : list) {
    TrackRowState row;
    row.in_use = current_music && matches_file(t, *current_music);
    if (s.pending_download && !s.pending_download->link && s.pending_download->track_id == t.id)
      row.downloading = shown_fraction(s.download_job);
    if (auto c = s.covers.find(t.id); c != s.covers.end()) row.cover = c->second;
    row.favorite = is_favorite(s.library, t.id);
    const TrackRowClicks clicks = music_track_row(ui, t, row, *s.links);
    if (clicks.heart) toggle = t;
    // A track clicked while a download is pending is ignored, whether or not it needs one itself.
    if (clicks.chosen && !s.pending_download) add = t;
  }
  if (toggle) {
    if (auto failed = toggle_favorite(*s.source, s.library, *toggle)) s.music_message = std::move(*failed);
  }
  // Own and library tracks give their file name in this frame. A service track gives none yet: its
  // download sets the result in a later frame.
  if (add) {
    switch (add->kind) {
      case TrackKind::own:
        if (auto added = s.source->add_track_to_project(*add, assets_folder)) {
          result = std::move(*added);
        } else {
          s.music_message = std::move(added.error());
        }
        break;
      case TrackKind::library:
        result = add->download;
        break;
      case TrackKind::jamendo:
        s.music_message.reset();
        start_download(s, assets_folder, *add);
        break;
    }
  }
  // Shown once a page has arrived and more remain: after page 2 of 3 it asks for 3, after page 3
  // it is gone. While a search runs it is hidden, so the same page is not asked for twice. The
  // button comes last in the condition, so it is drawn only when the rest holds.
  if (s.music_tab == MusicTab::jamendo && !s.search_job && s.loaded_page != 0 &&
      s.loaded_page < s.total_pages && ui::secondary_button(ui, "Load more").clicked)
    start_music_search(s, s.loaded_page + 1);
  return finish();
}

}  // namespace cw::studio
