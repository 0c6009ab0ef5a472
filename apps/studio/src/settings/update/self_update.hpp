// The self-update: where it stands (one process-wide state every screen
// reads), the check of the release manifest, the verified download of the
// installer and the hand-off to it at restart. No GUI here: the screens read
// update_status() once per frame; the update thread asks for repaints.
//
// Threads: one update thread at a time ("cw-update-check"), owned by the
// App through an UpdateJob: it is handed a stop token, and the App asks
// it to stop and joins it at exit. The state and the pending install each
// sit behind a lock of their own, held only to copy or replace the whole
// value, never both at once and never during network or file work.
// install_update runs on the UI thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/core/job.hpp"

namespace cw::studio {

// --- The state ---

namespace update_state {
struct Idle {};
struct Checking {};
struct Available {
  std::string version;
  std::string page;
};
struct Downloading {
  std::string version;
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // 0: no total known
};
struct Ready {
  std::string version;
};
struct Failed {
  std::string version;
  std::string page;
  std::string error;
};
struct UpToDate {};
struct CheckFailed {
  std::string error;
};
}  // namespace update_state
using UpdateStatus = std::variant<update_state::Idle, update_state::Checking, update_state::Available,
                                  update_state::Downloading, update_state::Ready, update_state::Failed,
                                  update_state::UpToDate, update_state::CheckFailed>;

void set_update_status(UpdateStatus status);
// A copy, texts included, taken under the lock.
UpdateStatus update_status();
// Under the lock: false while a check, a download or a ready update stands;
// otherwise stores Checking and gives true.
bool begin_update_check();

// What the editor's top bar shows: the label and hover text of its button,
// none in the states that show nothing.
struct UpdateNotice {
  std::string label;
  std::string hover;
};
std::optional<UpdateNotice> top_bar_update_notice(const UpdateStatus& state);
// Whether the start screen's settings button carries the update dot.
bool start_screen_update_badge(const UpdateStatus& state);
// The percentage shown after the downloading note's ellipsis: " 99%", or
// empty without a total.
std::string download_percent(std::uint64_t received, std::uint64_t total);

// --- Versions ---

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};
std::optional<Version> parse_version(std::string_view text);
// $CW_FAKE_VERSION when set and valid UTF-8 (empty included), else the built-in version.
std::string current_version();
// The tag without its leading "v"s and "V"s; a suffix stays.
std::string release_version_text(std::string_view tag);

inline constexpr std::string_view kBuiltinVersion = "0.1.70";
inline constexpr std::string_view kUpdateUserAgent = "Clipwright/0.1.70";
// 1 GiB: far above any package of the program, far below a filled disk.
inline constexpr std::uint64_t kUnsizedDownloadLimit = std::uint64_t{1} << 30;
inline constexpr std::string_view kDownloadMismatch = "the download does not match the release's SHA-256";

// --- Where the program is installed ---

enum class InstallKind { WindowsSetup, DebianPackage };
// The release asset of the kind: the downloaded file's name too, so no path
// comes from the manifest.
std::string_view asset_name(InstallKind kind);

// The machine as the update sees it; tests fill it with fixtures.
struct InstallProbe {
  // The running program, resolved with links followed; none when unknown.
  std::function<std::optional<std::filesystem::path>()> executable;
  // The Debian package that owns a file (dpkg-query -S); none when none does.
  std::function<std::optional<std::string>(const std::filesystem::path&)> package_of;
  // The shell that runs the hand-off scripts.
  std::filesystem::path shell = "/bin/sh";
  // The process the hand-off waits for; 0 is this one.
  pid_t pid = 0;
  // The real machine.
  static InstallProbe system();
};

// The installed program a Debian package relaunches.
inline constexpr std::string_view kDebianProgram = "/opt/clipwright/clipwright";
// DebianPackage when the program is the package's program and dpkg names
// the package "clipwright"; otherwise none.
std::optional<InstallKind> install_kind(const InstallProbe& probe);

// --- The check ---

// The product's built-in addresses.
struct UpdateEndpoints {
  std::string host = "https://download.clipwright.app";
  std::string download_page = "https://clipwright.app/download.html";
  [[nodiscard]] std::string manifest_url() const { return host + "/latest.json"; }
};

struct ReleaseAsset {
  std::string url;
  std::string digest;  // 64 lower-case hex digits
  std::uint64_t size = 0;
};
struct Release {
  std::string tag_name;
  std::string page;
  std::optional<ReleaseAsset> asset;
};
// The manifest's text read into a release; the error is the reader's text
// or "no tag_name in the release".
std::expected<Release, std::string> parse_release(std::string_view text, std::optional<InstallKind> kind,
                                                  std::string_view download_page);

