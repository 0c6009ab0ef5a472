// The update state, the versions and the check of the release manifest.
#include "settings/update/self_update.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdlib>

#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/net/http.hpp"
#include "settings/update/locked_slot.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
namespace us = update_state;

namespace {

// A function-local static is built once, at the first call from whichever thread comes first, so
// the state is Idle before anything has set it. Readers and writers here all reach the state
// through this slot and its lock.
LockedSlot<UpdateStatus>& state_slot() {
  static LockedSlot<UpdateStatus> slot(us::Idle{});
  return slot;
}

void repaint(const UpdateSettings& s) {
  if (s.repaint) s.repaint();
}

}  // namespace

// Replaces the whole value without looking at the old one; only begin_update_check judges the
// state it leaves. It does not repaint, so callers that want the change drawn ask for that
// afterwards.
void set_update_status(UpdateStatus status) {
  state_slot().replace(std::move(status));
}

UpdateStatus update_status() {
  return state_slot().copy();
}

bool begin_update_check() {
  // The test and the store share one locked call, so of two callers at the same moment only one
  // gets true. Idle, Available, Failed, UpToDate and CheckFailed all let a new check begin.
  return state_slot().with([](UpdateStatus& status) {
    if (std::holds_alternative<us::Checking>(status) || std::holds_alternative<us::Downloading>(status) ||
        std::holds_alternative<us::Ready>(status))
      return false;
    status = us::Checking{};
    return true;
  });
}

std::optional<UpdateNotice> top_bar_update_notice(const UpdateStatus& state) {
  auto available = [](const std::string& version) {
    return UpdateNotice{fmt::format("Update v{}", version),
                        fmt::format("Clipwright v{} is out: open the release page to download it", version)};
  };
  if (auto* a = std::get_if<us::Available>(&state)) return available(a->version);
  // A failed download gets the same notice as an available version, since the release page is
  // still the way to it. The error text is not shown here.
  if (auto* f = std::get_if<us::Failed>(&state)) return available(f->version);
  if (auto* r = std::get_if<us::Ready>(&state))
    return UpdateNotice{
        fmt::format("Restart for v{}", r->version),
        fmt::format("Clipwright v{} is downloaded: save, quit, install it and open it again", r->version)};
  return std::nullopt;
}

bool start_screen_update_badge(const UpdateStatus& state) {
  return std::holds_alternative<us::Available>(state) || std::holds_alternative<us::Downloading>(state) ||
         std::holds_alternative<us::Ready>(state) || std::holds_alternative<us::Failed>(state);
}

std::string download_percent(std::uint64_t received, std::uint64_t total) {
  // The division below needs a non-zero total. It cuts rather than rounds: 995 of 1000 gives "
  // 99%".
  if (total == 0) return {};
  // received × 100 / total without overflow for any 64-bit counts.
  const std::uint64_t percent =
      received <= ~std::uint64_t{0} / 100
          ? received * 100 / total
          : static_cast<std::uint64_t>(static_cast<long double>(received) * 100 / total);
  return fmt::format(" {}%", percent);
}

