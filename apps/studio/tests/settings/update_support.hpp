// What the update tests share: a clean process-wide state per test, the
// fixture install probe, and SHA-256 of test bytes.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "settings/update/self_update.hpp"

namespace cw::studio::testing {

// Computed here, apart from the code under test.
inline std::string expected_sha256(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) hex += fmt::format("{:02x}", out[i]);
  return hex;
}

// A copy installed from the Debian package.
inline InstallProbe debian_probe() {
  InstallProbe probe;
  probe.executable = [] { return std::optional<std::filesystem::path>(kDebianProgram); };
  probe.package_of = [](const std::filesystem::path&) { return std::optional<std::string>("clipwright"); };
  return probe;
}

inline void reset_update_globals() {
  set_update_status(update_state::Idle{});
  set_pending_install(std::nullopt);
  (void)take_quit_for_update();
}

// Bytes that differ from place to place, so a flipped byte is seen.
inline std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return s;
}

}  // namespace cw::studio::testing
