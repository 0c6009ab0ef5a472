// A desktop portal's file chooser served by a test on its own bus (see
// private_bus.hpp): OpenFile and SaveFile answer at once, through the Request object
// the caller's handle_token names, with the URIs given (the cancel code
// when there are none), and remembers what it was asked.
#pragma once

#include <sdbus-c++/sdbus-c++.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cw::testing {

// Claims the portal's well-known name on the given bus and answers from sdbus-c++'s event loop
// thread, while the test reads what was asked from its own. Both methods lead to answer, which
// records the options under the mutex, then puts up a Request object and sends its Response
// signal. The getters show the latest call only, so read them after the caller has its response.
class FileChooserPortal {
 public:
  FileChooserPortal(const std::string& address, std::vector<std::string> uris) : uris_(std::move(uris)) {
    conn_ = sdbus::createSessionBusConnectionWithAddress(address);
    conn_->requestName("org.freedesktop.portal.Desktop");
    obj_ = sdbus::createObject(*conn_, "/org/freedesktop/portal/desktop");
    // The lambda keeps the bare pointer, which is fine for string literals as they last for the
    // whole program.
    for (const char* method : {"OpenFile", "SaveFile"})
      obj_->registerMethod(method)
          .onInterface("org.freedesktop.portal.FileChooser")
          .implementedAs([this, method](const std::string& parent, const std::string&,
                                        const std::map<std::string, sdbus::Variant>& options) {
            return answer(method, parent, options);
          });
    obj_->finishRegistration();
    // Started last: calls are handled only once the loop runs, and by then the object is complete.
    conn_->enterEventLoopAsync();
  }
  // Stops and joins the loop thread first, so no call can be running in answer while the members
  // are destroyed.
  ~FileChooserPortal() { conn_->leaveEventLoop(); }
  std::string parent() {
    std::lock_guard lock(mutex_);
    return parent_;
  }
  bool directory() {
    std::lock_guard lock(mutex_);
    return directory_;
  }
  bool has_filter() {
    std::lock_guard lock(mutex_);
    return has_filter_;
  }
  // "OpenFile" or "SaveFile", as last asked.
  std::string method() {
    std::lock_guard lock(mutex_);
    return method_;
  }
  // A save's proposed name; empty: none.
  std::string current_name() {
    std::lock_guard lock(mutex_);
    return current_name_;
  }
  std::vector<std::string> filter_names() {
    std::lock_guard lock(mutex_);
    return filter_names_;
  }
  // The starting folder asked for, with its closing NUL; empty: none.
  std::string current_folder() {
    std::lock_guard lock(mutex_);
    return current_folder_;
  }

 private:
  using Filter = sdbus::Struct<std::string, std::vector<sdbus::Struct<std::uint32_t, std::string>>>;

  // Runs on the event loop thread. The signal goes out before the method returns its path, so a
  // caller has to subscribe to the path it worked out beforehand.
  sdbus::ObjectPath answer(const std::string& method, const std::string& parent,
                           const std::map<std::string, sdbus::Variant>& options) {
    std::string sender = obj_->getCurrentlyProcessedMessage()->getSender();
    // Turns the caller's unique bus name into a path element: ":1.42" loses its colon and becomes
    // "1_42".
    sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.at("handle_token").get<std::string>();
    {
      // Held only while recording and released before the signal, so a test woken by the response
      // finds the new values.
      std::lock_guard lock(mutex_);
      method_ = method;
      parent_ = parent;
      // The presence check comes first because at() throws for a missing key.
      directory_ = options.count("directory") != 0 && options.at("directory").get<bool>();
      has_filter_ = options.count("filters") != 0;
      // Cleared each time, so a call without filters doesn't show the names from an earlier one.
      filter_names_.clear();
      // Keeps each filter's display name and drops its patterns.
      if (has_filter_)
        for (const auto& f : options.at("filters").get<std::vector<Filter>>()) filter_names_.push_back(f.get<0>());
      current_name_ = options.count("current_name") != 0 ? options.at("current_name").get<std::string>() : "";
      current_folder_.clear();
      if (options.count("current_folder") != 0) {
        // The folder arrives as a byte array, not a string, and is copied whole, closing NUL
        // included.
        const auto bytes = options.at("current_folder").get<std::vector<std::uint8_t>>();
        current_folder_.assign(bytes.begin(), bytes.end());
      }
    }
    // Replaces the request object of the call before, which leaves the bus at this point.
    request_ = sdbus::createObject(*conn_, path);
    request_->registerSignal("Response")
        .onInterface("org.freedesktop.portal.Request")
        .withParameters<std::uint32_t, std::map<std::string, sdbus::Variant>>();
    request_->finishRegistration();
    std::map<std::string, sdbus::Variant> results;
    if (!uris_.empty()) results["uris"] = sdbus::Variant(uris_);
    request_->emitSignal("Response")
        .onInterface("org.freedesktop.portal.Request")
        .withArguments(uris_.empty() ? 1u : 0u, results);
    return sdbus::ObjectPath(path);
  }

  // Not changed after construction, so answer reads it without the lock.
  std::vector<std::string> uris_;
  // Declared before the objects made on it, so it is destroyed after them.
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> obj_;
  std::unique_ptr<sdbus::IObject> request_;
  // Guards the recorded fields below.
  std::mutex mutex_;
  std::string parent_;
  bool directory_ = false;
  bool has_filter_ = false;
  std::string current_folder_;
  std::string method_;
  std::string current_name_;
  std::vector<std::string> filter_names_;
};

}  // namespace cw::testing
