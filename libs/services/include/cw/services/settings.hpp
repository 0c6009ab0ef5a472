// Where the program's online features find the hosted backend, as the build
// was configured (CMake cache variables CW_BACKEND_URL, CW_BACKEND_KEY,
// CW_SHARE_ORIGIN, CW_MACHINE_ID_FILE, CW_SERVICES_CA_FILE and the music
// services' CW_MUSIC_DOMAIN, CW_MUSIC_HOME_PAGE, CW_LICENCE_DOMAIN and
// CW_FILE_SHARING_DOMAIN, written into a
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
  // The music service's domain: its downloads and covers are fetched only
  // from it or its subdomains, over https, on the default port unless
  // `music_port` names one (tests' loopback servers).
  std::string music_domain = "jamendo.com";
  std::string music_port;
  // Its home page, where a credit without a track page points.
  std::string music_home_page = "https://www.jamendo.com";
  // The Creative Commons licence site's domain: licence kinds are read only from its addresses.
  std::string licence_domain = "creativecommons.org";
  // The file-sharing service whose share links a pasted link is turned from.
  std::string file_sharing_domain = "dropbox.com";
};

// The settings this build was configured with.
const ServiceSettings& build_service_settings();

// Whether `settings` name a backend at all (the placeholder is not one).
bool backend_configured(const ServiceSettings& settings);

}  // namespace cw::services
