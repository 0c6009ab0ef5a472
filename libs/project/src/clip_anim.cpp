/*
 * Reads and writes a clip's animation as JSON through one shared record.
 */
#include "cw/project/clip_anim.hpp"

#include "cw/core/records.hpp"

namespace cw::project {

const json::Record<ClipAnim>& ClipAnim::record() {
  static const json::Record<ClipAnim> r{
      "ClipAnim",
      {
          json::field("kind", &ClipAnim::kind),
          json::field("durationMs", &ClipAnim::duration_ms, json::defaulted),
      },
      {.array_form = true}};
  return r;
}

// Takes its own copy of the value, as the owning read works on a mutable one.
json::Result<std::optional<ClipAnim>> ClipAnim::deserialize(json::Value v) {
  return json::deserialize_owned<std::optional<ClipAnim>>(v);
}

// The caller names the key, so one clip can hold animations under different keys.
void ClipAnim::serialize(json::Object& clip, std::string_view key, const ClipAnim& anim) {
  clip.insert(std::string(key), json::Value(record().write(anim)));
}

}  // namespace cw::project
