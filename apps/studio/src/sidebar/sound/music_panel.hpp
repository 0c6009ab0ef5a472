// The music library's views below the audio panel's tabs: the music
// service's search page by page, the favourites, the recent tracks and a
// direct link, each track drawn as a row. The search, the cover fetches
// and one download run as jobs that MusicPanelState owns; every frame takes
// what they sent without waiting, and closing the editor stops and joins
// them. UI thread only, apart from the jobs' own inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/job.hpp"
#include "cw/platform/shell.hpp"
#include "cw/services/music_source.hpp"
#include "cw/services/music_tracks.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/job_slot.hpp"

namespace cw::studio {

using services::Credit;
using services::from_library_asset;
using services::is_noncommercial;
using services::Library;
using services::license_label;
using services::MusicPage;
using services::MusicTrack;
using services::TrackKind;

enum class MusicTab : std::uint8_t { library = 0, jamendo = 1, favorites = 2, recent = 3, link = 4 };

using MusicSearchAnswer = std::expected<MusicPage, std::string>;
using CoverMsg = FetchedFile;
using MusicMsg = std::expected<std::string, std::string>;  // file name in assets, or why not
using CoverMap = std::map<std::string, std::filesystem::path, std::less<>>;

// What the running download is for: a link import or a service track.
struct PendingDownload {
  bool link = false;
  std::string track_id;
};

struct MusicPanelState {
  explicit MusicPanelState(std::shared_ptr<services::MusicSource> source_, std::function<void()> wake_ = {});
  MusicPanelState(const MusicPanelState&) = delete;
  MusicPanelState& operator=(const MusicPanelState&) = delete;
  // Stops every job it started; their threads are joined as it goes.
  ~MusicPanelState();

  std::shared_ptr<services::MusicSource> source;
  // Asks the window for a frame; each job calls it after it has sent.
  std::function<void()> wake;
  MusicTab music_tab = MusicTab::library;
  std::string search_text;
  bool instrumental_only = true;
  bool noncommercial_too = false;
  std::optional<Job<MusicSearchAnswer>> search_job;
  std::uint32_t search_page = 0;
  std::vector<MusicTrack> results;
  std::uint32_t loaded_page = 0;
  std::uint32_t total_pages = 0;
  Library library;
  // Outer none: never looked; inner none: the file was missing.
  std::optional<std::optional<services::LibraryStamp>> library_stamp;
  CoverMap covers;
  std::vector<Job<CoverMsg>> cover_jobs;
  // Its progress counts the bytes.
  std::optional<Job<MusicMsg>> download_job;
  std::optional<PendingDownload> pending_download;
  std::optional<MusicTrack> pending_track;
  std::string link_text;
  std::optional<std::string> link_error;
  std::optional<std::string> music_message;
  // Why the last file chosen with "Add background audio…" was not taken,
  // shown under that button until a track is applied.
  std::optional<std::string> own_file_message;
  bool started = false;
  // The built-in tracks as last listed, and when: the folders are read
  // again after a second, not every frame.
  std::vector<std::string> builtin_tracks;
  std::optional<double> builtin_listed_at;
  // Opens the tracks' pages and the credits' links (web links only).
  std::shared_ptr<platform::LinkOpener> links = std::make_shared<platform::LinkOpener>();
  // Jobs replaced while they ran (joined at the close).
  RetiredJobs retired;
};

// The music service's home page: where a track without a page of its own links.
const std::string& music_service_home();

// The editor's music state, made at its first frame over the editor's music service.
MusicPanelState& music_state_of(Editor& e);

// The next (id, cover link) among `tracks` from `at` on that has no cover
// yet and whose link the service trusts; `at` moves past it.
std::optional<std::pair<std::string, std::string>> tracks_not_in_set_next(
    std::span<const MusicTrack> tracks, std::size_t& at, const CoverMap& covers,
    const services::MusicSource& source);

// Reloads the library when its file appeared, changed or went away.
void refresh_music_library(MusicPanelState& s);
// A page of the trimmed search on a new job; an older search's reply is dropped.
void start_music_search(MusicPanelState& s, std::uint32_t page);
// Fetches the covers of `tracks` that are missing, on one new job.
void start_music_cover_downloads(MusicPanelState& s, std::span<const MusicTrack> tracks);

// What the panel hands one row.
struct TrackRowState {
  bool in_use = false;
  std::optional<float> downloading;  // −1: not known yet; else the fraction
  std::optional<std::filesystem::path> cover;
  bool favorite = false;
};
struct TrackRowClicks {
  bool heart = false;
  bool chosen = false;
};
// One 52-point row: cover with its state, title, artist and licence (or the
// download), duration, heart and the link to the track's page.
TrackRowClicks music_track_row(ui::Ui& ui, const MusicTrack& track, const TrackRowState& state,
                               platform::LinkOpener& links);

// The views of every tab but the built-in list; the file (in
// `assets_folder`, or a built-in asset's name) chosen this frame.
std::optional<std::string> music_library_panel(Editor& e, ui::Ui& ui,
                                               const std::filesystem::path& assets_folder,
                                               const std::optional<std::string>& current_music);

}  // namespace cw::studio
