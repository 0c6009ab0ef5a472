// The stock-photo backdrop: a search, its results as tiles and the chosen
// photo's credit. The search, the thumbnails and the download run as jobs
// that PhotoSearch owns; each frame takes what they sent without waiting.
// UI thread only, apart from the jobs' own inputs.
#pragma once

#include <cstdint>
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
#include "cw/services/photo_source.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/job_slot.hpp"

namespace cw::studio {

using services::Photo;
using services::SearchReply;

using SearchAnswer = std::variant<SearchReply, std::string>;
using ThumbnailMsg = FetchedFile;
struct DownloadedPhoto {
  Photo photo;
  std::string file_name;
};
using DownloadAnswer = std::variant<DownloadedPhoto, std::string>;

struct PhotoSearch {
  explicit PhotoSearch(std::shared_ptr<services::PhotoSource> source_, std::function<void()> wake_ = {});
  PhotoSearch(const PhotoSearch&) = delete;
  PhotoSearch& operator=(const PhotoSearch&) = delete;
  // Stops and joins every job it started.
  ~PhotoSearch();

  std::shared_ptr<services::PhotoSource> source;
  // Asks the window for a frame; each job calls it after it has sent, so
  // that what it sent is taken in without waiting for input.
  std::function<void()> wake;
  std::string query;
  std::optional<Job<SearchAnswer>> search_job;
  std::uint32_t requested_page = 0;
  std::vector<Photo> results;
  std::optional<std::string> error;
  std::uint32_t loaded_page = 0;
  std::uint32_t total_pages = 0;
  std::optional<Job<ThumbnailMsg>> thumbnail_job;
  std::map<std::string, std::filesystem::path, std::less<>> thumbnails;
  // Its progress counts the bytes.
  std::optional<Job<DownloadAnswer>> download_job;
  std::optional<std::string> downloading_id;
  bool search_started = false;
  // Opens the credits' links (web links only).
  std::shared_ptr<platform::LinkOpener> links = std::make_shared<platform::LinkOpener>();
  // Jobs replaced while they ran (joined at the close).
  RetiredJobs retired;
};

// The editor's picker state, made at its first frame over the editor's photo service.
PhotoSearch& photo_search_of(Editor& e);

// The (id, thumb link) of each photo whose id has no thumbnail yet, in order.
std::vector<std::pair<std::string, std::string>> photos_needing_thumbnails(
    std::span<const Photo> photos,
    const std::map<std::string, std::filesystem::path, std::less<>>& thumbnails);

// A page of the trimmed query on a new job; an older search's answer is dropped.
void start_photo_search(PhotoSearch& s, std::uint32_t page);

void photo_search_picker(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
