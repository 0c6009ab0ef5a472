/*
 * Downloads a Loom video, either as one file or as an HLS playlist whose parts ffmpeg joins into
 * an MP4, and holds the request helpers that the source lookup also uses. For a playlist, local
 * copies go into a parts folder, the parts are fetched in order and ffmpeg joins them. A lone
 * playlist may be piped to ffmpeg while its parts arrive; otherwise the parts land in files first.
 * One budget of time and size spans all parts. Request handlers can only stop a transfer, so they
 * leave the reason in a variable that is checked before the client's own result.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/import/hls.hpp"
#include "cw/recording/import/loom.hpp"
#include "loom_requests.hpp"
#include "loom_stream.hpp"

namespace cw::recording {
namespace {

// Playlists are small texts; a bigger one is refused rather than held.
constexpr std::size_t max_playlist_bytes = std::size_t{8} << 20;
// Bytes of a single-file download are gathered up to this size, 256 KiB, before they are written.
constexpr std::size_t file_buffer_bytes = 262'144;

constexpr std::string_view cut_short_message = "The download from Loom stopped before the end. Try again.";
constexpr std::string_view empty_playlist_message = "Loom's playlist for this video is empty.";

// The switch has no default; the return after it serves a value that matches no case.
std::string_view refusal_message(HlsRefusal refusal) {
  switch (refusal) {
    case HlsRefusal::UnquotedUri:
      return "Loom's playlist for this video names a part it does not quote.";
    case HlsRefusal::TooManyParts:
      return "Loom's playlist for this video has too many parts.";
    case HlsRefusal::HiddenLine:
    case HlsRefusal::NestedPlaylist:
    case HlsRefusal::Unreadable:
      return "Loom's playlist for this video is not one Clipwright can read.";
    case HlsRefusal::Live:
      return "Loom's playlist for this video is still being recorded: a live stream cannot be downloaded.";
  }
  return "Loom's playlist for this video is not one Clipwright can read.";
}

RecordingError capture_error(std::string text) {
  return RecordingError::capture(std::move(text));
}
RecordingError cancelled() {
  return capture_error("cancelled");
}

// With "Loom refused the download" and 403 this reads "Loom refused the download (403). Try again
// in a moment."
std::string refusal(std::string_view what, long status) {
  return std::string(what) + " (" + std::to_string(status) + "). Try again in a moment.";
}

// A length of 0 announces nothing.
std::optional<std::uint64_t> announced_length(const net::ResponseHead& head) {
  auto length = head.content_length();
  if (length == 0u) return std::nullopt;
  return length;
}

// "16 GiB", "512 MiB" or "1000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  // The largest unit that divides the size evenly is used, so nothing is rounded: one and a half
  // GiB reads "1536 MiB".
  if (bytes >= 1024 * mib && bytes % (1024 * mib) == 0) return std::to_string(bytes / (1024 * mib)) + " GiB";
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The time and size a download may take: a grace period plus its length at
// the minimum rate, over one file or all parts of a playlist together.
class DownloadBudget {
 public:
  explicit DownloadBudget(const LoomSettings& settings)
      : settings_(settings), started_(std::chrono::steady_clock::now()) {}

  // The request's limits for what is left of the budget.
  void limit(net::Request& request) const {
    using Ms = std::chrono::milliseconds;
    // Bytes already received earn time at the minimum rate: at 1000 bytes per second, 5000 bytes
    // earn 5000 ms. A rate of 0 earns nothing and also avoids a division by zero.
    const auto earned = Ms(
        settings_.min_download_bytes_per_s > 0 ? received_ * 1000 / settings_.min_download_bytes_per_s : 0);
    const auto spent = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started_);
    // What is left is the grace plus the earned time minus the time since the budget was made. An
    // overdrawn budget still gives 1 ms, so the deadline never becomes zero or negative.
    request.deadline = std::max(Ms(1), settings_.download_grace + earned - spent);
    request.min_bytes_per_s = settings_.min_download_bytes_per_s;
    // The comparison comes before the subtraction because these are unsigned: past the maximum the
    // difference would wrap around to a huge number. An exhausted budget gives a limit of 1 byte.
    request.max_body_bytes =
        settings_.max_download_bytes > received_ ? settings_.max_download_bytes - received_ : 1;
  }
  void add(std::uint64_t bytes) { received_ += bytes; }

  [[nodiscard]] std::string too_large_message() const {
    return "The download from Loom is larger than " + size_text(settings_.max_download_bytes) + ".";
  }

 private:
  // Held by reference, so the settings must outlive the budget.
  const LoomSettings& settings_;
  std::chrono::steady_clock::time_point started_;
  std::uint64_t received_ = 0;
};

// A file created or emptied for writing; never through a symbolic link.
class OutFile {
 public:
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_CLOEXEC
  // keeps the descriptor from passing into ffmpeg when it is started.
  explicit OutFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)) {}
  // Not copyable, since two objects holding one descriptor would both close it.
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // False with errno set.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // One write may take fewer bytes than offered, so the loop drops what was taken and offers
      // the rest. An interrupted call is simply repeated.
      const auto n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Closes the file; false with errno set when the last writes failed.
  bool close() {
    const int fd = fd_;
    // The descriptor is forgotten before it is closed, so the destructor does not close it a
    // second time even when the close reports an error.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// The view borrows the bytes; a caller that keeps them must copy them, as the append calls in this
// file do.
std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether the part may carry the source's cookie: only to the source's own
// origin, over https.
bool same_origin(std::string_view a, std::string_view b) {
  auto pa = net::parse_url(a);
  auto pb = net::parse_url(b);
  // An address that does not parse counts as foreign, so its request goes out without the cookie.
  return pa && pb && pa->scheme == "https" && pa->origin() == pb->origin();
}

net::Request get_request(std::string url, const std::optional<std::string>& cookie) {
  net::Request request;
  request.url = std::move(url);
  if (cookie) request.headers.push_back({"Cookie", *cookie, true});
  return request;
}

// Fetches a playlist into memory, with the size cap and the plain request deadline instead of a
// download budget. The status is checked after the stream has ended, so the body of an error reply
// is collected and then dropped.
Result<std::string> fetch_loom_text(const LoomSettings& settings, const std::string& url,
                                    const std::optional<std::string>& cookie, const Progress& job) {
  std::string body;
  auto request = get_request(url, cookie);
  request.max_body_bytes = max_playlist_bytes;
  request.deadline = settings.request_deadline;
  auto head = loom_stream(
      loom_client(settings), request, {},
      [&](std::span<const std::byte> bytes) {
        body.append(as_text(bytes));
        return net::BodyAction::Continue;
      },
      job);
  if (!head) {
    if (head.error().is<net::TransportError::Cancelled>()) return std::unexpected(cancelled());
    if (head.error().is<net::TransportError::TooLarge>()) {
      return std::unexpected(capture_error("Loom's playlist for this video is too large."));
    }
    return std::unexpected(capture_error(loom_transport_message(head.error())));
  }
  if (head->status >= 400)
    return std::unexpected(capture_error(refusal("Loom refused the download", head->status)));
  // The playlist code works on text, so a body that is not valid UTF-8 is reported as a failed
  // transfer before it gets there.
  if (!unicode::is_valid_utf8(body)) {
    return std::unexpected(capture_error(loom_transport_message("stream did not contain valid UTF-8")));
  }
  return body;
}

// Removes the parts folder on every way out.
struct PartsFolder {
  explicit PartsFolder(std::filesystem::path folder) : path(std::move(folder)) {}
  std::filesystem::path path;
  PartsFolder(const PartsFolder&) = delete;
  PartsFolder& operator=(const PartsFolder&) = delete;
  // The result is ignored because a destructor has nobody to report it to.
  ~PartsFolder() { (void)remove_tree(path); }
};

// Where the body of one part goes. Each call gives a failure or nothing.
class PartSink {
 public:
  // fetch_part calls open once, then write for each piece, then close once. After a failure it
  // stops without calling close, so cleaning up is left to the destructors.
  virtual ~PartSink() = default;
  // Before the first byte, or at the end for an empty body.
  virtual std::optional<RecordingError> open() = 0;
  virtual std::optional<RecordingError> write(std::string_view bytes) = 0;
  virtual std::optional<RecordingError> close() = 0;
};

std::string errno_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

// A part's own file in the parts folder.
class PartFile final : public PartSink {
 public:
  explicit PartFile(std::filesystem::path file) : file_(std::move(file)) {}
  std::optional<RecordingError> open() override {
    // The file is created here and not in the constructor, so a part refused by its status leaves
    // no empty file.
    out_.emplace(file_);
    if (!out_->is_open()) return RecordingError::io(file_, errno);
    return std::nullopt;
  }
  std::optional<RecordingError> write(std::string_view bytes) override {
    if (!out_->write_all(bytes)) return capture_error(loom_transport_message(errno_text(errno)));
    return std::nullopt;
  }
  std::optional<RecordingError> close() override {
    if (!out_->close()) return capture_error(loom_transport_message(errno_text(errno)));
    return std::nullopt;
  }

 private:
  std::filesystem::path file_;
  std::optional<OutFile> out_;
};

// The pipe that ffmpeg reads every streamed part from, one after another.
class PartPipe final : public PartSink {
 public:
  // Open and close do nothing because the pipe outlives the single part; finish is called once,
  // after the last part. The stream and the job are held by reference and must outlive this
  // object.
  PartPipe(PartStream& stream, const Progress& job) : stream_(stream), job_(job) {}
  std::optional<RecordingError> open() override { return std::nullopt; }
  std::optional<RecordingError> write(std::string_view bytes) override {
    auto written = stream_.write(bytes, job_);
    if (written) return std::nullopt;
    return stopped(written.error());
  }
  std::optional<RecordingError> close() override { return std::nullopt; }

  // Can also find that ffmpeg has gone, so the caller looks at reader_gone after a failure here as
  // well.
  std::optional<RecordingError> finish() {
    auto finished = stream_.finish(job_);
    if (finished) return std::nullopt;
    return stopped(finished.error());
  }
  // ffmpeg ended while the parts were coming: its own failure is the one to report.
  [[nodiscard]] bool reader_gone() const { return reader_gone_; }

 private:
  RecordingError stopped(PartStream::Stop stop) {
    switch (stop) {
      case PartStream::Stop::Cancelled:
        return cancelled();
      case PartStream::Stop::ReaderGone:
        // The flag is what download_hls acts on: it drops this error and lets join_result report
        // ffmpeg's own message.
        reader_gone_ = true;
        return capture_error("ffmpeg ended early");
      case PartStream::Stop::Failed:
        break;
    }
    return capture_error(loom_transport_message(errno_text(stream_.error())));
  }

  PartStream& stream_;
  const Progress& job_;
  bool reader_gone_ = false;
};

// A failed download request: cancelled, over the budget's size, or the transport message.
RecordingError download_failure(const net::TransportError& error, const DownloadBudget& budget) {
  // Cancelling and an exceeded size get messages of their own, because the advice to check the
  // connection would fit neither.
  if (error.is<net::TransportError::Cancelled>()) return cancelled();
  if (error.is<net::TransportError::TooLarge>()) return capture_error(budget.too_large_message());
  return capture_error(loom_transport_message(error));
}

// One part, fetched into its sink within what is left of the budget.
Result<void> fetch_part(const LoomSettings& settings, const std::shared_ptr<net::ConnectionPool>& pool,
                        const HlsPart& part, PartSink& sink, const std::optional<std::string>& cookie,
                        const Progress& job, DownloadBudget& budget) {
  // Tells a body that started from one that never did, so that the sink is opened exactly once on
  // success.
  bool opened = false;
  std::optional<RecordingError> failure;
  auto request = get_request(part.url, cookie);
  // The limits are worked out anew for each part, so time and bytes used by earlier parts are
  // already taken off.
  budget.limit(request);
  auto head = loom_stream(
      loom_client(settings, pool), request,
      [&](const net::ResponseHead& h) {
        // Stopping here keeps the body of an error reply out of the sink. `failure` stays empty,
        // and the status check after the stream gives the message.
        if (h.status >= 400) return net::BodyAction::Stop;
        opened = true;
        failure = sink.open();
        return failure ? net::BodyAction::Stop : net::BodyAction::Continue;
      },
      [&](std::span<const std::byte> bytes) {
        // Bytes count against the budget as they arrive, so they are included even if the write
        // that follows fails.
        budget.add(bytes.size());
        failure = sink.write(as_text(bytes));
        return failure ? net::BodyAction::Stop : net::BodyAction::Continue;
      },
      job);
  // Checked first: when a handler stopped the transfer, the sink's failure is the cause and the
  // client's result only a consequence.
  if (failure) return std::unexpected(*failure);
  if (!head) return std::unexpected(download_failure(head.error(), budget));
  if (head->status >= 400) {
    return std::unexpected(capture_error(refusal("Loom refused part of the video", head->status)));
  }
  // An empty body never reached the head handler's open.
  if (!opened) {
    if (auto opening = sink.open()) return std::unexpected(*opening);
  }
  if (auto closing = sink.close()) return std::unexpected(*closing);
  return {};
}

// The last line of ffmpeg's error output, without its line end.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Line ends at the close were stripped first, or the last line would come out empty:
  // "a\r\nb\r\n" gives "b".
  const auto nl = text.rfind('\n');
  auto line = nl == std::string_view::npos ? text : text.substr(nl + 1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return unicode::to_valid_utf8(line);
}

// Writes one of the parts folder's playlists. The folder lives only for
// this call: nothing in it needs to reach the disk.
Result<void> write_playlist(const std::filesystem::path& file, std::string_view text) {
  OutFile out(file);
  // The steps stop at the first that fails, so errno still belongs to that step when the error is
  // built.
  if (!out.is_open() || !out.write_all(text) || !out.close()) {
    return std::unexpected(RecordingError::io(file, errno));
  }
  return {};
}

// What ffmpeg may open beside the playlists: the extensions of our part
// files ("ts,m4s,mp4"), and whether a key makes it decrypt them.
struct JoinInputs {
  std::string extensions;
  bool encrypted = false;
};

JoinInputs join_inputs(const std::vector<HlsPart>& parts, std::string_view local_text,
                       const std::optional<std::string>& stream_name) {
  // Gathers the distinct extensions of the part files and of the pipe, in order of first use:
  // "v0.ts", "v1.ts" and "v2.m4s" give "ts,m4s".
  std::vector<std::string> names;
  for (const auto& part : parts) names.push_back(part.local_name);
  if (stream_name) names.push_back(*stream_name);
  JoinInputs inputs;
  for (const auto& name : names) {
    const auto ext = name.substr(name.rfind('.') + 1);
    // Commas on both sides make the search match whole entries: ",ts," is not found in ",mts,",
    // although "ts" alone would be.
    const std::string listed = "," + inputs.extensions + ",";
    if (listed.find("," + ext + ",") == std::string::npos) {
      inputs.extensions += (inputs.extensions.empty() ? "" : ",") + ext;
    }
  }
  // A playlist with AES-128 keys needs ffmpeg's crypto protocol besides file, and join_command
  // allows it only when this is set.
  inputs.encrypted = local_text.find("#EXT-X-KEY:METHOD=AES-128") != std::string_view::npos;
  return inputs;
}

// ffmpeg joining the playlists, video first, into `output` without re-encoding.
Command join_command(const std::filesystem::path& program,
                     const std::vector<std::filesystem::path>& playlists, const JoinInputs& inputs,
                     const std::filesystem::path& output) {
  Command command(program, media::ffmpeg_head(media::FfmpegKind::Job));
  // ffmpeg applies input options to the next input alone, so they are repeated before each
  // playlist.
  for (const auto& file : playlists) {
    // The playlists name only the part files written beside them, and ffmpeg
    // may open nothing else: local files only, of our parts' extensions.
    command.add_args(
        {"-protocol_whitelist", inputs.encrypted ? "file,crypto" : "file", "-allowed_extensions"});
    command.arg(inputs.extensions);
    command.arg("-i");
    command.arg(file.lexically_normal().string());
  }
  // With two playlists the audio must come from the second. With one, the question mark makes the
  // audio track optional, so a silent video still joins.
  command.add_args({"-map", "0:v:0", "-map", playlists.size() == 2 ? "1:a:0" : "0:a:0?"});
  // The streams are copied as they are. The filter turns AAC with ADTS headers, as transport
  // streams carry it, into the form MP4 needs, and faststart moves the index to the front of the
  // file.
  command.add_args({"-c", "copy", "-bsf:a", "aac_adtstoasc", "-f", "mp4", "-movflags", "+faststart"});
  command.arg(output.lexically_normal().string());
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Null;
  // Error output is kept because join_result quotes its last line. Input is null, so ffmpeg cannot
  // sit waiting for a terminal.
  command.stderr_mode = Stdio::Pipe;
  return command;
}

// How the join ended. `cut_short`: ffmpeg ended before it was given every
// part. The job's stop kills ffmpeg.
Result<void> join_result(Process& child, bool cut_short, const Progress& job) {
  auto [status, stopped] = wait_for_child(child, job);
  if (stopped) return std::unexpected(cancelled());
  if (!status) return std::unexpected(capture_error("ffmpeg: " + status.error().to_string()));
  // A clean exit is still a failure when ffmpeg stopped before it was given every part, since the
  // result would lack the rest of the video.
  if (!status->success() || cut_short) {
    auto line = last_line(child.stderr_bytes());
    return std::unexpected(capture_error("Could not put the Loom video together: " +
                                         (line.empty() ? std::string("ffmpeg failed") : line)));
  }
  return {};
}

}  // namespace

// The requests for JSON, playlists, parts and whole files all use a client built here, so they
// share the same timeouts, redirect limit and https-only setting. Passing a pool lets successive
// clients share connections.
net::Client loom_client(const LoomSettings& settings, std::shared_ptr<net::ConnectionPool> pool) {
  net::ClientSettings client;
  client.connect_timeout_s = 15;
  client.read_timeout_s = 60;
  client.max_redirects = 5;
  client.user_agent = "Clipwright";
  client.ca_file = settings.ca_file;
  client.https_only = true;
  client.pool = std::move(pool);
  return net::Client(client);
}

std::expected<net::ResponseHead, net::TransportError> loom_stream(const net::Client& client,
                                                                  const net::Request& request,
                                                                  const net::HeadHandler& on_head,
                                                                  const net::BodyHandler& on_body,
                                                                  const Progress& job) {
  return client.stream(request, on_head, on_body, job);
}

// An error status is not a failure here: the reply comes back with its head, and callers must
// check the status themselves.
std::expected<net::Response, net::TransportError> loom_post_json(const LoomSettings& settings,
                                                                 const std::string& url,
                                                                 const std::optional<std::string>& body,
                                                                 const Progress& job) {
  net::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Accept", "application/json"});
  // A request without a body also leaves out its content type; the source lookup sends some of its
  // attempts that way.
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  request.body = body;
  request.max_body_bytes = settings.max_reply_bytes;
  request.deadline = settings.request_deadline;
  net::Response reply;
  auto head = loom_stream(
      loom_client(settings), request, {},
      [&](std::span<const std::byte> bytes) {
        reply.body.append(as_text(bytes));
        return net::BodyAction::Continue;
      },
      job);
  if (!head) return std::unexpected(head.error());
  reply.head = std::move(*head);
  return reply;
}

// With "timeout" as the reason this reads "Could not reach Loom (timeout). Check your connection
// and try again."
std::string loom_transport_message(std::string_view reason) {
  return "Could not reach Loom (" + std::string(reason) + "). Check your connection and try again.";
}

std::string loom_transport_message(const net::TransportError& error) {
  const auto& cause = error.cause();
  // An error in the middle of the body is described by its own detail if it has one; other errors
  // give just the name of their kind.
  if (cause.during_body && !cause.detail.empty()) return loom_transport_message(cause.detail);
  return loom_transport_message(error.kind_name());
}

// Returns the first parameter of that exact name, with its value as written and not
// percent-decoded. In "?a=1&b=2" the name "b" gives "2"; a parameter without an equals sign is
// skipped.
std::optional<std::string> url_query_param(std::string_view url, std::string_view name) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto rest = url.substr(q + 1);
  for (;;) {
    const auto amp = rest.find('&');
    const auto param = rest.substr(0, amp);
    const auto eq = param.find('=');
    if (eq != std::string_view::npos && param.substr(0, eq) == name) return std::string(param.substr(eq + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

// Turns the signing parameters of an address into the cookie that CloudFront accepts in their
// place. "?Policy=P&Signature=S&Key-Pair-Id=K" gives "CloudFront-Policy=P; CloudFront-Signature=S;
// CloudFront-Key-Pair-Id=K". Without a signature, a key pair, or either of policy and expiry there
// is no cookie.
std::optional<std::string> loom_cookie_header(std::string_view url) {
  auto signature = url_query_param(url, "Signature");
  auto key_pair = url_query_param(url, "Key-Pair-Id");
  if (!signature || !key_pair) return std::nullopt;
  std::string cookie;
  if (auto policy = url_query_param(url, "Policy")) {
    cookie = "CloudFront-Policy=" + *policy;
  } else if (auto expires = url_query_param(url, "Expires")) {
    cookie = "CloudFront-Expires=" + *expires;
  } else {
    return std::nullopt;
  }
  return cookie + "; CloudFront-Signature=" + *signature + "; CloudFront-Key-Pair-Id=" + *key_pair;
}

namespace {

Result<void> download_file(std::string_view url, const std::filesystem::path& destination,
                           const LoomSettings& settings, const Progress& job) {
  // Stays empty until a reply with a good status arrives, so a refused download does not empty a
  // file already at the destination.
  std::optional<OutFile> out;
  std::optional<RecordingError> failure;
  std::optional<std::uint64_t> announced;
  // Counts bytes written to the file, not those still waiting in the buffer, so it can be compared
  // with the announced length only after the last flush.
  std::uint64_t received = 0;
  std::string buffer;
  buffer.reserve(file_buffer_bytes);

  auto flush = [&]() -> bool {
    if (buffer.empty()) return true;
    if (!out->write_all(buffer)) {
      failure = RecordingError::io(destination, errno);
      return false;
    }
    received += buffer.size();
    buffer.clear();
    // Without an announced length there is no whole to measure against, so no progress is
    // reported.
    if (announced) job.report(received, *announced);
    return true;
  };

  DownloadBudget budget(settings);
  auto request = get_request(std::string(url), std::nullopt);
  budget.limit(request);
  auto head = loom_stream(
      loom_client(settings), request,
      [&](const net::ResponseHead& h) {
        if (h.status >= 400) return net::BodyAction::Stop;
        announced = announced_length(h);
        out.emplace(destination);
        if (!out->is_open()) {
          failure = RecordingError::io(destination, errno);
          return net::BodyAction::Stop;
        }
        return net::BodyAction::Continue;
      },
      [&](std::span<const std::byte> bytes) {
        if (job.cancelled()) {
          failure = cancelled();
          return net::BodyAction::Stop;
        }
        buffer.append(as_text(bytes));
        if (buffer.size() >= file_buffer_bytes && !flush()) return net::BodyAction::Stop;
        return net::BodyAction::Continue;
      },
      job);

  if (failure) return std::unexpected(*failure);
  if (!head) {
    const auto& error = head.error();
    // A transfer that broke off does not return yet: what arrived is first written out, and the
    // checks at the end choose the message.
    if (!error.cause().cut_short) return std::unexpected(download_failure(error, budget));
  }
  if (head && head->status >= 400) {
    return std::unexpected(capture_error(refusal("Loom refused the download", head->status)));
  }
  if (!out) {
    // No body at all: the file still holds what arrived, which is nothing.
    out.emplace(destination);
    if (!out->is_open()) return std::unexpected(RecordingError::io(destination, errno));
  }
  // Fewer than 256 KiB may still be waiting in the buffer, so this last flush has to come before
  // the file is closed and the length compared.
  if (!flush()) return std::unexpected(*failure);
  if (!out->close()) return std::unexpected(RecordingError::io(destination, errno));
  // This comes before the transport error, so a broken transfer with a known length is reported as
  // stopped early. Without an announced length, the check after it reports the broken connection.
  if (announced && received < *announced)
    return std::unexpected(capture_error(std::string(cut_short_message)));
  if (!head) return std::unexpected(capture_error(loom_transport_message(head.error())));
  return {};
}

// Works in stages: choose the streams, write local playlists, fetch the parts, let ffmpeg join
// them. The parts folder goes away on each return after it is set up, so a failed download has to
// start over.
Result<void> download_hls(std::string_view playlist_url, const std::filesystem::path& destination,
                          const LoomSettings& settings, const Progress& job) {
  const std::string master_url(playlist_url);
  const auto cookie = loom_cookie_header(master_url);
  auto cookie_for = [&](const std::string& url) {
    // Playlists and parts on another origin get no cookie, even though the playlist names them.
    return same_origin(url, master_url) ? cookie : std::nullopt;
  };

  auto master = fetch_loom_text(settings, master_url, cookie_for(master_url), job);
  if (!master) return std::unexpected(master.error());
  std::string video_url = master_url;
  std::optional<std::string> audio_url;
  // Without a choice the address itself is taken to be the media playlist, and its text, already
  // fetched, is used again in the loop below.
  if (auto choice = choose_hls_variant(*master, master_url)) {
    video_url = choice->video_url;
    audio_url = choice->audio_url;
  }

  std::error_code ec;
  auto parts_path = std::filesystem::absolute(destination, ec);
  if (ec) parts_path = destination;
  // "talk.mp4" gets the folder "talk.parts" beside it. Whatever an earlier run left there is
  // removed first, so old parts cannot mix with new ones.
  parts_path.replace_extension("parts");
  (void)remove_tree(parts_path);
  std::filesystem::create_directories(parts_path, ec);
  if (ec) return std::unexpected(RecordingError::io(parts_path, ec));
  // Declared before the pipe and the child process, so it is destroyed after them and the folder
  // goes last.
  PartsFolder parts_folder{parts_path};

  std::vector<HlsPart> downloads;
  std::vector<std::filesystem::path> playlist_files;
  // A lone playlist whose segments read the same as one stream is joined
  // while its parts arrive; the local playlist stays for the join after them.
  std::optional<StreamPlaylist> streamed;
  std::string local_text;
  struct Stream {
    std::string url;
    std::string_view prefix;
  };
  // Video comes first because join_command takes video from the first playlist and, when there are
  // two, audio from the second. The prefixes give the files "v.m3u8" and "a.m3u8".
  std::vector<Stream> streams{{video_url, "v"}};
  if (audio_url) streams.push_back({*audio_url, "a"});
  for (const auto& stream : streams) {
    std::string text;
    if (stream.url == master_url) {
      text = *master;
    } else {
      auto fetched = fetch_loom_text(settings, stream.url, cookie_for(stream.url), job);
      if (!fetched) return std::unexpected(fetched.error());
      text = std::move(*fetched);
    }
    auto local = localize_media_playlist(text, stream.url, stream.prefix);
    if (!local) return std::unexpected(capture_error(std::string(refusal_message(local.error()))));
    if (streams.size() == 1) streamed = stream_media_playlist(*local, stream.prefix);
    const auto file = parts_path / (std::string(stream.prefix) + ".m3u8");
    if (auto written = write_playlist(file, streamed ? streamed->text : local->text); !written) {
      return written;
    }
    downloads.insert(downloads.end(), local->parts.begin(), local->parts.end());
    playlist_files.push_back(file);
    // Moved only after the parts were copied and the playlist written, since both still read from
    // `local`.
    local_text = std::move(local->text);
  }
  // Past this point there is at least one part, so the progress total is not zero.
  if (downloads.empty()) return std::unexpected(capture_error(std::string(empty_playlist_message)));

  // Each part is a request of its own, over the connections the parts share.
  const auto pool = std::make_shared<net::ConnectionPool>();
  DownloadBudget budget(settings);
  std::size_t done = 0;
  // `done` is both the count of finished parts and the index of the next one. It moves on only
  // after a success, so a sink made for downloads[done] matches the part fetched here.
  auto fetch_next = [&](PartSink& sink) -> Result<void> {
    if (job.cancelled()) return std::unexpected(cancelled());
    const auto& part = downloads[done];
    if (auto fetched = fetch_part(settings, pool, part, sink, cookie_for(part.url), job, budget); !fetched) {
      return fetched;
    }
    // With 4 of 10 parts in, the report is 76 of 200, or 38 percent.
    ++done;
    // 0.95 of the whole once every part is in; the join has the rest.
    job.report(19 * done, 20 * downloads.size());
    return {};
  };
  auto fetch_file = [&] {
    PartFile file(parts_path / downloads[done].local_name);
    return fetch_next(file);
  };

  const auto& ffmpeg = media::ffmpeg_path();
  std::filesystem::path program;
  if (ffmpeg) {
    program = std::filesystem::absolute(*ffmpeg, ec);
    if (ec) program = *ffmpeg;
  }
  const auto output = std::filesystem::absolute(destination, ec);
  // Kept apart because `ec` is used again by the rename. If the path could not be resolved, the
  // streamed join is skipped and `ec` still holds the reason for the error further down.
  const bool output_known = !ec;

  if (streamed && ffmpeg && output_known) {
    // The leading parts go into files before ffmpeg starts, so they are complete when it opens
    // them; the parts after them go through the pipe.
    while (done < streamed->leading_parts) {
      if (auto fetched = fetch_file(); !fetched) return fetched;
    }
    auto stream = PartStream::create(parts_path / streamed->stream_name);
    if (stream) {
      // ffmpeg writes into the parts folder, so a join that fails leaves no destination behind.
      const auto joined = parts_path / "joined.mp4";
      const auto inputs = join_inputs(downloads, local_text, streamed->stream_name);
      auto child = Process::start(join_command(program, playlist_files, inputs, joined));
      // ffmpeg must have started and be watched before the first byte is piped. Otherwise no part
      // has entered the pipe yet, and the file-based join below can still take over.
      if (child && stream->watch(child->pid())) {
        PartPipe pipe(*stream, job);
        while (done < downloads.size()) {
          if (auto fetched = fetch_next(pipe); !fetched) {
            // Cancelling or a failed request ends the download here. If ffmpeg has gone, the loop
            // only ends, and join_result gives ffmpeg's own message.
            if (!pipe.reader_gone()) return fetched;
            break;
          }
        }
        if (!pipe.reader_gone()) {
          if (auto failure = pipe.finish(); failure && !pipe.reader_gone()) return std::unexpected(*failure);
        }
        if (auto result = join_result(*child, pipe.reader_gone(), job); !result) return result;
        // ffmpeg has ended successfully by now, so only a finished file takes the destination's
        // name, replacing one that is already there.
        std::filesystem::rename(joined, output, ec);
        if (ec) return std::unexpected(RecordingError::io(destination, ec));
        return {};
      }
    }
    // No pipe or no ffmpeg to read it: the parts go into files and are joined after.
    if (auto written = write_playlist(playlist_files.front(), local_text); !written) return written;
  }

  // If the streamed join was given up, `done` already counts the leading parts, and only the
  // remaining ones are fetched.
  while (done < downloads.size()) {
    if (auto fetched = fetch_file(); !fetched) return fetched;
  }

  if (!ffmpeg) return std::unexpected(RecordingError::ffmpeg_not_found());
  if (!output_known) return std::unexpected(RecordingError::io(destination, ec));
  if (job.cancelled()) return std::unexpected(cancelled());
  auto child =
      Process::start(join_command(program, playlist_files, join_inputs(downloads, local_text, {}), output));
  if (!child) return std::unexpected(capture_error("ffmpeg: " + child.error().to_string()));
  // All parts were in their files before ffmpeg started, so it cannot have been cut short and its
  // exit status alone decides.
  return join_result(*child, false, job);
}

}  // namespace

Result<void> download_loom_file(std::string_view url, const std::filesystem::path& destination,
                                const Progress& job, const LoomSettings& settings) {
  return download_file(url, destination, settings, job);
}

Result<void> download_loom_hls(std::string_view playlist_url, const std::filesystem::path& destination,
                               const Progress& job, const LoomSettings& settings) {
  return download_hls(playlist_url, destination, settings, job);
}

}  // namespace cw::recording
