// Title cards (still slices with a background, usually under a title clip)
// and the transitions into slices.
//
// Items placed in timeline time (detached audio clips, overlay clips without
// a link) are kept in step when a card changes the timeline's length; items
// anchored in recording time follow the slices by themselves, and music
// clips are not moved. Everything here but transition_at changes the scene
// in place. Indexes out of range change nothing; card lengths are at least
// 500 ms.
//
// Each edit parses the scene's overlay tracks and detached audio clips once.
// When one of them is stored but does not read, the edit fails with
// `UnreadableList` naming it and changes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/engine/timeline.hpp"
#include "cw/project/scene.hpp"

namespace cw::engine {

inline constexpr double min_card_ms = 500;

// Inserts a card slice before slice i (at the end when i is past it) and
// shifts timed items after it; returns the timeline time where it starts.
[[nodiscard]] project::ProjectResult<double> insert_card_slice(project::Scene& scene, std::size_t i,
                                                               double duration_ms);

// Inserts a card with a centred title over it and a crossfade into the
// recording slice after it; returns the title clip's id.
[[nodiscard]] project::ProjectResult<std::string> insert_title_card(project::Scene& scene, std::size_t i,
                                                                    std::string_view text,
                                                                    double duration_ms);

// Removes the card slice i and closes its gap; false when slice i is no card.
[[nodiscard]] project::ProjectResult<bool> remove_title_card(project::Scene& scene, std::size_t i);

// Changes the length of card slice i, moving later items and stretching a
// title that covers the card exactly.
[[nodiscard]] project::ProjectResult<void> set_title_card_duration(project::Scene& scene, std::size_t i,
                                                                   double duration_ms);

// Moves the timed items at or after `at_ms` by `shift_ms`; when shrinking,
// items inside the removed stretch stop at `at_ms`.
[[nodiscard]] project::ProjectResult<void> shift_timed_items(project::Scene& scene, double at_ms,
                                                             double shift_ms);

// Keeps overlay positions and title sizes in place on the picture when the
// output's aspect ratio (width / height) changes from `old_aspect` to
// `new_aspect`, relative to the reference aspect the layers were made for.
[[nodiscard]] project::ProjectResult<void> rescale_layers_for_aspect(project::Scene& scene,
                                                                     double reference_aspect,
                                                                     double old_aspect, double new_aspect);

struct ActiveTransition {
  std::string kind;             // "crossfade", "fade-black", "blur", ...
  std::size_t slice_index = 0;  // the slice it leads into
  double progress = 0;          // 0 <= progress < 1

  friend bool operator==(const ActiveTransition&, const ActiveTransition&) = default;
};

// The transition running at timeline time t, over the first part of the
// slice that carries it. `timeline` is built from `slices`.
std::optional<ActiveTransition> transition_at(std::span<const project::Slice> slices,
                                              const Timeline& timeline, double timeline_ms);

}  // namespace cw::engine
