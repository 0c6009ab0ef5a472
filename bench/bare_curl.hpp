// A bare libcurl POST with the backend's headers on a fresh handle: the
// baseline the benchmarks of the backend calls compare against.
#pragma once

#include <curl/curl.h>

#include <string>

namespace cw::bench {

// POSTs `body` to `url` (trusting `ca`) and gives the reply's body; false when the transfer failed.
inline bool bare_curl_post(const std::string& url, const std::string& ca, const std::string& body,
                           std::string& reply) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "apikey: key");
  headers = curl_slist_append(headers, "Authorization: Bearer key");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace cw::bench
