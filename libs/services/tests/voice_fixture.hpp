// The voice tests' catalogue: pointed at a loopback server, with a machine
// id in `root` and its per-user folder at `data`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/cloud_voice_catalog.hpp"

namespace cw::services::testing {

inline VoiceCatalogOptions loopback_voice_options(const net::testing::TestHttpsServer& server,
                                                  const std::filesystem::path& root,
                                                  std::optional<std::filesystem::path> data) {
  EXPECT_TRUE(write_file_atomic(root / "machine-id", "0123456789abcdef0123456789abcdef\n"));
  VoiceCatalogOptions options;
  options.settings.backend_url = server.url("");
  options.settings.api_key = "k";
  options.settings.ca_file = server.ca_file();
  options.settings.machine_id_file = root / "machine-id";
  options.data_folder = std::move(data);
  return options;
}

}  // namespace cw::services::testing
