#include "cw/services/device.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/libcrypto.hpp"
#include "cw/core/log.hpp"

namespace cw::services {
namespace fs = std::filesystem;

namespace {

// The program's own application id: the message of the HMAC, so that other
// programs deriving ids from the same machine id get unrelated ones.
constexpr std::array<unsigned char, 16> kApplicationId{0xd5, 0x37, 0x14, 0x43, 0x31, 0x73, 0x04, 0x7b,
                                                       0x79, 0x84, 0xc9, 0xe0, 0xad, 0x7b, 0x9a, 0x42};
constexpr std::string_view kDeviceIdFile = "device-id";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hex digits with at most a line break after them; none for anything else.
std::optional<std::array<unsigned char, 16>> id128_of(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.size() != 32) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  bool any = false;
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    any = any || bytes[i] != 0;
  }
  // An all-zero id is no id.
  if (!any) return std::nullopt;
  return bytes;
}

std::string hex_of(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> read_kept_id(const fs::path& file) {
  auto text = read_file(file, Links::NoFollow);
  if (!text || !id128_of(*text)) return std::nullopt;
  return std::string(std::string_view(*text).substr(0, 32));
}

// A new random id, written 0600 under a temporary name and renamed into
// place: without replacing one that another run wrote meanwhile, unless the
// file there is not an id at all.
std::optional<std::string> make_kept_id(const fs::path& folder, bool replace) {
  std::array<unsigned char, 16> bytes{};
  if (libcrypto().RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  const std::string id = hex_of(bytes);
  const fs::path temporary = folder / temporary_file_name();
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    log::warn("device id: creating {}: {}", temporary.string(), std::generic_category().message(errno));
    return std::nullopt;
  }
  const bool written = write_all(fd.get(), id + "\n") && ::fsync(fd.get()) == 0 && fd.close() == 0;
  const fs::path file = folder / kDeviceIdFile;
  bool placed = false;
  if (written)
    placed = replace ? ::rename(temporary.c_str(), file.c_str()) == 0
                     : rename_no_replace(temporary, file).has_value();
  if (!placed) {
    std::error_code ec;
    fs::remove(temporary, ec);
    // Another run may have kept its id first: that one counts.
    return read_kept_id(file);
  }
  (void)sync_folder(folder);
  return id;
}

}  // namespace

std::optional<std::string> device_id_from_machine_id(std::string_view machine_id) {
  const auto key = id128_of(machine_id);
  if (!key) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (libcrypto().HMAC(libcrypto().EVP_sha256(), key->data(), static_cast<int>(key->size()),
                       kApplicationId.data(), kApplicationId.size(), digest.data(), &length) == nullptr ||
      length < 16)
    return std::nullopt;
  return hex_of(std::span(digest.data(), 16));
}

std::optional<std::string> device_id(const ServiceSettings& settings,
                                     const std::optional<fs::path>& data_folder) {
  if (!settings.machine_id_file.empty())
    if (auto text = read_file(settings.machine_id_file))
      if (auto id = device_id_from_machine_id(*text)) return id;
  if (!data_folder) return std::nullopt;
  const fs::path file = *data_folder / kDeviceIdFile;
  if (auto kept = read_kept_id(file)) return kept;
  std::error_code ec;
  fs::create_directories(*data_folder, ec);
  if (ec) {
    log::warn("device id: creating {}: {}", data_folder->string(), ec.message());
    return std::nullopt;
  }
  return make_kept_id(*data_folder, entry_kind(file, Links::NoFollow) == EntryKind::File);
}

}  // namespace cw::services
