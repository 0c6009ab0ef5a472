// Share-link jobs: the hand-off from the editor's export dialog to the
// "share-link" threads, their progress for the open project, and their
// ends: the link on the clipboard, a desktop notification, and for the
// open project its status line and share fields.
//
// Threads: the UI thread alone calls the ShareJobs; each job body runs on
// the thread of its cw::Job and reaches the UI only through its channel,
// its stop token and the repaint it is given. The jobs are joined when
// they end and when the ShareJobs go (after being asked to stop).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/job.hpp"
#include "export/export_dialog.hpp"

namespace cw::studio {

// The share page's link and the uploaded files' addresses.
using ShareLink = ShareDone;

namespace share_msg {
struct Progress {
  std::uint8_t stage = 0;  // 0 rendering, 1 uploading
  float fraction = 0;      // within the stage, 0 … 1
};
struct Done {
  std::expected<ShareLink, std::string> result;
};
}  // namespace share_msg
using ShareMsg = std::variant<share_msg::Progress, share_msg::Done>;

// What a job body is handed. An empty output path in the request asks the
// job to render the project itself.
struct ShareJobInputs {
  Sender<ShareMsg> sender;
  std::filesystem::path folder;
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  ShareRequest request;
  std::stop_token cancel;
  std::function<void()> repaint;
};
using ShareJobBody = std::function<void(ShareJobInputs)>;

// Until the hosted backend comes: a request ends at once with this error.
inline constexpr const char* kShareUnavailable = "Share links are not available yet";
void unavailable_share_body(ShareJobInputs inputs);

struct ShareJob {
  std::filesystem::path folder;
  std::string title;
  std::optional<std::expected<ShareLink, std::string>> result;
  std::uint8_t stage = 1;
  float fraction = 0;
  // Its messages end with a Done; dropping it asks the body to stop and joins it.
  Job<ShareMsg> job;
};

// What the ends of one frame mean for the open project.
struct ShareReport {
  std::optional<std::string> status;
  std::optional<ShareOutcome> outcome;
};

class ShareJobs {
 public:
  using Notify = std::function<void(std::string summary, std::string body)>;
  ShareJobs(ShareJobBody body, Notify notify, std::function<void()> repaint);
  ~ShareJobs();
  ShareJobs(const ShareJobs&) = delete;
  ShareJobs& operator=(const ShareJobs&) = delete;

  // The editor's stop and request (the dialog's fields taken); `save` runs
  // before a job starts. Gives the error text when the thread cannot start.
  std::expected<void, std::string> take_from_editor(ExportDialog& dialog, const std::filesystem::path& folder,
                                                    const std::function<void()>& save);
  // Reads every channel without waiting, reports the ended jobs (the
  // clipboard through `copy`, a notification each) and removes them.
  // `open_folder`: the editor's project, none when no editor is shown.
  ShareReport poll(const std::optional<std::filesystem::path>& open_folder,
                   const std::function<void(std::string)>& copy);
  // The progress the editor of `folder` shows; none when no job runs for it.
  [[nodiscard]] std::optional<ShareProgress> progress_for(const std::filesystem::path& folder) const;
  [[nodiscard]] bool empty() const { return jobs_.empty(); }
  [[nodiscard]] const std::list<ShareJob>& jobs() const { return jobs_; }
  std::list<ShareJob>& jobs() { return jobs_; }

 private:
  ShareJobBody body_;
  Notify notify_;
  std::function<void()> repaint_;
  std::list<ShareJob> jobs_;
  // Jobs no longer shown (ended or replaced), asked to stop and dropped
  // once their channel has ended.
  std::list<Job<ShareMsg>> retired_;
  void retire(ShareJob& job);
};

}  // namespace cw::studio
