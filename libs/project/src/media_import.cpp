#include "cw/project/media_import.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"
#include "package_files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::pair<std::string_view, MediaKind>, 19> kinds{{
    {"mp4", MediaKind::Video},  {"mov", MediaKind::Video},  {"m4v", MediaKind::Video},
    {"mkv", MediaKind::Video},  {"webm", MediaKind::Video}, {"png", MediaKind::Image},
    {"jpg", MediaKind::Image},  {"jpeg", MediaKind::Image}, {"gif", MediaKind::Image},
    {"bmp", MediaKind::Image},  {"tif", MediaKind::Image},  {"tiff", MediaKind::Image},
    {"webp", MediaKind::Image}, {"wav", MediaKind::Audio},  {"mp3", MediaKind::Audio},
    {"m4a", MediaKind::Audio},  {"aac", MediaKind::Audio},  {"ogg", MediaKind::Audio},
    {"flac", MediaKind::Audio},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Feeds every copied chunk to SHA-256.
class Sha256Hooks final : public detail::CopyHooks {
 public:
  Sha256Hooks() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  void chunk_written(std::span<const unsigned char> chunk) override {
    ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), chunk.data(), chunk.size()) == 1;
  }
  // The first four bytes of the digest as eight lower-case hex digits.
  std::optional<std::string> short_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size) != 1 || size < 4) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
      out.push_back(hex[digest[i] >> 4]);
      out.push_back(hex[digest[i] & 15]);
    }
    return out;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
  bool ok_ = false;
};

}  // namespace

std::optional<MediaKind> media_kind_for_path(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!unicode::is_valid_utf8(extension)) return std::nullopt;
  std::string lower = ascii_lower(extension);
  for (const auto& [text, kind] : kinds)
    if (text == lower) return kind;
  return std::nullopt;
}

ProjectResult<MediaItem> import_media_file(const fs::path& package_folder, const fs::path& file,
                                           std::optional<double> duration_ms, bool has_audio) {
  auto kind = media_kind_for_path(file);
  if (!kind)
    return std::unexpected(
        io_error_message(file, "not an image, video or audio file: " + display_path(file), EINVAL));

  // O_NONBLOCK so that a named pipe fails to read instead of blocking the import.
  auto in = detail::open_fd(file, O_RDONLY | O_NONBLOCK);
  if (!in) return std::unexpected(io_error(file, in.error()));

  fs::path media_folder = package_folder / "media";
  std::error_code ec;
  fs::create_directories(media_folder, ec);
  if (ec) return std::unexpected(io_error(media_folder, ec));

  fs::path temp = detail::temporary_file_in(media_folder);
  auto out = detail::open_fd(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!out) return std::unexpected(io_error(temp, out.error()));
  auto fail = [&](fs::path path, int code) -> ProjectResult<MediaItem> {
    out->close();
    ::unlink(temp.c_str());
    return std::unexpected(io_error(std::move(path), code));
  };

  std::vector<unsigned char> buffer(detail::copy_chunk_bytes);
  Sha256Hooks hash;
  detail::CopyOutcome copied = detail::copy_stream(in->get(), out->get(), buffer, hash);
  switch (copied.end) {
    case detail::CopyEnd::Done:
      break;
    case detail::CopyEnd::ReadFailed:
      return fail(file, copied.error);
    case detail::CopyEnd::WriteFailed:
    case detail::CopyEnd::Stopped:
      return fail(temp, copied.error);
  }
  auto hex = hash.short_hex();
  if (!hex) return fail(file, EIO);

  std::string own_name = file.filename().string();
  std::string stored_name = *hex + "-" + (unicode::is_valid_utf8(own_name) ? own_name : std::string("media"));
  fs::path target = media_folder / stored_name;
  if (is_regular_file(target)) {
    // Stored before: the same content under the same name.
    out->close();
    ::unlink(temp.c_str());
  } else {
    if (::fdatasync(out->get()) != 0) return fail(temp, errno);
    if (int err = out->close()) return fail(temp, err);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(target, errno);
    if (int err = detail::sync_folder(media_folder)) return std::unexpected(io_error(media_folder, err));
  }

  MediaItem item;
  item.id = "m_" + *hex;
  item.path = "media/" + stored_name;
  item.kind = *kind;
  item.duration_ms = duration_ms;
  item.has_audio = has_audio;
  item.alpha = false;
  item.origin = json::Value("import");
  return item;
}

}  // namespace cw::project
