/*
 * Maps scenes and their parts to and from JSON and manages the enhanced-audio marks of a
 * voice-over. Reading a scene also checks the lists that stay raw in its extras, and a list that
 * cannot be read causes a warning, not a failed load. That check may be done ahead of the load, on
 * a worker thread or on the calling thread, depending on CheckedScenes and the size of the lists.
 * Results for reuse go to KeptSceneLists when one is current.
 */
#include "cw/project/scene.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <optional>
#include <thread>
#include <utility>

#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "scene_lists.hpp"

namespace cw::project {

namespace {
// A missing key reads as the default and a default value is not written, so a voice-over that
// never used these settings gains no new keys when saved.
constexpr json::FieldOpts omit_if_zero{json::Mode::Defaulted, json::Write::OmitIfDefault};
}

const json::Record<Zoom>& Zoom::record() {
  static const json::Record<Zoom> r{
      "Zoom",
      {
          json::field("id", &Zoom::id),
          json::field("zoom", &Zoom::zoom),
          json::field("type", &Zoom::type),
          json::field("manualTargetPoint", &Zoom::manual_target_point),
          json::field("isDisabled", &Zoom::is_disabled, json::defaulted),
          json::field("sourceStartMs", &Zoom::source_start_ms),
          json::field("sourceEndMs", &Zoom::source_end_ms),
          json::field("hasInstantAnimation", &Zoom::has_instant_animation, json::defaulted),
          json::field("presentation", &Zoom::presentation),
          json::field("loupeOptions", &Zoom::loupe_options),
      },
      {.extras = &Zoom::extras}};
  return r;
}

const json::Record<Layout>& Layout::record() {
  static const json::Record<Layout> r{
      "Layout",
      {
          json::field("id", &Layout::id),
          json::field("sourceStartMs", &Layout::source_start_ms),
          json::field("sourceEndMs", &Layout::source_end_ms),
          json::field("version", &Layout::version, json::defaulted),
          json::field("type", &Layout::type),
          json::field("isDisabled", &Layout::is_disabled, json::defaulted),
          json::field("cameraOverlay", &Layout::camera_overlay, json::defaulted),
          json::field("splitScreen", &Layout::split_screen, json::defaulted),
          json::field("fullscreenCamera", &Layout::fullscreen_camera, json::defaulted),
          json::field("screenOnly", &Layout::screen_only, json::defaulted),
          json::field("cutoutCamera", &Layout::cutout_camera, json::defaulted),
      },
      {.extras = &Layout::extras}};
  return r;
}

const json::Record<Mask>& Mask::record() {
  static const json::Record<Mask> r{
      "Mask",
      {
          json::field("id", &Mask::id),
          json::field("sourceStartMs", &Mask::source_start_ms),
          json::field("sourceEndMs", &Mask::source_end_ms),
          json::field("isDisabled", &Mask::is_disabled, json::defaulted),
          json::field("type", &Mask::type),
          json::field("bounds", &Mask::bounds, json::defaulted),
          json::field("blur", &Mask::blur, json::defaulted),
          json::field("highlightMaskOpacity", &Mask::highlight_mask_opacity, json::defaulted),
      },
      {.extras = &Mask::extras}};
  return r;
}

// Where the audio came from is not modelled as members: source stays a JSON value, and the methods
// below read and change its entries.
const json::Record<VoiceOver>& VoiceOver::record() {
  static const json::Record<VoiceOver> r{
      "VoiceOver",
      {
          json::field("id", &VoiceOver::id),
          json::field("sourceStartMs", &VoiceOver::source_start_ms),
          json::field("voiceoverDurationMs", &VoiceOver::voiceover_duration_ms),
          json::field("isDisabled", &VoiceOver::is_disabled, json::defaulted),
          json::field("fileName", &VoiceOver::file_name),
          json::field("timeScale", &VoiceOver::time_scale, json::defaulted),
          json::field("volume", &VoiceOver::volume, json::defaulted),
          json::field("source", &VoiceOver::source, json::defaulted),
          json::field("attachMode", &VoiceOver::attach_mode, json::defaulted),
          json::field("hideRecording", &VoiceOver::hide_recording, json::defaulted),
          json::field("cwFileOffsetMs", &VoiceOver::cw_file_offset_ms, omit_if_zero),
          json::field("cwLayer", &VoiceOver::cw_layer, omit_if_zero),
          json::field("cwBoostDb", &VoiceOver::cw_boost_db, omit_if_zero),
      },
      {.extras = &VoiceOver::extras}};
  return r;
}

namespace {

// Returns null for a source that is no object as well as for a missing key, so callers need one
// test for both.
const json::Value* source_entry(const json::Value& source, std::string_view key) {
  return source.is_object() ? source.get(key) : nullptr;
}

std::optional<std::string> source_text(const json::Value& source, std::string_view key) {
  const json::Value* v = source_entry(source, key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

}  // namespace

void VoiceOver::set_enhanced(std::string new_file_name, std::string_view kind) {
  // The original has to be read before file_name is overwritten. Enhancing "a.m4a" to "b.m4a" and
  // then to "c.m4a" keeps "a.m4a" as the original, because original_file prefers the stored
  // cwOriginal.
  std::string original = original_file();
  file_name = std::move(new_file_name);
  // The marks need an object to live in, so any other kind of source is replaced by a microphone
  // one. revert_enhancement does not undo this.
  if (!source.is_object()) source = json::Value(json::Object{{"type", json::Value("microphone")}});
  auto& o = source.as_object();
  o.insert("cwEnhanced", json::Value(kind));
  o.insert("cwOriginal", json::Value(std::move(original)));
}

void VoiceOver::revert_enhancement() {
  if (!source.is_object()) return;
  // The name is copied out before its entry is removed below. Without a stored original the
  // current file name stays, but both marks are still removed.
  if (auto original = source_text(source, "cwOriginal")) file_name = std::move(*original);
  auto& o = source.as_object();
  o.swap_remove("cwEnhanced");
  o.swap_remove("cwOriginal");
}

// For a voice-over that was never enhanced this is simply its current file.
std::string VoiceOver::original_file() const {
  return source_text(source, "cwOriginal").value_or(file_name);
}

std::optional<std::string> VoiceOver::enhancement() const {
  return source_text(source, "cwEnhanced");
}

// A voice needs both the kokoro type and a string voiceId; a voiceId under another type is
// ignored.
std::optional<std::string> VoiceOver::kokoro_voice() const {
  const json::Value* type = source_entry(source, "type");
  if (!type || !type->is_string() || type->as_string() != "kokoro") return std::nullopt;
  return source_text(source, "voiceId");
}

const json::Record<Scene>& Scene::record() {
  static const json::Record<Scene> r{"Scene",
                                     {
                                         json::field("type", &Scene::type),
                                         json::field("id", &Scene::id),
                                         json::field("name", &Scene::name),
                                         json::field("index", &Scene::index, json::defaulted),
                                         json::field("zooms", &Scene::zooms, json::defaulted),
                                         json::field("slices", &Scene::slices, json::defaulted),
                                         json::field("layouts", &Scene::layouts, json::defaulted),
                                         json::field("masks", &Scene::masks, json::defaulted),
                                         json::field("voiceOvers", &Scene::voice_overs, json::defaulted),
                                     },
                                     {.extras = &Scene::extras}};
  return r;
}

namespace {

// Entries of the lists and of their elements' members: enough to tell a
// long list from a few entries without walking it.
std::size_t rough_size(const json::Value& list) {
  auto entries = [](const json::Value& v) -> std::size_t {
    if (v.is_array()) return v.as_array().size();
    if (v.is_object()) return v.as_object().size();
    return 0;
  };
  std::size_t n = entries(list);
  if (list.is_array())
    for (const auto& element : list.as_array()) {
      if (element.is_object())
        for (const auto& [key, member] : element.as_object()) n += entries(member);
      else if (element.is_array())
        for (const auto& member : element.as_array()) n += entries(member);
    }
  return n;
}

// Lists this long are read on a thread of their own while the rest of the
// scene is read.
constexpr std::size_t long_lists = 512;

}  // namespace

json::Result<Scene> Scene::deserialize(json::Value value) {
  // The stored lists as elements of the parsed value. Reading the scene
  // moves each list into its extras whole, which leaves the elements where
  // they are, untouched until this returns; the check reads them there.
  struct Stored {
    const json::Value* first = nullptr;
    std::size_t count = 0;
  };
  std::array<Stored, std::size(detail::scene_list_keys)> stored{};
  std::size_t size = 0;
  if (value.is_object())
    for (std::size_t i = 0; i < stored.size(); ++i)
      if (const json::Value* list = value.as_object().find(detail::scene_list_keys[i]);
          list && list->is_array()) {
        // An empty array may give a null data pointer. The worker then skips it and the last loop
        // checks it, so it is still covered.
        stored[i] = {list->as_array().data(), list->as_array().size()};
        size += rough_size(*list);
      }
  std::array<std::optional<json::Error>, std::size(detail::scene_list_keys)> found{};
  // A load may have checked them already.
  const detail::CheckedScene* pre = detail::CheckedScenes::next();
  KeptSceneLists* keeper = KeptSceneLists::current();
  SceneLists kept;
  // Lists are kept when someone is collecting them and no earlier check exists. With an earlier
  // result keep stays null, even if that result turns out not to match.
  SceneLists* keep = keeper && !pre ? &kept : nullptr;
  // Declared after the arrays and lists it writes to, so its destructor joins the thread before
  // they are destroyed.
  std::jthread checker;
  const bool on_worker = !pre && size >= long_lists;
  if (on_worker) {
    checker = std::jthread([&] {
      for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!stored[i].first) continue;
        found[i] = detail::unreadable_stored_elements(i, {stored[i].first, stored[i].count}, keep);
      }
    });
    // Linux limits a thread name to 15 characters, and a longer one is rejected; this one has 14.
    pthread_setname_np(checker.native_handle(), "cw-scene-check");
  }
  auto scene = record().read(value);
  // The join comes before the early return as well as before found and kept are used, since the
  // worker still reads elements that scene now owns and writes its results without a lock.
  if (checker.joinable()) checker.join();
  if (!scene) return scene;
  bool checked_ahead = false;
  // An earlier result counts only if it belongs to this scene: the id and the length of each list
  // must match. A list that is missing or no array has no length, and the earlier result must say
  // the same. On a mismatch no worker was started, so the loop below checks every list here.
  if (pre) {
    bool same = pre->id == scene->id;
    for (std::size_t i = 0; i < stored.size() && same; ++i) {
      const json::Value* list = scene->extras.find(detail::scene_list_keys[i]);
      std::optional<std::size_t> length;
      if (list && list->is_array()) length = list->as_array().size();
      same = length == pre->lengths[i];
    }
    if (same) {
      found = pre->errors;
      checked_ahead = true;
    }
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Lists that are no arrays, and short ones, are checked here.
    if (!checked_ahead && (!on_worker || !stored[i].first))
      found[i] = detail::unreadable_stored_kept(i, scene->extras, keep);
    // Errors found ahead, on the worker or just now all end up here, so the warning is the same
    // whichever way the list was checked.
    if (found[i])
      log::warn("scene {}: {} cannot be read ({}); it is kept as stored until replaced", scene->id,
                detail::scene_list_keys[i], found[i]->to_string());
  }
  // Each scene that is read adds one entry, empty or not, so the entries stay in step with the
  // order of the scenes. The entry is empty when a list could not be read or an earlier check
  // existed.
  if (keeper) {
    const bool all_read =
        keep && !checked_ahead &&
        std::none_of(found.begin(), found.end(), [](const auto& e) { return e.has_value(); });
    keeper->scenes().push_back(all_read ? std::optional(std::move(kept)) : std::nullopt);
  }
  return scene;
}

json::Object Scene::serialize(const Scene& scene) {
  return record().write(scene);
}

// Writes the list under "scenes" in the given root; the project record uses this as the writer of
// its scenes field.
void Scene::serialize(json::Object& root, const std::vector<Scene>& scenes) {
  json::Array list;
  list.reserve(scenes.size());
  for (const auto& scene : scenes) list.emplace_back(serialize(scene));
  root.insert("scenes", json::Value(std::move(list)));
}

}  // namespace cw::project