// Everything a check needs besides the state.
struct UpdateSettings {
  UpdateEndpoints endpoints;
  InstallProbe probe = InstallProbe::system();
  // Certificates to trust instead of the system's (tests).
  std::filesystem::path ca_file;
  std::chrono::milliseconds manifest_timeout{10'000};
  // The private work folder; none: $XDG_CACHE_HOME/Clipwright/update.
  std::optional<std::filesystem::path> work_folder;
  // Asks the GUI for a frame; any thread; may be empty.
  std::function<void()> repaint;
  // Most bytes taken for a package whose manifest gives no size: a server
  // that announces nothing (or a bigger Content-Length) is refused past it.
  std::uint64_t unsized_download_limit = kUnsizedDownloadLimit;
};

// The body of the update thread: every outcome is a state.
void check_for_update(const UpdateSettings& settings, std::stop_token stop);

// The check's final message: it has stored its last state.
struct UpdateCheckEnded {};
// The update check ("cw-update-check") as its owner holds it: dropping it
// asks the check to stop and joins it.
using UpdateJob = std::optional<Job<UpdateCheckEnded>>;
// Refuses (false) while Checking, Downloading or Ready; otherwise stores
// Checking and starts the job (joining an earlier, finished one).
bool start_update_check(UpdateJob& owner, UpdateSettings settings);
// Takes the end of the job without waiting: a check that ended without its
// final message (an escaped exception) stores CheckFailed with the cause.
void poll_update_check(UpdateJob& owner);

// --- The download ---

// The work folder, made private: created with mode 0700 when missing,
// never reached through a link at its last component, owned by this user.
std::expected<std::filesystem::path, std::string> prepare_work_folder(
    const std::optional<std::filesystem::path>& wanted);
// Downloads the asset into `folder`/`name`.part, hashing as it goes, and
// renames it to `name` once the digest matched. Progress (every MiB) goes
// into the state as Downloading with `version`. Fails past the asset's size
// (without one: past the settings' unsized limit, or at a Content-Length
// above it), on a mismatch and on a stop; every failure removes the part file.
std::expected<std::filesystem::path, std::string> download_update(
    const ReleaseAsset& asset, const std::filesystem::path& folder, std::string_view name,
    std::string_view version, const UpdateSettings& settings, std::stop_token stop = {});
// The SHA-256 of a regular file (not followed through a link), lower-case hex.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path& path);

// --- The hand-off ---

namespace pending_install {
struct DebianPackage {
  std::filesystem::path package;
  std::string digest;
};
struct WindowsSetup {
  std::filesystem::path installer;
  std::filesystem::path program;
  std::string digest;
};
struct AppFolder {
  std::filesystem::path installed;
  std::filesystem::path new_folder;
  std::filesystem::path work;
  bool open_with_system = false;
};
}  // namespace pending_install
using PendingInstall =
    std::variant<pending_install::DebianPackage, pending_install::WindowsSetup, pending_install::AppFolder>;

void set_pending_install(std::optional<PendingInstall> install);
std::optional<PendingInstall> pending_install_copy();

// Raised once the hand-off has started; the shell exchanges it every frame.
bool take_quit_for_update();
void raise_quit_for_update();

// Hands over to the installer: checks the file's digest again, starts the
// detached hand-off, raises the quit flag. Nothing pending: nothing happens.
// A hand-off that cannot start gives Failed with the download page.
void install_update(const InstallProbe& probe = InstallProbe::system(),
                    const UpdateEndpoints& endpoints = {});

// The hand-off's forms as data.
std::string powershell_quote(const std::filesystem::path& path);
// "/CURRENTUSER" when the program lies inside LOCALAPPDATA (whole
// components, both resolved), else "/ALLUSERS".
std::string_view windows_scope_switch(const std::filesystem::path& program,
                                      const std::optional<std::filesystem::path>& local_app_data);
std::string windows_setup_command(std::string_view pid, const std::filesystem::path& installer,
                                  const std::filesystem::path& program, std::string_view scope);
std::string debian_handoff_script();
std::string app_folder_handoff_script(bool open_with_system);
// The argument vector of a hand-off: the program first.
std::vector<std::string> handoff_arguments(const PendingInstall& install, const InstallProbe& probe,
                                           std::string_view pid);

// Starts a program detached (own session, standard streams on /dev/null),
// never waited for. The error is the system's text.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace cw::studio
