// A panel's job thread held in a slot: a new job takes the slot, and the
// one it replaces is asked to stop and kept in `retired` until the panel's
// state closes and joins them all. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cw/core/progress.hpp"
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

// The Progress a slot's body hands the service it calls: cancelled with the
// body's thread, its reports passed on to `shown` (the count the panel reads).
inline Progress slot_progress(std::stop_token stop, Progress shown) {
  return Progress(std::move(stop), [shown = std::move(shown)](std::uint64_t done, std::uint64_t total) {
    shown.report(done, total);
  });
}

// A fresh count for a panel to show (it never stops: the slot's thread does).
inline Progress shown_count() {
  return Progress(std::stop_token{});
}

// The fraction a panel shows of a count: −1 while the total is not known.
inline float shown_fraction(const Progress& count) {
  const std::optional<double> f = count.fraction();
  return f ? static_cast<float>(*f) : -1.0f;
}

}  // namespace cw::studio
