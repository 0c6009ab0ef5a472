/*
 * Ties the stored keys of slices, and of the transition and card a slice can carry, to their
 * struct members, so that one table per type serves both reading and writing. Each table is a
 * function-local static, built at the first call and shared by later ones. Transition and Card
 * turn on the array form; Slice does not, and names a member for its extras instead.
 */
#include "cw/project/slices.hpp"

#include "cw/core/records.hpp"

namespace cw::project {

const json::Record<Transition>& Transition::record() {
  static const json::Record<Transition> r{"Transition",
                                          {
                                              json::field("kind", &Transition::kind),
                                              json::field("durationMs", &Transition::duration_ms),
                                          },
                                          {.array_form = true}};
  return r;
}

const json::Record<Card>& Card::record() {
  static const json::Record<Card> r{"Card",
                                    {
                                        json::field("durationMs", &Card::duration_ms),
                                        json::field("background", &Card::background),
                                    },
                                    {.array_form = true}};
  return r;
}

// The strings are the keys in saved projects: changing one cuts existing files off from the member
// it fills. A new member needs a line here to be read and written under its own key.
const json::Record<Slice>& Slice::record() {
  static const json::Record<Slice> r{
      "Slice",
      {
          json::field("id", &Slice::id),
          json::field("timeScale", &Slice::time_scale),
          json::field("sourceStartMs", &Slice::source_start_ms),
          json::field("sourceEndMs", &Slice::source_end_ms),
          json::field("volume", &Slice::volume),
          json::field("systemAudioVolume", &Slice::system_audio_volume),
          json::field("externalDeviceAudioVolume", &Slice::external_device_audio_volume),
          json::field("hideCursor", &Slice::hide_cursor),
          json::field("disableSmoothMouseMovement", &Slice::disable_smooth_mouse_movement),
          json::field("cwTransition", &Slice::cw_transition),
          json::field("cwCard", &Slice::cw_card),
      },
      {.extras = &Slice::extras}};
  return r;
}

// `value` is this function's own, so the record reads from it without touching a value the caller
// copied in.
json::Result<Slice> Slice::deserialize(json::Value value) {
  return record().read(value);
}

json::Object Slice::serialize(const Slice& slice) {
  return record().write(slice);
}

}  // namespace cw::project