std::optional<Version> parse_version(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Everything from the first "-" or "+" is dropped, so "1.2.3-rc1" compares equal to "1.2.3".
  // Without either sign find_first_of gives npos and the whole text stays.
  text = text.substr(0, text.find_first_of("-+"));
  if (text.empty()) return std::nullopt;
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  for (;;) {
    const auto dot = text.find('.');
    const auto piece = text.substr(0, dot);
    // The count is tested before parts[count] is written, which keeps the index within the three
    // slots. The empty piece catches a leading, doubled or trailing dot.
    if (count == 3 || piece.empty()) return std::nullopt;
    for (char c : piece)
      if (c < '0' || c > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[count]);
    // The piece holds digits only by now, so what fails here is a number too large for 64 bits.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    ++count;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::string current_version() {
  const char* fake = std::getenv("CW_FAKE_VERSION");
  if (fake != nullptr && unicode::is_valid_utf8(fake)) return fake;
  return std::string(kBuiltinVersion);
}

std::string release_version_text(std::string_view tag) {
  while (!tag.empty() && (tag.front() == 'v' || tag.front() == 'V')) tag.remove_prefix(1);
  return std::string(tag);
}

std::string_view asset_name(InstallKind kind) {
  switch (kind) {
    case InstallKind::WindowsSetup:
      return "Clipwright-windows-x86_64-setup.exe";
    case InstallKind::DebianPackage:
      return "clipwright_amd64.deb";
  }
  return {};
}

InstallProbe InstallProbe::system() {
  InstallProbe probe;
  probe.executable = []() -> std::optional<fs::path> {
    std::error_code ec;
    // The kernel's link names the running binary. If that file was replaced or deleted while the
    // program runs, the link's target no longer resolves and the result is none.
    auto exe = fs::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
  };
  probe.package_of = [](const fs::path& file) -> std::optional<std::string> {
    Command cmd("/usr/bin/dpkg-query", {"-S", file.string()});
    cmd.stdin_mode = Stdio::Null;
    cmd.stdout_mode = Stdio::Pipe;
    cmd.stderr_mode = Stdio::Null;
    auto process = Process::start(cmd);
    if (!process) return std::nullopt;
    // The output is read to its end before the wait: a child blocked on a full pipe would never
    // exit.
    auto out = process->read_stdout_to_end();
    auto status = process->wait();
    // dpkg-query exits with an error when no package owns the file, which ends here as none.
    if (!out || !status || !status->success()) return std::nullopt;
    // "clipwright: /opt/clipwright/clipwright" (an architecture may follow the name).
    const std::string_view text = *out;
    // Cuts at the first separator: "clipwright:amd64: /opt/..." gives "clipwright", and of several
    // owners in "a, b: /path" only "a" is kept.
    const auto colon = text.find_first_of(":,");
    if (colon == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(0, colon));
  };
  return probe;
}

// Gives DebianPackage or none, never WindowsSetup. The path is compared first, so dpkg-query is
// started only for a program at the expected place.
std::optional<InstallKind> install_kind(const InstallProbe& probe) {
  if (!probe.executable || !probe.package_of) return std::nullopt;
  const auto exe = probe.executable();
  if (!exe || *exe != fs::path(kDebianProgram)) return std::nullopt;
  // An empty optional differs from any text, so a file without an owner is refused by this same
  // comparison.
  if (probe.package_of(*exe) != "clipwright") return std::nullopt;
  return InstallKind::DebianPackage;
}

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<ReleaseAsset> asset_of(const json::Value& manifest, InstallKind kind) {
  const json::Value* assets = manifest.get("assets");
  if (assets == nullptr || !assets->is_array()) return std::nullopt;
  for (const auto& element : assets->as_array()) {
    if (!element.is_object()) continue;
    const json::Value* name = element.get("name");
    if (name == nullptr || !name->is_string() || name->as_string() != asset_name(kind)) continue;
    // The first element of the name decides.
    const json::Value* digest = element.get("digest");
    const json::Value* url = element.get("browser_download_url");
    // An element with the right name but without a digest or address ends the search; a later
    // element of the same name is not tried.
    if (digest == nullptr || !digest->is_string() || url == nullptr || !url->is_string()) return std::nullopt;
    std::string_view d = digest->as_string();
    constexpr std::string_view prefix = "sha256:";
    // The length must be exactly 7 + 64 = 71 characters, prefix included.
    if (!d.starts_with(prefix) || d.size() != prefix.size() + 64) return std::nullopt;
    d.remove_prefix(prefix.size());
    ReleaseAsset asset;
    for (char c : d) {
      if (!is_hex(c)) return std::nullopt;
      // Upper-case digits are lowered ('A' is 65, 'a' is 97) to keep ReleaseAsset's rule of a
      // lower-case digest, the form file_sha256 gives.
      asset.digest.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c);
    }
    asset.url = url->as_string();
    const json::Value* size = element.get("size");
    // A missing size, or one that is not an unsigned integer, leaves 0, which stands for no size
    // given.
    if (size != nullptr && size->kind() == json::Kind::UInt) asset.size = size->as_uint();
    return asset;
  }
  return std::nullopt;
}

}  // namespace

// Only the tag is required. A missing page falls back to download_page, and a missing or malformed
// asset leaves the release without one, which check_for_update turns into Available instead of an
// error.
std::expected<Release, std::string> parse_release(std::string_view text, std::optional<InstallKind> kind,
                                                  std::string_view download_page) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().to_string());
  const json::Value* tag = value->get("tag_name");
  if (tag == nullptr || !tag->is_string()) return std::unexpected(std::string("no tag_name in the release"));
  Release release;
  release.tag_name = tag->as_string();
  const json::Value* page = value->get("html_url");
  release.page = page != nullptr && page->is_string() ? page->as_string() : std::string(download_page);
  if (kind) release.asset = asset_of(*value, *kind);
  return release;
}

