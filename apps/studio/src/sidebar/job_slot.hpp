// A panel's job thread held in a slot: a new job takes the slot, and the
// one it replaces is asked to stop and kept in `retired` until the panel's
// state closes and joins them all. UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cw/core/threads.hpp"

namespace cw::studio {

// Starts `body` on a thread named `name` in `slot`; the error text when no
// thread could start (the slot keeps its job then).
template <typename Body>
std::optional<std::string> start_in_slot(std::jthread& slot, std::vector<std::jthread>& retired,
                                         std::string_view name, Body&& body) {
  auto started = start_thread(name, std::forward<Body>(body));
  if (!started) return started.error().to_string();
  if (slot.joinable()) {
    slot.request_stop();
    retired.push_back(std::move(slot));
  }
  slot = std::move(*started);
  return std::nullopt;
}

}  // namespace cw::studio
