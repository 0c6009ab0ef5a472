/*
 * Asks the user for a file, a folder or a place to save through the desktop portal, over D-Bus.
 * The two public choosers build the portal's options, make one blocking call, and use the caller's
 * fallback if no portal took it. The portal answers with file URIs, which the parser here turns
 * into local paths; the same parser serves lists of URIs. Results keep three cases apart: a path,
 * no path because the user cancelled, and an error.
 */
#include "cw/platform/file_chooser.hpp"

#include <spdlog/spdlog.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <tuple>

namespace cw::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* no_portal = "No file chooser is available: the desktop portal is not running.";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Just letters and digits, since the token becomes part of a D-Bus object path. Two random draws
// make it unlikely that two requests share a path.
std::string new_token() {
  std::random_device rd;
  return "cw" + std::to_string(rd()) + std::to_string(rd());
}

}  // namespace

std::optional<fs::path> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!uri.starts_with(scheme)) return std::nullopt;
  uri.remove_prefix(scheme.size());
  const std::size_t slash = uri.find('/');
  // The path starts at the first slash after the host, so a URI without one names no file.
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string out;
  for (std::size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] == '%') {
      // Both digits must be inside the text: "%41" at the very end passes, "%4" does not.
      if (i + 2 >= uri.size()) return std::nullopt;
      const int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (uri[i] == '?' || uri[i] == '#') {
      // A bare '?' or '#' starts a query or fragment, which a file path has no place for. As part
      // of a name they arrive escaped, as %3F and %23.
      return std::nullopt;
    } else {
      out += uri[i];
    }
  }
  // "%00" decodes to a NUL, at which system calls would cut the path short.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(out);
}

// Reads one URI per line, ended by LF or CRLF. Blank lines, '#' comments and URIs that are not
// local files are skipped without failing the rest.
std::vector<fs::path> paths_of_uri_list(std::string_view list, std::size_t max_bytes) {
  std::vector<fs::path> out;
  // A list over the limit is dropped whole, not cut, so no half URI is parsed.
  if (list.size() > max_bytes) return out;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && line.front() != '#')
      if (auto path = path_of_file_uri(line)) out.push_back(std::move(*path));
    // The last line may lack a newline; `end` + 1 would wrap to 0 here and the loop would not
    // advance.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

namespace {

using Answer = Result<std::optional<fs::path>>;
using PortalFilter = sdbus::Struct<std::string, std::vector<sdbus::Struct<std::uint32_t, std::string>>>;

// In the portal's format each rule carries its kind: 0 for a glob pattern, 1 for a MIME type.
PortalFilter portal_filter(const FileFilter& filter) {
  std::vector<sdbus::Struct<std::uint32_t, std::string>> rules;
  for (const auto& p : filter.patterns) rules.emplace_back(0u, p);
  for (const auto& t : filter.mime_types) rules.emplace_back(1u, t);
  return PortalFilter(filter.name, rules);
}

// One call of the portal's FileChooser (`method` "OpenFile" or
// "SaveFile") with `options`, waiting for its Response: the first chosen
// path, none when cancelled; none at all when no portal answers.
std::optional<Answer> portal_file_call(const char* method, const std::string& parent_window,
                                       const std::string& title,
                                       std::map<std::string, sdbus::Variant> options,
                                       const std::optional<std::string>& bus_address, std::stop_token stop) {
  // Once the portal took the call, a failure is its own, not a missing portal.
  bool called = false;
  try {
    auto connection = bus_address ? sdbus::createSessionBusConnectionWithAddress(*bus_address)
                                  : sdbus::createSessionBusConnection();
    // The request's object path is known before the call, from our name
    // and the token, so its answer cannot come before we listen.
    std::string sender = connection->getUniqueName();
    // The portal derives the path from the bus name without its colon and with dots as
    // underscores: ":1.42" becomes "1_42".
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string token = new_token();
    const std::string request_path = std::string(portal_path) + "/request/" + sender + "/" + token;

    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<std::uint32_t, std::map<std::string, sdbus::Variant>>> answer;
    // Listens on the expected request path before the call is made. The handler writes `answer` on
    // the event loop's thread, hence the mutex.
    auto request_proxy = sdbus::createProxy(*connection, portal_name, request_path);
    request_proxy->uponSignal("Response")
        .onInterface("org.freedesktop.portal.Request")
        .call([&](std::uint32_t code, const std::map<std::string, sdbus::Variant>& results) {
          std::lock_guard lock(m);
          answer.emplace(code, results);
          cv.notify_all();
        });
    request_proxy->finishRegistration();

    // The portal builds the request path from this token, so it has to be the one used in
    // `request_path`.
    options["handle_token"] = sdbus::Variant(token);
    options["modal"] = sdbus::Variant(true);
    auto portal = sdbus::createProxy(*connection, portal_name, portal_path);
    sdbus::ObjectPath handle;
    portal->callMethod(method)
        .onInterface("org.freedesktop.portal.FileChooser")
        .withTimeout(std::chrono::seconds(5))
        .withArguments(parent_window, title, options)
        .storeResultsTo(handle);
    // From here on an error is reported to the caller; before this point it means no portal, and
    // the fallback gets its turn.
    called = true;
    connection->enterEventLoopAsync();
    {
      std::unique_lock lock(m);
      std::stop_callback wake(stop, [&] {
        std::lock_guard l(m);
        cv.notify_all();
      });
      cv.wait(lock, [&] { return answer.has_value() || stop.stop_requested(); });
    }
    // Stops the loop and joins its thread, so `answer` can be read below without the lock.
    connection->leaveEventLoop();
    // The wait ended by the stop request. An answer that did arrive is used even if a stop was
    // requested too.
    if (!answer) return Answer(std::unexpected(Error::cancelled()));
    // Code 0 is success; other codes are treated as the user choosing nothing.
    if (answer->first != 0) return Answer(std::optional<fs::path>{});
    auto it = answer->second.find("uris");
    if (it == answer->second.end()) return Answer(std::optional<fs::path>{});
    const auto uris = it->second.get<std::vector<std::string>>();
    if (uris.empty()) return Answer(std::optional<fs::path>{});
    // The first URI is the one that counts; further ones are ignored.
    auto path = path_of_file_uri(uris.front());
    if (!path)
      return Answer(std::unexpected(
          Error::unavailable("the file chooser gave a file that is not local: " + uris.front())));
    return Answer(std::optional<fs::path>(*path));
  } catch (const sdbus::Error& e) {
    if (called)
      return Answer(std::unexpected(Error::unavailable("the file chooser failed: " + e.getMessage())));
    spdlog::info("no file chooser portal: {}", e.what());
    return std::nullopt;
  }
}

// Uses the fallback just when no portal took the call. A cancelled or failed portal dialog is
// final, otherwise the user would be asked a second time.
Answer portal_or_fallback(std::optional<Answer> portal, const ChooserAsk& ask,
                          const ChooserFallback& fallback, std::stop_token stop) {
  if (portal) return std::move(*portal);
  if (!fallback) return std::unexpected(Error::unavailable(no_portal));
  return fallback(ask, std::move(stop));
}

ChooserAsk chooser_ask(const FileChooserRequest& request) {
  ChooserAsk ask;
  ask.kind = request.directory ? ChooserAsk::Kind::OpenFolder : ChooserAsk::Kind::OpenFile;
  ask.title = request.title;
  // Filters select files, so a folder request passes none to the fallback.
  if (request.filter && !request.directory) ask.filters.push_back(*request.filter);
  ask.start_folder = request.current_folder;
  return ask;
}

ChooserAsk chooser_ask(const SaveFileRequest& request) {
  return {ChooserAsk::Kind::SaveFile, request.title, request.filters, std::nullopt, request.current_name, {}};
}

}  // namespace