namespace {

// 10 MiB (10 × 1024 × 1024), the most body bytes the manifest request accepts.
constexpr std::uint64_t kMaxManifestBytes = 10'485'760;

std::expected<std::string, std::string> fetch_manifest(const UpdateSettings& s, const std::stop_token& stop) {
  net::ClientSettings cs;
  cs.user_agent = std::string(kUpdateUserAgent);
  cs.max_redirects = 5;
  cs.https_only = true;
  cs.ca_file = s.ca_file;
  net::Client client(cs);
  net::Request request;
  request.url = s.endpoints.manifest_url();
  request.max_body_bytes = kMaxManifestBytes;
  request.deadline = s.manifest_timeout;
  auto response = client.send(request, Progress(stop));
  if (!response) return std::unexpected(response.error().to_string());
  if (response->head.status >= 400)
    return std::unexpected(fmt::format("Bad Status: HTTP status {}", response->head.status));
  // Tested before parsing, because the tag read from this text ends up in the labels the screens
  // show.
  if (!unicode::is_valid_utf8(response->body))
    return std::unexpected(std::string("the release is not UTF-8 text"));
  return std::move(response->body);
}

// Downloads and arms the pending install; Ready or Failed.
void download_and_arm(const UpdateSettings& s, const Release& release, InstallKind kind,
                      const fs::path& program, const std::string& version, const std::stop_token& stop) {
  // Failed carries the release page along, so the top bar can still send the user there after the
  // download went wrong.
  auto fail = [&](const std::string& error) {
    spdlog::warn("update to v{} failed: {}", version, error);
    set_update_status(us::Failed{version, release.page, error});
    repaint(s);
  };
  auto folder = prepare_work_folder(s.work_folder);
  if (!folder) return fail(folder.error());
  // The asset is used without a test: check_for_update has already returned for a release that has
  // none.
  auto file = download_update(*release.asset, *folder, asset_name(kind), version, s, stop);
  // A stop is the program quitting: the part file stays for the next download to clear.
  if (stop.stop_requested()) return;
  if (!file) return fail(file.error());
  // The pending install is stored before Ready, so whoever sees Ready finds something to install.
  // The digest goes with it, for the second check of the file at the hand-off.
  if (kind == InstallKind::WindowsSetup)
    set_pending_install(pending_install::WindowsSetup{*file, program, release.asset->digest});
  else
    set_pending_install(pending_install::DebianPackage{*file, release.asset->digest});
  set_update_status(us::Ready{version});
  repaint(s);
}

}  // namespace

// Expects the state to be Checking already, as begin_update_check leaves it. The steps run in
// order on the calling thread: find the install kind, fetch, parse, compare, then either announce
// the version or download it.
void check_for_update(const UpdateSettings& s, std::stop_token stop) {
  const auto kind = install_kind(s.probe);
  // An unknown program becomes an empty path. Only the Windows form of the pending install uses
  // it.
  const auto program = s.probe.executable ? s.probe.executable().value_or(fs::path()) : fs::path();
  auto text = fetch_manifest(s, stop);
  // A fetch error is carried over into the release's type, so one branch below handles both a
  // failed fetch and an unreadable manifest.
  auto release = text ? parse_release(*text, kind, s.endpoints.download_page)
                      : std::expected<Release, std::string>(std::unexpect, text.error());
  if (!release) {
    spdlog::warn("update check failed: {}", release.error());
    set_update_status(us::CheckFailed{release.error()});
    repaint(s);
    return;
  }
  const auto theirs = parse_version(release->tag_name);
  const auto ours = parse_version(current_version());
  // A version that cannot be read on either side counts as up to date. The parts compare as
  // numbers: against 0.1.70, a tag "v0.1.9" is older (9 < 70) and "v0.1.71-rc1" is newer.
  if (!theirs || !ours || *theirs <= *ours) {
    set_update_status(us::UpToDate{});
    repaint(s);
    return;
  }
  const std::string version = release_version_text(release->tag_name);
  // Without a known install kind or a usable asset nothing can be installed from here, so the
  // check ends by pointing to the page.
  if (!kind || !release->asset) {
    set_update_status(us::Available{version, release->page});
    repaint(s);
    return;
  }
  // The state goes from Checking straight to Downloading. begin_update_check refuses both, so no
  // second check can slip in between.
  set_update_status(us::Downloading{version, 0, release->asset->size});
  repaint(s);
  download_and_arm(s, *release, *kind, program, version, stop);
}

bool start_update_check(UpdateJob& owner, UpdateSettings settings) {
  // The state is claimed before the old job is dropped, so a refused call leaves a running check
  // untouched.
  if (!begin_update_check()) return false;
  // An earlier check has set its final state; joining it waits at most for its last repaint.
  owner.reset();
  auto job = Job<UpdateCheckEnded>::start(
      "update-check",
      [settings = std::move(settings)](Sender<UpdateCheckEnded> tx, const Progress& progress) {
        // The settings were moved into the job, so the thread works on its own copy, whatever the
        // caller does with theirs.
        check_for_update(settings, progress.stop_token());
        tx.send(UpdateCheckEnded{});
      });
  if (!job) {
    const std::string error = job.error().to_string();
    spdlog::warn("update check failed: {}", error);
    // Checking was stored above and no thread exists to replace it. Left standing, it would make
    // begin_update_check refuse every later check.
    set_update_status(us::CheckFailed{error});
    return false;
  }
  owner = std::move(*job);
  return true;
}

void poll_update_check(UpdateJob& owner) {
  if (!owner || owner->ended()) return;
  (void)owner->try_take();
  if (!owner->lost()) return;
  const std::string error = owner->lost_cause("the check stopped without an answer");
  spdlog::warn("update check failed: {}", error);
  // Replaces the Checking or Downloading that the ended thread left behind, so that a new check
  // can start.
  set_update_status(us::CheckFailed{error});
}

}  // namespace cw::studio
