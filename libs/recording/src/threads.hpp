// Starting the named threads of capture.
#pragma once

#include <pthread.h>

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cw/recording/error.hpp"

namespace cw::recording::detail {

// Names the calling thread (cut to Linux's 15 bytes).
inline void name_this_thread(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

// Starts `body` on a thread named `name`; a failure to start is Io at "thread".
template <typename F>
Result<std::thread> spawn_named(std::string name, F&& body) {
  try {
    return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
      name_this_thread(name);
      // A failure that escapes the body ends only this thread; its owner
      // learns of the end through its channels.
      try {
        body();
      } catch (...) {
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(RecordingError::io("thread", e.code()));
  }
}

}  // namespace cw::recording::detail