// Blocks until the user answers or `stop` is requested, so it belongs on a thread that may wait.
Result<std::optional<fs::path>> choose_file(const FileChooserRequest& request,
                                            const std::optional<std::string>& bus_address,
                                            std::stop_token stop, const ChooserFallback& fallback) {
  std::map<std::string, sdbus::Variant> options;
  if (request.directory) options["directory"] = sdbus::Variant(true);
  if (request.current_folder) {
    // A NUL-terminated byte string, as the portal takes paths.
    const std::string bytes = request.current_folder->string();
    std::vector<std::uint8_t> folder(bytes.begin(), bytes.end());
    // The terminator is part of the value: "/a" is sent as the three bytes 47, 97, 0.
    folder.push_back(0);
    options["current_folder"] = sdbus::Variant(folder);
  }
  if (request.filter) {
    std::vector<PortalFilter> filters{portal_filter(*request.filter)};
    options["filters"] = sdbus::Variant(filters);
    // The preselected filter has to be one of those offered, so it is taken from the same list.
    options["current_filter"] = sdbus::Variant(filters.front());
  }
  auto portal = portal_file_call("OpenFile", request.parent_window, request.title, std::move(options),
                                 bus_address, stop);
  // The fallback gets its own form of the request, without the portal's options or the parent
  // window.
  return portal_or_fallback(std::move(portal), chooser_ask(request), fallback, std::move(stop));
}

// Works like `choose_file`, but returns the place to save to and creates nothing itself.
Result<std::optional<fs::path>> save_file(const SaveFileRequest& request,
                                          const std::optional<std::string>& bus_address, std::stop_token stop,
                                          const ChooserFallback& fallback) {
  std::map<std::string, sdbus::Variant> options;
  if (!request.current_name.empty()) options["current_name"] = sdbus::Variant(request.current_name);
  if (!request.filters.empty()) {
    std::vector<PortalFilter> filters;
    for (const auto& f : request.filters) filters.push_back(portal_filter(f));
    // The first filter is the one preselected; the list is known not to be empty here.
    options["current_filter"] = sdbus::Variant(filters.front());
    options["filters"] = sdbus::Variant(filters);
  }
  auto portal = portal_file_call("SaveFile", request.parent_window, request.title, std::move(options),
                                 bus_address, stop);
  return portal_or_fallback(std::move(portal), chooser_ask(request), fallback, std::move(stop));
}

}  // namespace cw::platform
