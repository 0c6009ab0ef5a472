// The slices of a scene: clips of the recording and title cards, with the
// hand-over into each slice from the one before it.
#pragma once

#include <optional>
#include <string>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

// How the slice before hands over to this one at their cut. `kind` is free
// text ("crossfade", "fade-black", "blur" are the ones the program draws).
struct Transition {
  std::string kind{};
  double duration_ms = 0;  // timeline ms, played over the start of the slice

  friend bool operator==(const Transition&, const Transition&) = default;
  static const json::Record<Transition>& record();
};

// A title card: a still clip of its own length over a background.
struct Card {
  double duration_ms = 0;
  std::optional<std::string> background{};  // "#rrggbb"; absent: the configured background

  friend bool operator==(const Card&, const Card&) = default;
  static const json::Record<Card>& record();
};

// One clip of the recording (or a title card when `cw_card` is set). Times
// are source milliseconds; nothing here checks ranges or order.
struct Slice {
  std::string id{};
  double time_scale = 1;  // timeline ms per source ms
  double source_start_ms = 0;
  double source_end_ms = 0;
  double volume = 1;
  double system_audio_volume = 1;
  double external_device_audio_volume = 1;
  bool hide_cursor = false;
  bool disable_smooth_mouse_movement = false;
  std::optional<Transition> cw_transition{};
  std::optional<Card> cw_card{};
  json::Object extras{};

  friend bool operator==(const Slice&, const Slice&) = default;
  static const json::Record<Slice>& record();

  // Reads one element of a scene's `slices`.
  static json::Result<Slice> deserialize(json::Value value);
  static json::Object serialize(const Slice& slice);
};

}  // namespace cw::project
