// Where the program's online features find the hosted backend, as the build
// was configured (CMake cache variables CW_BACKEND_URL, CW_BACKEND_KEY,
// CW_SHARE_ORIGIN, CW_MACHINE_ID_FILE and CW_SERVICES_CA_FILE, written into a
// generated source of this library, never onto a compiler command line).
//
// A plain value; tests make their own, pointing at a loopback server.
#pragma once

#include <filesystem>
#include <string>

namespace cw::services {

struct ServiceSettings {
  // The backend's HTTPS origin, without a trailing slash. While it holds
  // "SUPABASE_PROJECT_REF" the build is not configured and no call is made.
  std::string backend_url;
  // Sent with every backend call; never logged.
  std::string api_key;
  // The share site's HTTPS origin: share pages are "<origin>/s/<slug>".
  std::string share_origin;
  // machine-id(5): the device identifier is derived from it.
  std::filesystem::path machine_id_file;
  // Certificates to trust instead of the system's store (a test server's); empty: the system's.
  std::filesystem::path ca_file;
};

// The settings this build was configured with.
const ServiceSettings& build_service_settings();

// Whether `settings` name a backend at all (the placeholder is not one).
bool backend_configured(const ServiceSettings& settings);

}  // namespace cw::services
