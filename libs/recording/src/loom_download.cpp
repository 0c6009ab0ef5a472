/*
 * Fetches Loom videos over HTTPS, either as one file or as an HLS playlist whose parts ffmpeg
 * joins into an MP4 without re-encoding. The plain download buffers body bytes and writes them
 * straight to the destination. The HLS path writes local playlists into a temporary folder beside
 * the destination, then works through the parts in list order with one counter. A part goes into a
 * sink: its own file, or a pipe that a running ffmpeg reads. When the pipe cannot be set up, the
 * same counter carries on with files. Cancelling is one shared atomic flag, handed down to the
 * transport and the pipe.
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
#include "cw/recording/hls.hpp"
#include "cw/recording/loom.hpp"
#include "loom_requests.hpp"
#include "loom_stream.hpp"

namespace cw::recording {
namespace {

// Playlists are small texts; a bigger one is refused rather than held.
constexpr std::size_t max_playlist_bytes = std::size_t{8} << 20;
// Body chunks are gathered up to this size before one write. With chunks of 16 KiB, for example,
// that is one write for 16 chunks.
constexpr std::size_t file_buffer_bytes = 262'144;

constexpr std::string_view cut_short_message = "The download from Loom stopped before the end. Try again.";
constexpr std::string_view empty_playlist_message = "Loom's playlist for this video is empty.";

RecordingError capture_error(std::string text) {
  return RecordingError::capture(std::move(text));
}
RecordingError cancelled() {
  return capture_error("cancelled");
}

// The status goes into the text: 403 with "Loom refused the download" gives "Loom refused the
// download (403). Try again in a moment."
std::string refusal(std::string_view what, long status) {
  return std::string(what) + " (" + std::to_string(status) + "). Try again in a moment.";
}

// Gives the body length only when the whole header value is one positive number. "1024" and
// "+1024" give 1024, while "12x", an empty value, a number beyond 64 bits and "0" give nothing.
// Leaving out 0 matters because the progress fraction in download_loom_file divides by this value.
std::optional<std::uint64_t> announced_length(const net::ResponseHead& head) {
  auto value = head.header("Content-Length");
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  // from_chars does not accept a leading plus sign, so one is taken off here.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n == 0) {
    return std::nullopt;
  }
  return n;
}

// A file created or emptied for writing; never through a symbolic link.
class OutFile {
 public:
  // O_NOFOLLOW makes open fail when the last path component is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of the ffmpeg child. A failed open is seen through is_open, and
  // callers read errno right after it, so nothing that may change errno belongs between the two.
  explicit OutFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)) {}
  // The object owns its descriptor. A copy would close the same number twice.
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // False with errno set.
  bool write_all(std::string_view bytes) {
    // write may take fewer bytes than asked, so the loop drops what was written and goes on with
    // the rest. An interrupted call wrote nothing and is simply repeated.
    while (!bytes.empty()) {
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
    // Cleared before the close so that the destructor does not close the number again, when it may
    // already belong to another open file. After this is_open is false and later writes fail.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Only a view of the same bytes, valid as long as the span is. Callbacks must copy or write it
// before they return.
std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether the part may carry the source's cookie: only to the source's own
// origin, over https.
bool same_origin(std::string_view a, std::string_view b) {
  // A URL that does not parse counts as a different origin, so the cookie stays behind.
  auto pa = net::parse_url(a);
  auto pb = net::parse_url(b);
  return pa && pb && pa->scheme == "https" && pa->origin() == pb->origin();
}

net::Request get_request(std::string url, const std::optional<std::string>& cookie) {
  net::Request request;
  request.url = std::move(url);
  if (cookie) request.headers.push_back({"Cookie", *cookie, true});
  return request;
}

// Collects a playlist in memory. There is no head handler, so the body of an error answer is
// collected as well, but the status check below drops it before it can be taken for a playlist.
Result<std::string> fetch_loom_text(const LoomSettings& settings, const std::string& url,
                                    const std::optional<std::string>& cookie,
                                    const std::atomic<bool>& cancel) {
  std::string body;
  bool too_large = false;
  auto head = loom_client(settings).stream(
      get_request(url, cookie), {},
      [&](std::span<const std::byte> bytes) {
        // Tested before the append, so the body never grows past the limit. Exactly 8 MiB still
        // passes and one byte more stops the transfer.
        if (body.size() + bytes.size() > max_playlist_bytes) {
          too_large = true;
          return net::BodyAction::Stop;
        }
        body.append(as_text(bytes));
        return net::BodyAction::Continue;
      },
      &cancel);
  if (!head) {
    if (head.error().kind == net::TransportKind::Cancelled) return std::unexpected(cancelled());
    return std::unexpected(capture_error(loom_transport_message(head.error())));
  }
  if (head->status >= 400)
    return std::unexpected(capture_error(refusal("Loom refused the download", head->status)));
  if (too_large) return std::unexpected(capture_error("Loom's playlist for this video is too large."));
  // Checked on the whole body, because a chunk may end in the middle of a multi-byte character.
  if (!unicode::is_valid_utf8(body)) {
    return std::unexpected(capture_error(loom_transport_message("stream did not contain valid UTF-8")));
  }
  return body;
}

// Removes the parts folder on every way out.
struct PartsFolder {
  // Created once the folder exists. Locals declared after it, such as the ffmpeg process, are
  // destroyed first, so the folder goes last.
  explicit PartsFolder(std::filesystem::path folder) : path(std::move(folder)) {}
  std::filesystem::path path;
  // One owner only: a copy going out of scope would delete the folder while it is still in use.
  PartsFolder(const PartsFolder&) = delete;
  PartsFolder& operator=(const PartsFolder&) = delete;
  ~PartsFolder() { (void)remove_tree(path); }
};

// Where the body of one part goes. Each call gives a failure or nothing.
class PartSink {
 public:
  // fetch_part calls open once, write for each chunk and then close. After a failure it makes no
  // further call, so a sink has to release what it holds in its destructor.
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
    // OutFile can be neither copied nor moved, so it is built in place inside the optional. If a
    // part fails midway, the optional's destructor closes the descriptor.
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
  // Keeps references, so the stream and the flag must outlive this sink.
  PartPipe(PartStream& stream, const std::atomic<bool>& cancel) : stream_(stream), cancel_(cancel) {}
  // Opening and closing a part do nothing here: the pipe stays open from one part to the next, and
  // only finish ends the stream.
  std::optional<RecordingError> open() override { return std::nullopt; }
  std::optional<RecordingError> write(std::string_view bytes) override {
    auto written = stream_.write(bytes, cancel_);
    if (written) return std::nullopt;
    return stopped(written.error());
  }
  std::optional<RecordingError> close() override { return std::nullopt; }

  // To be called once, after the last part. It can also discover that ffmpeg has gone, so
  // reader_gone has to be asked again afterwards.
  std::optional<RecordingError> finish() {
    auto finished = stream_.finish(cancel_);
    if (finished) return std::nullopt;
    return stopped(finished.error());
  }
  // ffmpeg ended while the parts were coming: its own failure is the one to report.
  [[nodiscard]] bool reader_gone() const { return reader_gone_; }

 private:
  // Turns the stream's reason for stopping into an error. For ReaderGone the text is only a
  // placeholder: download_loom_hls sees the flag and reports what join_result finds in ffmpeg's
  // error output.
  RecordingError stopped(PartStream::Stop stop) {
    switch (stop) {
      case PartStream::Stop::Cancelled:
        return cancelled();
      case PartStream::Stop::ReaderGone:
        reader_gone_ = true;
        return capture_error("ffmpeg ended early");
      case PartStream::Stop::Failed:
        break;
    }
    return capture_error(loom_transport_message(errno_text(stream_.error())));
  }

  PartStream& stream_;
  const std::atomic<bool>& cancel_;
  bool reader_gone_ = false;
};

// One part, fetched into its sink.
Result<void> fetch_part(const LoomSettings& settings, const std::shared_ptr<net::ConnectionPool>& pool,
                        const HlsPart& part, PartSink& sink, const std::optional<std::string>& cookie,
                        const std::atomic<bool>& cancel) {
  // Tells an empty body apart from one whose sink was already opened.
  bool opened = false;
  std::optional<RecordingError> failure;
  auto head = loom_client(settings, pool)
                  .stream(
                      get_request(part.url, cookie),
                      [&](const net::ResponseHead& h) {
                        // Stops before the sink is opened, so an error page never ends up in a
                        // part file or in the pipe.
                        if (h.status >= 400) return net::BodyAction::Stop;
                        opened = true;
                        failure = sink.open();
                        return failure ? net::BodyAction::Stop : net::BodyAction::Continue;
                      },
                      [&](std::span<const std::byte> bytes) {
                        failure = sink.write(as_text(bytes));
                        return failure ? net::BodyAction::Stop : net::BodyAction::Continue;
                      },
                      &cancel);
  // Looked at first: when a callback stopped the transfer, the sink's error is the real cause,
  // whatever the transport says about the stop.
  if (failure) return std::unexpected(*failure);
  if (!head) {
    if (head.error().kind == net::TransportKind::Cancelled) return std::unexpected(cancelled());
    return std::unexpected(capture_error(loom_transport_message(head.error())));
  }
  // Has to come before the late open below, or a refused part would be created as an empty file
  // and count as fetched.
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
  // Trailing line ends are already gone, so this finds the last line that has text.
  // "first\nsecond\r\n" gives "second", and text without a line break is used whole.
  const auto nl = text.rfind('\n');
  auto line = nl == std::string_view::npos ? text : text.substr(nl + 1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return unicode::to_valid_utf8(line);
}

// Writes one of the parts folder's playlists. The folder lives only for
// this call: nothing in it needs to reach the disk.
Result<void> write_playlist(const std::filesystem::path& file, std::string_view text) {
  OutFile out(file);
  // The chain stops at the first step that fails, so errno below belongs to that step. The
  // destructor runs only after the error has been built.
  if (!out.is_open() || !out.write_all(text) || !out.close()) {
    return std::unexpected(RecordingError::io(file, errno));
  }
  return {};
}

// ffmpeg joining the playlists, video first, into `output` without re-encoding.
Command join_command(const std::filesystem::path& program,
                     const std::vector<std::filesystem::path>& playlists,
                     const std::filesystem::path& output) {
  // Input options apply to the next -i only, which is why they are repeated for each playlist. The
  // order of the playlists sets the input numbers used by -map.
  Command command(program, {"-y", "-nostdin", "-hide_banner", "-loglevel", "error"});
  for (const auto& file : playlists) {
    // The playlists name only the part files written beside them.
    command.add_args({"-protocol_whitelist", "file,crypto", "-allowed_extensions", "ALL", "-i"});
    command.arg(file.lexically_normal().string());
  }
  // With two playlists the video is input 0 and the sound input 1, and both must be there. With
  // one, the question mark makes the sound optional, so a silent video still joins.
  command.add_args({"-map", "0:v:0", "-map", playlists.size() == 2 ? "1:a:0" : "0:a:0?"});
  // Streams are copied as they are. aac_adtstoasc rewrites the AAC framing of transport streams
  // into the form MP4 needs, and faststart moves the index to the front of the file.
  command.add_args({"-c", "copy", "-bsf:a", "aac_adtstoasc", "-f", "mp4", "-movflags", "+faststart"});
  command.arg(output.lexically_normal().string());
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Null;
  // Piped because join_result takes its message from the error output.
  command.stderr_mode = Stdio::Pipe;
  return command;
}

// How the join ended. `cut_short`: ffmpeg ended before it was given every part.
Result<void> join_result(Process& child, bool cut_short) {
  auto status = child.wait();
  if (!status) return std::unexpected(capture_error("ffmpeg: " + status.error().to_string()));
  // A successful exit is not enough when ffmpeg stopped reading early: the file would lack the
  // parts it was never given.
  if (!status->success() || cut_short) {
    auto line = last_line(child.stderr_bytes());
    return std::unexpected(capture_error("Could not put the Loom video together: " +
                                         (line.empty() ? std::string("ffmpeg failed") : line)));
  }
  return {};
}

}  // namespace

// Each request in this code goes through a client built here, so the timeouts, the redirect limit
// and the https rule hold for all of them. A pool is passed only for the parts, which share
// connections.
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

// Sends the request and waits for the whole answer. It takes no cancel flag, unlike the downloads.
// Without a body the Content-Type header is left out too. The status is not examined here, so that
// is up to the caller.
std::expected<net::Response, net::TransportError> loom_post_json(const LoomSettings& settings,
                                                                 const std::string& url,
                                                                 const std::optional<std::string>& body) {
  net::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Accept", "application/json"});
  if (body) request.headers.push_back({"Content-Type", "application/json"});
  request.body = body;
  return loom_client(settings).send(request);
}

std::string loom_transport_message(std::string_view reason) {
  return "Could not reach Loom (" + std::string(reason) + "). Check your connection and try again.";
}

std::string loom_transport_message(const net::TransportError& error) {
  // The detail is used only for failures while the body was arriving. Other failures are described
  // by the name of their kind.
  if (error.during_body && !error.detail.empty()) return loom_transport_message(error.detail);
  return loom_transport_message(net::transport_kind_name(error.kind));
}

// Returns the value exactly as it stands in the URL, without percent-decoding. The first match
// wins, a parameter without an equals sign is passed over, and "name=" gives an empty string
// rather than nothing. In "?a=1&b=x=y", b gives "x=y", because only the first equals sign splits.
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

// Turns the signature in a CloudFront signed URL into the matching signed cookies, so that
// requests for other URLs on that origin can carry it. "?Expires=9&Signature=s&Key-Pair-Id=k"
// gives "CloudFront-Expires=9; CloudFront-Signature=s; CloudFront-Key-Pair-Id=k". A Policy takes
// precedence over Expires, and without either of them, or without the signature or key id, there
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

Result<void> download_loom_file(std::string_view url, const std::filesystem::path& destination,
                                const LoomProgress& progress, const std::atomic<bool>& cancel,
                                const LoomSettings& settings) {
  std::optional<OutFile> out;
  std::optional<RecordingError> failure;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  std::string buffer;
  buffer.reserve(file_buffer_bytes);

  // Writes the buffer out and empties it. The received count grows only after a successful write,
  // so it states what reached the file, and progress is reported only when the length is known. On
  // false, failure is already set.
  auto flush = [&]() -> bool {
    if (buffer.empty()) return true;
    if (!out->write_all(buffer)) {
      failure = RecordingError::io(destination, errno);
      return false;
    }
    received += buffer.size();
    buffer.clear();
    if (announced && progress) progress(static_cast<double>(received) / static_cast<double>(*announced));
    return true;
  };

  auto head = loom_client(settings).stream(
      get_request(std::string(url), std::nullopt),
      [&](const net::ResponseHead& h) {
        if (h.status >= 400) return net::BodyAction::Stop;
        announced = announced_length(h);
        // Opened only once a good status has arrived, so a refused download leaves an existing
        // destination untouched.
        out.emplace(destination);
        if (!out->is_open()) {
          failure = RecordingError::io(destination, errno);
          return net::BodyAction::Stop;
        }
        return net::BodyAction::Continue;
      },
      [&](std::span<const std::byte> bytes) {
        // Also checked per chunk, so a cancel takes effect before more data is buffered.
        if (cancel.load()) {
          failure = cancelled();
          return net::BodyAction::Stop;
        }
        buffer.append(as_text(bytes));
        if (buffer.size() >= file_buffer_bytes && !flush()) return net::BodyAction::Stop;
        return net::BodyAction::Continue;
      },
      &cancel);

  if (failure) return std::unexpected(*failure);
  if (!head) {
    const auto& error = head.error();
    if (error.kind == net::TransportKind::Cancelled) return std::unexpected(cancelled());
    // A connection that was cut short is not returned yet: the bytes that came are first written
    // out, and the length check below then picks the message.
    if (!error.cut_short) return std::unexpected(capture_error(loom_transport_message(error)));
  }
  if (head && head->status >= 400) {
    return std::unexpected(capture_error(refusal("Loom refused the download", head->status)));
  }
  if (!out) {
    // No body at all: the file still holds what arrived, which is nothing.
    out.emplace(destination);
    if (!out->is_open()) return std::unexpected(RecordingError::io(destination, errno));
  }
  // The rest below the buffer size is still in memory at this point. Without this flush the end of
  // the file would be missing and the length check would fail.
  if (!flush()) return std::unexpected(*failure);
  if (!out->close()) return std::unexpected(RecordingError::io(destination, errno));
  // With 1000 bytes announced and 600 received, the download counts as stopped early. The partial
  // file stays in place.
  if (announced && received < *announced)
    return std::unexpected(capture_error(std::string(cut_short_message)));
  if (!head) return std::unexpected(capture_error(loom_transport_message(head.error())));
  return {};
}

Result<void> download_loom_hls(std::string_view playlist_url, const std::filesystem::path& destination,
                               const LoomProgress& progress, const std::atomic<bool>& cancel,
                               const LoomSettings& settings) {
  const std::string master_url(playlist_url);
  const auto cookie = loom_cookie_header(master_url);
  // Decides per URL, because playlists and parts may live on other hosts, which must not receive
  // the cookie.
  auto cookie_for = [&](const std::string& url) {
    return same_origin(url, master_url) ? cookie : std::nullopt;
  };

  auto master = fetch_loom_text(settings, master_url, cookie_for(master_url), cancel);
  if (!master) return std::unexpected(master.error());
  std::string video_url = master_url;
  std::optional<std::string> audio_url;
  // With no variant to choose, the fetched text is itself the media playlist, and video_url stays
  // equal to master_url.
  if (auto choice = choose_hls_variant(*master, master_url)) {
    video_url = choice->video_url;
    audio_url = choice->audio_url;
  }

  std::error_code ec;
  // The folder sits next to the destination: "/v/clip.mp4" gives "/v/clip.parts". That keeps the
  // final rename within one directory tree.
  auto parts_path = std::filesystem::absolute(destination, ec);
  if (ec) parts_path = destination;
  parts_path.replace_extension("parts");
  (void)remove_tree(parts_path);
  std::filesystem::create_directories(parts_path, ec);
  if (ec) return std::unexpected(RecordingError::io(parts_path, ec));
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
  // The video must come first, since join_command maps input 0 as video. The prefixes tell the
  // files of the two streams apart in the shared folder.
  std::vector<Stream> streams{{video_url, "v"}};
  if (audio_url) streams.push_back({*audio_url, "a"});
  for (const auto& stream : streams) {
    std::string text;
    // Already fetched above, so it is not requested a second time.
    if (stream.url == master_url) {
      text = *master;
    } else {
      auto fetched = fetch_loom_text(settings, stream.url, cookie_for(stream.url), cancel);
      if (!fetched) return std::unexpected(fetched.error());
      text = std::move(*fetched);
    }
    auto local = localize_media_playlist(text, stream.url, stream.prefix);
    if (!local) {
      return std::unexpected(
          capture_error(local.error() == HlsRefusal::UnquotedUri
                            ? "Loom's playlist for this video names a part it does not quote."
                            : "Loom's playlist for this video has too many parts."));
    }
    // Only for a single stream: the download list holds all video parts before the audio parts,
    // while a join of two playlists reads both. This must run before the local text is moved away
    // below.
    if (streams.size() == 1) streamed = stream_media_playlist(*local, stream.prefix);
    const auto file = parts_path / (std::string(stream.prefix) + ".m3u8");
    if (auto written = write_playlist(file, streamed ? streamed->text : local->text); !written) {
      return written;
    }
    downloads.insert(downloads.end(), local->parts.begin(), local->parts.end());
    playlist_files.push_back(file);
    // Kept for the fallback, which rewrites the playlist. That happens only with a single stream,
    // so the last text stored is the right one.
    local_text = std::move(local->text);
  }
  // Also protects the code below, which indexes the list and divides by its size.
  if (downloads.empty()) return std::unexpected(capture_error(std::string(empty_playlist_message)));

  // Each part is a request of its own, over the connections the parts share.
  const auto pool = std::make_shared<net::ConnectionPool>();
  // The number of finished parts and at the same time the index of the next one. It grows only
  // after a success, and all the loops below share it.
  std::size_t done = 0;
  auto fetch_next = [&](PartSink& sink) -> Result<void> {
    if (cancel.load()) return std::unexpected(cancelled());
    const auto& part = downloads[done];
    if (auto fetched = fetch_part(settings, pool, part, sink, cookie_for(part.url), cancel); !fetched) {
      return fetched;
    }
    ++done;
    // Fetching fills the first 95 percent and the join reports nothing. With 4 parts the first
    // gives 0.2375 and the last 0.95.
    if (progress) progress(static_cast<double>(done) * 0.95 / static_cast<double>(downloads.size()));
    return {};
  };
  auto fetch_file = [&] {
    // The name is read before fetch_next moves the counter on. Callers make sure that a part is
    // left.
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
  const bool output_known = !ec;

  if (streamed && ffmpeg && output_known) {
    // These parts are written as files before ffmpeg starts. The ones after them go through the
    // pipe.
    while (done < streamed->leading_parts) {
      if (auto fetched = fetch_file(); !fetched) return fetched;
    }
    auto stream = PartStream::create(parts_path / streamed->stream_name);
    if (stream) {
      // ffmpeg writes into the parts folder, so a join that fails leaves no destination behind.
      const auto joined = parts_path / "joined.mp4";
      auto child = Process::start(join_command(program, playlist_files, joined));
      // Once this holds, each path below returns. The fallback is therefore reached only while
      // nothing has gone into the pipe, and no part is lost.
      if (child && stream->watch(child->pid())) {
        PartPipe pipe(*stream, cancel);
        while (done < downloads.size()) {
          if (auto fetched = fetch_next(pipe); !fetched) {
            // A cancel or a failed download is returned as it is. Only when ffmpeg has gone does
            // the loop end, so that join_result can report why.
            if (!pipe.reader_gone()) return fetched;
            break;
          }
        }
        if (!pipe.reader_gone()) {
          if (auto failure = pipe.finish(); failure && !pipe.reader_gone()) return std::unexpected(*failure);
        }
        if (auto result = join_result(*child, pipe.reader_gone()); !result) return result;
        // The destination appears only after a successful join, replacing an older file in one
        // step.
        std::filesystem::rename(joined, output, ec);
        if (ec) return std::unexpected(RecordingError::io(destination, ec));
        return {};
      }
    }
    // No pipe or no ffmpeg to read it: the parts go into files and are joined after.
    if (auto written = write_playlist(playlist_files.front(), local_text); !written) return written;
  }

  // Carries on from the counter, so leading parts already fetched are not requested again.
  while (done < downloads.size()) {
    if (auto fetched = fetch_file(); !fetched) return fetched;
  }

  // Reported only after the parts, so a failed download or a cancel is what the caller hears of
  // first.
  if (!ffmpeg) return std::unexpected(RecordingError::ffmpeg_not_found());
  // ec still holds the error from resolving the destination: the branch that reuses it is skipped
  // when that failed.
  if (!output_known) return std::unexpected(RecordingError::io(destination, ec));
  auto child = Process::start(join_command(program, playlist_files, output));
  if (!child) return std::unexpected(capture_error("ffmpeg: " + child.error().to_string()));
  return join_result(*child, false);
}

}  // namespace cw::recording
