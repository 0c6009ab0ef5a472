// The hosted backend's "share" function on a loopback HTTPS server, for the
// share job's tests: "create" hands out the server's own upload address,
// "complete" gives the project's page, "get" a video address; the uploaded
// video is kept. The job's settings point at it and at folders of the test.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/share.hpp"
#include "share/share_job.hpp"

namespace cw::studio::testing {

class LoopbackShareBackend {
 public:
  explicit LoopbackShareBackend(const std::filesystem::path& temp) {
    settings.services.backend_url = server.url("");
    settings.services.api_key = "key";
    settings.services.share_origin = "https://share.test";
    settings.services.ca_file = server.ca_file();
    settings.services.machine_id_file = temp / "machine-id";
    if (!write_file_atomic(settings.services.machine_id_file, "0123456789abcdef0123456789abcdef\n"))
      std::abort();
    settings.cache_folder = temp / "cache" / "Clipwright";
    settings.data_folder = temp / "data" / "Clipwright";
    server.server().Post("/functions/v1/share", [this](const httplib::Request& req, httplib::Response& res) {
      const auto body = json::parse(req.body);
      const json::Value* action = body ? body->get("action") : nullptr;
      const std::string name = action != nullptr && action->is_string() ? action->as_string() : "";
      if (name == "create")
        return res.set_content(
            json::to_compact(
                json::Object{{"id", "sh1"}, {"upload", json::Object{{"video", server.url("/up/video")}}}}),
            "application/json");
      if (name == "complete")
        return res.set_content(json::to_compact(json::Object{{"url", page_url()}}), "application/json");
      res.set_content(R"({"video":"https://cdn.test/v.mp4"})", "application/json");
    });
    server.server().Put("/up/video", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      uploaded = req.body;
      res.status = upload_status;
    });
  }

  // The page of the project whose id the test has set.
  [[nodiscard]] std::string page_url() const {
    return services::share_page_url(settings.services, project_id);
  }

  net::testing::TestHttpsServer server;
  ShareJobSettings settings;
  std::string project_id;
  std::mutex mutex;  // the two below, written on the server's threads
  std::string uploaded;
  int upload_status = 200;
};

}  // namespace cw::studio::testing
