// The verified download of the installer into the private work folder.
//
// The file goes to an administrator's package install, so nobody else may
// reach it between the digest check and the hand-off: the folder is this
// user's own (mode 0700, not a link), the part file is created O_EXCL |
// O_NOFOLLOW, and only a matching file is renamed to its final name.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/sha256.hpp"
#include "cw/net/http.hpp"
#include "cw/platform/folders.hpp"
#include "settings/update/self_update.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBuffer = 262'144;
constexpr std::uint64_t kProgressStep = 1'048'576;

std::string errno_text(int err) {
  return std::generic_category().message(err);
}

}  // namespace

std::expected<fs::path, std::string> prepare_work_folder(const std::optional<fs::path>& wanted) {
  fs::path path;
  if (wanted) {
    path = *wanted;
  } else {
    auto cache = platform::cache_home();
    if (!cache) return std::unexpected(std::string("no cache folder (HOME is not set)"));
    path = *cache / "Clipwright" / "update";
  }
  // The folders above are the user's own and may be links; the work folder itself never is.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
  auto folder = Folder::open(path, Links::NoFollow);
  if (!folder) return std::unexpected(folder.error().to_string());
  struct stat st {};
  if (::fstat(folder->fd(), &st) != 0)
    return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
  if (st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{}: the folder belongs to another user", path.string()));
  if ((st.st_mode & 07777) != 0700 && ::fchmod(folder->fd(), 0700) != 0)
    return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
  // Each download starts from an empty folder; links in it are removed, never followed.
  auto entries = folder->list();
  if (!entries) return std::unexpected(entries.error().to_string());
  for (const auto& entry : *entries) (void)remove_tree(path / entry.name);
  return path;
}

std::expected<std::string, std::string> file_sha256(const fs::path& path) {
  auto fd = open_regular_file(path, Links::NoFollow);
  if (!fd) return std::unexpected(fd.error().to_string());
  Sha256 digest;
  std::vector<char> buffer(kReadBuffer);
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
    if (n == 0) break;
    digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  auto hex = digest.hex();
  if (!hex) return std::unexpected(std::string("no SHA-256 digest"));
  return std::move(*hex);
}

std::expected<fs::path, std::string> download_update(const ReleaseAsset& asset, const fs::path& folder_path,
                                                     std::string_view name, std::string_view version,
                                                     const UpdateSettings& settings, std::stop_token stop) {
  auto folder = Folder::open(folder_path, Links::NoFollow);
  if (!folder) return std::unexpected(folder.error().to_string());
  const std::string part_name = std::string(name) + ".part";
  const fs::path part = folder_path / part_name;
  // Whatever lies at the part file's name goes; the new file is made afresh.
  (void)folder->remove(part_name);
  UniqueFd out(
      ::openat(folder->fd(), part_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return std::unexpected(fmt::format("{}: {}", part.string(), errno_text(errno)));
  // Only a verified file stays: every other way out removes what was written.
  struct PartGuard {
    const Folder& folder;
    const std::string& name;
    bool keep = false;
    ~PartGuard() {
      if (!keep) (void)folder.remove(name);
    }
  } part_guard{*folder, part_name};

  net::ClientSettings cs;
  cs.user_agent = std::string(kUpdateUserAgent);
  cs.connect_timeout_s = 15;
  cs.read_timeout_s = 60;
  cs.max_redirects = 5;
  cs.https_only = true;
  cs.ca_file = settings.ca_file;
  net::Client client(cs);
  net::Request request;
  request.url = asset.url;

  Sha256 digest;
  std::vector<char> buffer;
  buffer.reserve(kReadBuffer);
  std::uint64_t total = asset.size;
  // Without a size in the manifest nothing the server says can raise the limit.
  const std::uint64_t limit = asset.size > 0 ? asset.size : settings.unsized_download_limit;
  std::uint64_t received = 0;
  std::uint64_t reported = 0;
  std::optional<std::string> failure;
  long status = 0;

  // The buffer goes to the digest and the file whole, then progress is counted.
  auto flush = [&]() -> bool {
    if (buffer.empty()) return true;
    digest.add(std::string_view(buffer.data(), buffer.size()));
    if (!write_all(out.get(), std::string_view(buffer.data(), buffer.size()))) {
      failure = fmt::format("{}: {}", part.string(), errno_text(errno));
      return false;
    }
    received += buffer.size();
    buffer.clear();
    if (received - reported >= kProgressStep) {
      reported = received;
      set_update_status(update_state::Downloading{std::string(version), received, total});
      if (settings.repaint) settings.repaint();
    }
    return true;
  };
  auto on_head = [&](const net::ResponseHead& head) {
    status = head.status;
    if (status >= 400) return net::BodyAction::Stop;
    if (total == 0) total = head.content_length().value_or(0);
    if (total > limit) {
      failure = fmt::format("the download is larger than the limit of {} bytes", limit);
      return net::BodyAction::Stop;
    }
    return net::BodyAction::Continue;
  };
  auto on_body = [&](std::span<const std::byte> bytes) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    if (received + buffer.size() + left > limit) {
      // A body longer than announced (or than the limit) is refused before it can fill the disk.
      failure = asset.size > 0 ? fmt::format("the download is larger than the announced {} bytes", limit)
                               : fmt::format("the download is larger than the limit of {} bytes", limit);
      return net::BodyAction::Stop;
    }
    if (total > 0 && received + buffer.size() + left > total) {
      failure = fmt::format("the download is larger than the announced {} bytes", total);
      return net::BodyAction::Stop;
    }
    while (left > 0) {
      const std::size_t n = std::min(left, kReadBuffer - buffer.size());
      buffer.insert(buffer.end(), data, data + n);
      data += n;
      left -= n;
      if (buffer.size() == kReadBuffer && !flush()) return net::BodyAction::Stop;
    }
    return net::BodyAction::Continue;
  };
  auto head = client.stream(request, on_head, on_body, Progress(stop));
  if (failure) return std::unexpected(*failure);
  if (!head) return std::unexpected(head.error().to_string());
  if (status >= 400) return std::unexpected(fmt::format("Bad Status: HTTP status {}", status));
  if (!flush()) return std::unexpected(*failure);
  if (stop.stop_requested()) return std::unexpected(std::string("stopped"));
  // No flush to the disk: install_update hashes the file again before the
  // hand-off, so a file torn by a crash is refused there.
  if (const int err = out.close(); err != 0)
    return std::unexpected(fmt::format("{}: {}", part.string(), errno_text(err)));
  const auto hex = digest.hex();
  if (!hex) return std::unexpected(std::string("no SHA-256 digest"));
  if (*hex != asset.digest) return std::unexpected(std::string(kDownloadMismatch));
  if (auto renamed = folder->rename(part_name, name); !renamed)
    return std::unexpected(renamed.error().to_string());
  part_guard.keep = true;
  (void)folder->sync();
  return folder_path / std::string(name);
}

}  // namespace cw::studio
