/*
 * Maps tracks, clips, links and text styles to and from JSON through static record tables, and
 * keeps a scene's track list as JSON under the `cwTracks` key of the scene's extras. Reading the
 * tracks gives a separate vector, so an edit to it reaches the scene only through set_tracks,
 * which stores the whole list, or set_track_clips_at, which replaces single clips while the stored
 * list still has the same shape. The kind of a track passes through its own codec, and the group
 * of a clip lives in the clip's extras rather than in a field.
 */
#include "cw/project/tracks.hpp"

#include <array>
#include <optional>
#include <utility>

#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"
#include "scene_lists.hpp"

// A track's kind: any text that is not one of the four known names reads as
// Other, so newer kinds do not make a document unreadable.
template <>
struct cw::json::Codec<cw::project::TrackKind> {
  static std::string_view expected();
  static Result<cw::project::TrackKind> read(const Value& v);
  static Value write(cw::project::TrackKind kind);
};

namespace cw::project {

std::string_view default_subtitle_color() {
  return "#a1a1aa";
}

std::string_view default_text_align() {
  return "left";
}

// The table is built on the first call and shared by later ones. `content` is the one field
// without the defaulted option; `subtitle` is also left out of the written text while it holds its
// default.
const json::Record<TextStyle>& TextStyle::record() {
  static const json::Record<TextStyle> r{
      "TextStyle",
      {
          json::field("content", &TextStyle::content),
          json::field("subtitle", &TextStyle::subtitle,
                      json::FieldOpts{json::Mode::Defaulted, json::Write::OmitIfDefault}),
          json::field("font", &TextStyle::font, json::defaulted),
          json::field("sizeRatio", &TextStyle::size_ratio, json::defaulted),
          json::field("color", &TextStyle::color, json::defaulted),
          json::field("accentColor", &TextStyle::accent_color, json::defaulted),
          json::field("subtitleColor", &TextStyle::subtitle_color, json::defaulted),
          json::field("align", &TextStyle::align, json::defaulted),
          json::field("position01", &TextStyle::position01, json::defaulted),
          json::field("shadow", &TextStyle::shadow, json::defaulted),
      },
      {.array_form = true}};
  return r;
}

const json::Record<Link>& Link::record() {
  static const json::Record<Link> r{
      "Link", {json::field("sourceMs", &Link::source_ms)}, {.array_form = true}};
  return r;
}

namespace {

// The two halves depend on each other: a key left out on writing has to be allowed to be missing
// on reading.
constexpr json::FieldOpts omit_if_zero{json::Mode::Defaulted, json::Write::OmitIfDefault};

// `animIn` and `animOut` go through the animation's own reader and writer.
json::Field<Clip> anim_field(std::string_view key, std::optional<ClipAnim> Clip::*member) {
  // The record is static and the write lambda keeps `key` as a view, so the key must outlive the
  // program's use of the table; the string literals passed below do.
  return json::custom_field<Clip>(
      key, json::Mode::Optional,
      [member](Clip& clip, json::Value& v) -> json::Result<void> {
        // Moves the JSON value out, so `v` is not to be read again after this, not even for the
        // error.
        auto anim = ClipAnim::deserialize(std::move(v));
        if (!anim) return std::unexpected(std::move(anim.error()));
        clip.*member = std::move(*anim);
        return {};
      },
      [member, key](const Clip& clip, json::Object& out) {
        // An empty optional writes no key at all, and so reads back as empty.
        if (clip.*member) ClipAnim::serialize(out, key, *(clip.*member));
      });
}

// White space as Unicode defines it, for trimming group names.
constexpr std::array<std::string_view, 25> spaces{
    " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// Each pass tries every entry once at both ends, and passes repeat until one removes nothing,
// because taking off one space can bare another that stands earlier in the table. For " \t x" the
// first pass takes the blank and the tab, the second the next blank, the third finds nothing and
// "x" is left. The result is a view into the caller's text, empty when the text is all white
// space.
std::string_view trim(std::string_view s) {
  for (bool more = true; more;) {
    more = false;
    for (auto space : spaces) {
      if (s.starts_with(space)) {
        // Some entries are several bytes long, so the whole entry is cut off, never a part of a
        // character.
        s.remove_prefix(space.size());
        more = true;
      }
      if (s.ends_with(space)) {
        s.remove_suffix(space.size());
        more = true;
      }
    }
  }
  return s;
}

}  // namespace

// `cwGroup` and `cwWasGroup` have no field here on purpose of set_group and group, which look for
// them in `extras`; a field of the same name would give the value a second home.
const json::Record<Clip>& Clip::record() {
  static const json::Record<Clip> r{"Clip",
                                    {
                                        json::field("id", &Clip::id),
                                        json::field("media", &Clip::media),
                                        json::field("outputStartMs", &Clip::output_start_ms, json::defaulted),
                                        json::field("sourceStartMs", &Clip::source_start_ms, json::defaulted),
                                        json::field("sourceEndMs", &Clip::source_end_ms, json::defaulted),
                                        json::field("speed", &Clip::speed, json::defaulted),
                                        json::field("volume", &Clip::volume),
                                        json::field("link", &Clip::link),
                                        json::field("placement", &Clip::placement),
                                        json::field("rect01", &Clip::rect01),
                                        json::field("text", &Clip::text),
                                        anim_field("animIn", &Clip::anim_in),
                                        anim_field("animOut", &Clip::anim_out),
                                        json::field("cornerRatio", &Clip::corner_ratio, omit_if_zero),
                                        json::field("shadow", &Clip::shadow, omit_if_zero),
                                        json::field("backdropBlur", &Clip::backdrop_blur, omit_if_zero),
                                        json::field("backdropDim", &Clip::backdrop_dim, omit_if_zero),
                                    },
                                    {.extras = &Clip::extras}};
  return r;
}

json::Result<Clip> Clip::deserialize(json::Value value) {
  return record().read(value);
}

json::Object Clip::serialize(const Clip& clip) {
  return record().write(clip);
}

// No name, an empty name and a name of white space alone all clear the group. Setting " Intro "
// stores "Intro" and drops `cwWasGroup`; clearing it afterwards moves "Intro" to `cwWasGroup`.
// Clearing a clip that has no group changes nothing, so an earlier `cwWasGroup` stays.
void Clip::set_group(std::optional<std::string_view> name) {
  std::string_view trimmed = name ? trim(*name) : std::string_view{};
  if (!trimmed.empty()) {
    extras.insert("cwGroup", json::Value(trimmed));
    extras.swap_remove("cwWasGroup");
    return;
  }
  const json::Value* group = extras.find("cwGroup");
  if (!group) return;
  // Copied before the removal, since `group` points into `extras` and the removal would leave it
  // dangling. The value is kept as it is, even when it is not a string.
  json::Value former = *group;
  extras.swap_remove("cwGroup");
  extras.insert("cwWasGroup", std::move(former));
}

// A stored value that is not a string counts as no group.
std::optional<std::string> Clip::group() const {
  const json::Value* group = extras.find("cwGroup");
  if (group && group->is_string()) return group->as_string();
  return std::nullopt;
}

const json::Record<Track>& Track::record() {
  static const json::Record<Track> r{
      "Track",
      {
          json::field("id", &Track::id),
          json::field("kind", &Track::kind),
          json::field("role", &Track::role),
          json::field("hidden", &Track::hidden,
                      json::FieldOpts{json::Mode::Defaulted, json::Write::OmitIfDefault}),
          json::field("clips", &Track::clips, json::defaulted),
      },
      {.extras = &Track::extras}};
  return r;
}

json::Result<std::vector<Track>> read_track_list(json::Value value) {
  // The null pointer only selects the overload for Track by its type; it is never followed.
  return detail::read_stored_list(value, static_cast<const Track*>(nullptr));
}

namespace {
// Serves both directions, so a new kind needs its row here, and its name in the codec's expected()
// text as well.
constexpr std::array<std::pair<TrackKind, std::string_view>, 5> track_kinds{{
    {TrackKind::Video, "video"},
    {TrackKind::Audio, "audio"},
    {TrackKind::Captions, "captions"},
    {TrackKind::Text, "text"},
    {TrackKind::Other, "other"},
}};

// The comparison is exact, so "Video" is not "video". An unknown name such as "effects" and the
// name "other" itself end at the same value.
TrackKind track_kind_from_name(std::string_view name) {
  for (const auto& [kind, text] : track_kinds)
    if (text == name && kind != TrackKind::Other) return kind;
  return TrackKind::Other;
}
}  // namespace

std::string_view track_kind_name(TrackKind kind) {
  for (const auto& [k, text] : track_kinds)
    if (k == kind) return text;
  return "other";
}

// An empty vector may mean an empty list or that stored_list had no list to give.
std::vector<Track> Scene::tracks() const {
  return detail::stored_list<Track>(extras, "cwTracks").value_or(std::vector<Track>{});
}

ProjectResult<void> Scene::set_tracks(std::vector<Track> tracks, UnreadableList unreadable) {
  return detail::store_list<Track>(*this, "cwTracks", std::move(tracks), true, unreadable);
}

namespace {

// The stored clip list of each stored track when the stored value has the
// shape of `tracks`; none otherwise.
std::optional<std::vector<json::Array*>> stored_clip_lists(json::Value* stored,
                                                           const std::vector<Track>& tracks) {
  // Only counts are compared: as many tracks, and in each an array `clips` as long as the given
  // one. Stored lists of 3 and 2 clips against tracks with 3 and 3 give none, and so does a stored
  // track without a `clips` key. The pointers lead into the stored value and hold only until its
  // arrays are resized or replaced.
  if (!stored || !stored->is_array() || stored->as_array().size() != tracks.size()) return std::nullopt;
  std::vector<json::Array*> lists;
  lists.reserve(tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    json::Value& track = stored->as_array()[t];
    json::Value* clips = track.is_object() ? track.as_object().find("clips") : nullptr;
    if (!clips || !clips->is_array() || clips->as_array().size() != tracks[t].clips.size())
      return std::nullopt;
    lists.push_back(&clips->as_array());
  }
  return lists;
}

}  // namespace

// `changed` holds pairs of track index and clip index. When the shapes match, only those clips are
// stored and any other difference in `tracks` is ignored, so the caller has to name each clip it
// changed and use set_tracks for changes to a track itself.
void Scene::set_track_clips_at(const std::vector<Track>& tracks,
                               std::span<const std::pair<std::size_t, std::size_t>> changed) {
  const std::optional<std::vector<json::Array*>> lists = stored_clip_lists(extras.find("cwTracks"), tracks);
  if (!lists) {
    (void)set_tracks(tracks, UnreadableList::Replace);
    return;
  }
  // The bounds are checked against `tracks`, which is enough for the stored arrays too, since
  // stored_clip_lists found their sizes equal. Pairs out of range are skipped. Assigning an
  // element keeps the array's length, so the other pointers stay good.
  for (const auto& [t, c] : changed)
    if (t < tracks.size() && c < tracks[t].clips.size())
      (*(*lists)[t])[c] = json::serialize(tracks[t].clips[c]);
}

// Takes the list by a mutable reference and may use it up; read_stored_view is for a list that
// must stay as it is.
json::Result<std::vector<Track>> detail::read_stored_list(json::Value& list, const Track*) {
  return json::deserialize_owned<std::vector<Track>>(list);
}

json::Result<std::vector<Track>> detail::read_stored_view(const json::Value& list, const Track*) {
  return json::deserialize<std::vector<Track>>(list);
}

json::Result<std::vector<Track>> detail::read_stored_elements(std::span<const json::Value> elements,
                                                              const Track*) {
  return read_elements<Track>(elements);
}

}  // namespace cw::project

namespace cw::json {

std::string_view Codec<project::TrackKind>::expected() {
  return "one of `video`, `audio`, `captions`, `text`, `other`";
}

// Accepts a plain name or an object with one key whose value is null: "video" and {"video": null}
// both read as Video. {} and an object with two keys are invalid values, {"video": 1} is an
// invalid type, and so is anything that is neither text nor object.
Result<project::TrackKind> Codec<project::TrackKind>::read(const Value& v) {
  if (v.is_string()) return project::track_kind_from_name(v.as_string());
  if (v.is_object()) {
    const auto& o = v.as_object();
    // Has to come before at_index(0), which needs an entry to exist.
    if (o.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    if (!o.at_index(0).second.is_null()) return std::unexpected(invalid_type(o.at_index(0).second, "unit"));
    return project::track_kind_from_name(o.at_index(0).first);
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

// The plain text form is written even for a kind that was read from the object form.
Value Codec<project::TrackKind>::write(project::TrackKind kind) {
  return Value(project::track_kind_name(kind));
}

}  // namespace cw::json
