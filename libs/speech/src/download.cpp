/*
 * Downloads a model file from a list of sources and puts it under its final name only once its
 * size and SHA-256 have been checked. download_model_file tries the sources in order, and
 * fetch_from streams one of them into a PartialFile beside the destination. The bytes are hashed
 * as they arrive, flushed to disk, compared with the expected digest and then renamed into place.
 * A failed source leads to the next one, while a failed rename or a cancelled job ends the
 * download.
 */
#include "cw/speech/download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "cw/core/file_trace.hpp"
#include "cw/core/files.hpp"
#include "cw/core/named_logger.hpp"
#include "cw/core/sha256.hpp"

namespace cw::speech {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferBytes = 65'536;
constexpr std::uint64_t kReportStep = 1'048'576;

// Compares hex digests without regard to ASCII letter case, so a listed checksum may be in upper
// or lower case.
bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One source's attempt: the file in place, or why this source failed.
struct Attempt {
  // RenameFailed is kept apart from SourceFailed because the bytes were already verified by then,
  // so the trouble lies in the local folder and another source is not tried.
  enum class Ended { Placed, SourceFailed, RenameFailed } ended = Ended::SourceFailed;
  SpeechError error{};
};

// Owns the temporary file for one attempt. Unless rename_to succeeds, the destructor removes it,
// so each early return in fetch_from cleans up. It holds a reference to the Folder, which must
// outlive it.
class PartialFile {
 public:
  PartialFile(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (!kept_) (void)folder_.remove(name_);
  }

  // A new regular file under the name. Whatever lies there (a file an
  // earlier run left, a planted link) is removed first, never followed.
  std::optional<SpeechError> create() {
    (void)folder_.remove(name_);
    // O_EXCL makes the open fail if something appears under the name after the removal, and
    // O_NOFOLLOW refuses a symbolic link. Working relative to the folder's descriptor keeps the
    // file in the folder that was opened, even if its path is renamed meanwhile.
    fd_ = UniqueFd(
        ::openat(folder_.fd(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_) return SpeechError{sys_error("create", path()).to_string()};
    if (file_trace::recording()) file_trace::record(file_trace::Op::Create, path());
    return std::nullopt;
  }
  std::optional<SpeechError> write(std::string_view bytes) {
    if (file_trace::recording()) file_trace::record(file_trace::Op::Write, path(), {}, bytes);
    if (!write_all(fd_.get(), bytes)) return SpeechError{sys_error("write", path()).to_string()};
    return std::nullopt;
  }
  // The bytes on the disk, then the descriptor closed.
  std::optional<SpeechError> flush_and_close() {
    // The data must reach the disk before the rename. Otherwise a crash could leave the final name
    // on a file whose contents were never written.
    if (::fdatasync(fd_.get()) != 0) return SpeechError{sys_error("flush", path()).to_string()};
    if (file_trace::recording()) file_trace::record(file_trace::Op::Flush, path());
    if (const int err = fd_.close(); err != 0)
      return SpeechError{sys_error("close", path(), err).to_string()};
    return std::nullopt;
  }
  std::optional<SpeechError> rename_to(const std::string& name) {
    if (auto renamed = folder_.rename(name_, name); !renamed) return SpeechError{renamed.error().to_string()};
    // Set as soon as the rename succeeds, since the temporary name is then gone and there is
    // nothing left to remove. The folder sync that follows is best effort, and its result does not
    // undo a placed file.
    kept_ = true;
    (void)folder_.sync();
    return std::nullopt;
  }
  [[nodiscard]] fs::path path() const { return folder_.path() / name_; }

 private:
  const Folder& folder_;
  std::string name_;
  UniqueFd fd_;
  bool kept_ = false;
};

// Makes one attempt at one URL. The callbacks record their own reason in failure and stop the
// stream, and that reason is looked at before the client's result because it is the more exact
// one.
Attempt fetch_from(const std::string& url, const Folder& folder, const std::string& part_name,
                   const std::string& name, std::string_view sha256, std::uint64_t size,
                   const net::Client& client, const Progress& job) {
  const auto source_failed = [](std::string text) {
    return Attempt{Attempt::Ended::SourceFailed, {std::move(text)}};
  };
  PartialFile part(folder, part_name);
  if (auto failed = part.create()) return {Attempt::Ended::SourceFailed, *failed};

  Sha256 digest;
  std::vector<char> buffer;
  buffer.reserve(kBufferBytes);
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  std::uint64_t reported = 0;
  std::optional<SpeechError> failure;

  // Returns false only after setting failure, which callers rely on when they dereference it.
  const auto flush = [&] {
    if (buffer.empty()) return true;
    if (auto failed = part.write({buffer.data(), buffer.size()})) {
      failure = std::move(failed);
      return false;
    }
    buffer.clear();
    return true;
  };
  const auto on_head = [&](const net::ResponseHead& head) {
    if (head.status >= 400) {
      failure = SpeechError{fmt::format("HTTP status {}", head.status)};
      return net::BodyAction::Stop;
    }
    announced = head.content_length();
    // Rejects an oversized file from its header, before any body is read. A response without a
    // length passes here and is bounded by on_body instead.
    if (announced && *announced > size) {
      failure = SpeechError{fmt::format("longer than {} bytes", size)};
      return net::BodyAction::Stop;
    }
    return net::BodyAction::Continue;
  };
  const auto on_body = [&](std::span<const std::byte> bytes) {
    // Checked before a byte is kept: the listed size bounds every source.
    if (bytes.size() > size - received) {
      failure = SpeechError{fmt::format("longer than {} bytes", size)};
      return net::BodyAction::Stop;
    }
    const std::string_view piece(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    digest.add(piece);
    received += piece.size();
    std::size_t at = 0;
    while (at < piece.size()) {
      // A piece may be larger than the room left, so it is copied in parts and the buffer is
      // written out each time it fills. The buffer never grows past its reserved capacity.
      const std::size_t n = std::min(piece.size() - at, kBufferBytes - buffer.size());
      buffer.insert(buffer.end(), piece.data() + at, piece.data() + at + n);
      at += n;
      if (buffer.size() == kBufferBytes && !flush()) return net::BodyAction::Stop;
    }
    // Limits progress reports to about one per kReportStep bytes. A total of 0 is reported when
    // the server announced no length.
    if (received - reported >= kReportStep) {
      reported = received;
      job.report(received, announced.value_or(0));
    }
    return net::BodyAction::Continue;
  };

  net::Request request;
  request.url = url;
  auto head = client.stream(request, on_head, on_body, job);
  if (failure) return {Attempt::Ended::SourceFailed, *failure};
  if (!head) {
    if (head.error().cause().cut_short)
      return source_failed(fmt::format("cut short after {} bytes", received));
    return source_failed(head.error().to_string());
  }
  // Writes the last, partly filled buffer. This must come before the file is closed and renamed,
  // or the tail would be missing although the digest, fed from the stream, still matched.
  if (!flush()) return {Attempt::Ended::SourceFailed, *failure};
  if (announced && received != *announced)
    return source_failed(fmt::format("cut short after {} bytes", received));
  job.report(received, received);
  if (auto failed = part.flush_and_close()) return {Attempt::Ended::SourceFailed, *failed};
  const std::optional<std::string> hex = digest.hex();
  if (!hex) return source_failed("no SHA-256 digest");
  if (!same_hex(*hex, sha256)) return source_failed(fmt::format("checksum {} does not match", *hex));
  if (auto failed = part.rename_to(name)) return {Attempt::Ended::RenameFailed, *failed};
  return {Attempt::Ended::Placed, {}};
}

}  // namespace

SpeechError cancelled_error() {
  return {"cancelled"};
}

// Swaps the last extension for "part" in the same folder, so the later rename stays within one
// directory. "model.onnx" gives "model.part", "a.tar.gz" gives "a.tar.part", and a name without a
// dot gets ".part" appended.
fs::path partial_path(const fs::path& destination) {
  std::string name = destination.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos)
    name += ".part";
  else
    name = name.substr(0, dot + 1) + "part";
  return destination.parent_path() / name;
}

std::expected<void, SpeechError> download_model_file(const fs::path& destination,
                                                     std::span<const std::string> sources,
                                                     std::string_view sha256, std::uint64_t size,
                                                     const net::Client& client, const Progress& job) {
  // Models come over https only, the first address and every redirect.
  std::optional<net::Client> https_client;
  // The caller's client is left unchanged: a second one with copied settings is built only if the
  // first would allow plain http.
  if (!client.settings().https_only) {
    net::ClientSettings settings = client.settings();
    settings.https_only = true;
    https_client.emplace(std::move(settings));
  }
  const net::Client& fetcher = https_client ? *https_client : client;
  auto logger = log::named_logger("cw_transcribe");
  const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  auto folder = Folder::open(parent, Links::Follow);
  if (!folder) return std::unexpected(SpeechError{folder.error().to_string()});
  const std::string name = destination.filename().string();
  const std::string part_name = partial_path(destination).filename().string();
  std::vector<std::string> failures;
  for (const std::string& url : sources) {
    logger->info("downloading {}", url);
    Attempt attempt = fetch_from(url, *folder, part_name, name, sha256, size, fetcher, job);
    if (attempt.ended == Attempt::Ended::Placed) return {};
    if (attempt.ended == Attempt::Ended::RenameFailed) return std::unexpected(std::move(attempt.error));
    // Checked after the Placed case, so a file that was completed counts as success even if the
    // job was cancelled at the last moment. Without this check a cancelled job would go on to the
    // next source.
    if (job.cancelled()) return std::unexpected(cancelled_error());
    failures.push_back(url + ": " + attempt.error.with_causes());
    logger->warn("{}", failures.back());
  }
  // Reached when no source worked, with one line per failed URL. An empty source list ends here
  // too, with just the heading.
  std::string text = "could not download the speech model:";
  for (const auto& f : failures) text += "\n" + f;
  return std::unexpected(SpeechError{std::move(text)});
}

}  // namespace cw::speech
