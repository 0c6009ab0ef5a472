/*
 * Answers the assistant's tool calls for one project. `create` gathers what they need up front:
 * the presets, the catalogue, the recording's files and the services. Searches leave their finds
 * in a HostResults record, and the calls that bring a photo or track into the project accept only
 * ids found there, so a search (or, for music, a favourite) has to come first. That record can be
 * shared between hosts, so its lists are read and changed under their mutexes. Failures are
 * returned as text, and service calls that fail after a stop all give the same one.
 */
#include "assistant/host/services_host.hpp"

#include <algorithm>
#include <atomic>

#include "assistant/host/catalogue.hpp"
#include "assistant/host/files.hpp"
#include "assistant/host/recording_reads.hpp"
#include "assistant/host/svg.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/project/presets.hpp"
#include "cw/services/music_tracks.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/session.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using agent::HostResult;
using services::MusicTrack;

namespace {

std::string trimmed(std::string_view s) {
  return std::string(unicode::trim_white_space(s));
}

// Only A to Z are folded: "Bold Blue" matches "bold blue", while "É" and "é" stay different. The
// sizes are compared first, in bytes.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

constexpr std::string_view no_recording_text = "the project has no screen recording to look at";

// A stopped call's own text, whatever the service said.
template <typename T>
HostResult<T> unless_stopped(HostResult<T> result, const std::stop_token& stop) {
  // Only a failure is replaced. A result that was finished before the stop took hold is passed on,
  // since its file may already be in the project.
  if (!result && stop.stop_requested()) return std::unexpected(std::string(kCancelled));
  return result;
}

}  // namespace

std::shared_ptr<ServicesHost> ServicesHost::create(const session::ProjectSession& session,
                                                   HostInputs inputs) {
  // Reads the session into a HostProject, so that both ways in share the set-up below.
  return create(host_project(session), std::move(inputs));
}

std::shared_ptr<ServicesHost> ServicesHost::create(const HostProject& project, HostInputs inputs) {
  std::shared_ptr<ServicesHost> host(new ServicesHost());
  HostServices& s = inputs.services;
  if (!s.voices) s.voices = services::unavailable_voice_catalog();
  if (!s.photos) s.photos = services::unavailable_photo_source();
  if (!s.music) s.music = services::unavailable_music_source();

  if (auto folder = project::presets_dir())
    for (const project::StylePreset& p : project::list_presets(*folder))
      host->preset_entries_.push_back({project::preset_display_name(p), p.path});

  const services::Library library = s.music->load_library();
  std::vector<MusicTrack> usable = usable_favorites(library.favorites);
  std::vector<std::string> names;
  for (const PresetEntry& e : host->preset_entries_) names.push_back(e.name);
  // Built once: presets or favourites saved later do not show in this host's catalogue. It has to
  // come before the services are moved into the host below, as it reads the voices through `s`.
  host->catalogue_json_ = build_catalogue(project, *s.voices, names, library.favorites, usable);

  host->project_dir_ = project.package.folder;
  // Without sources the screen path stays empty, which is how `motion` and `frame_at` know there
  // is no recording.
  if (const session::RecordingSources* sources = project.sources) {
    host->screen_media_ = sources->screen_path;
    host->screen_files_ = sources->screen_files;
    host->screen_probe_ = sources->screen_probe;
    // At least 1 each way, so that the proportions worked out from the size never divide by zero.
    host->screen_size_ = {std::max(sources->video_width, 1u), std::max(sources->video_height, 1u)};
  }
  host->notifier_ = std::move(inputs.notifier);
  host->request_text_ = std::move(inputs.request_text);
  host->caller_names_files_ = inputs.caller_names_files;
  host->stop_ = std::move(inputs.stop);
  host->services_ = std::move(s);
  // A record handed in lets ids found through one host be used through another; otherwise the
  // finds live as long as this host.
  host->results_ = inputs.results ? std::move(inputs.results) : std::make_shared<HostResults>();
  std::lock_guard lock(host->results_->music_mutex);
  // Favourites are remembered like search finds, so use_music takes their ids without a search.
  // The record may already hold some from another host: a known id keeps its first entry and is
  // not added twice.
  for (MusicTrack& t : usable)
    if (std::ranges::find(host->results_->music, t.id, &MusicTrack::id) == host->results_->music.end())
      host->results_->music.push_back(std::move(t));
  return host;
}

ServicesHost::Named ServicesHost::named(std::string_view path) const {
  // Here the path must be found in the request's own words. In the other case the same text is
  // returned as path and as words, so the importers' check that the user named the file is met by
  // the path itself: with $HOME at /home/user, "~/a.png" gives "/home/user/a.png" twice.
  if (!caller_names_files_) return {std::string(path), request_text_};
  // The caller's words are its user's: the path names itself, taken
  // against the working folder when it is relative.
  std::error_code ec;
  const fs::path absolute = fs::absolute(expand_user_path(path), ec);
  // When no absolute path can be formed, the path goes on as it was written, and the importer
  // reports what is wrong with it.
  std::string text = ec ? std::string(path) : absolute.string();
  return {text, text};
}

Progress ServicesHost::progress() const {
  // The notifier is copied into the callback, so the Progress does not depend on this host staying
  // alive. The two amounts are dropped: the notifier only hears that something moved, and an empty
  // one is skipped.
  return Progress(stop_, [notifier = notifier_](std::uint64_t, std::uint64_t) {
    if (notifier) notifier();
  });
}

json::Value ServicesHost::catalogue() const {
  return catalogue_json_;
}

HostResult<json::Value> ServicesHost::catalogue_with_voice_list() const {
  // Waits for the service's list first, because the cloud voices read below come from what the
  // catalogue holds by then.
  if (auto awaited = services_.voices->await_voice_list(progress()); !awaited)
    return unless_stopped<json::Value>(std::unexpected(std::move(awaited.error())), stop_);
  // The voices go into a copy, so `catalogue` keeps answering with what `create` built.
  json::Value fuller = catalogue_json_;
  if (fuller.is_object())
    fuller.as_object().insert(
        "cloudVoices", cloud_voice_entries(services_.voices->cloud_voices(), services_.voices->my_cloud_voice()));
  return fuller;
}

HostResult<void> ServicesHost::apply_preset(std::string_view name, project::Project& project) const {
  const std::string wanted = trimmed(name);
  // The first preset of that name wins when several differ only in case.
  const auto entry = std::ranges::find_if(
      preset_entries_, [&](const PresetEntry& e) { return same_ignoring_ascii_case(e.name, wanted); });
  if (entry == preset_entries_.end()) return std::unexpected("no preset named " + std::string(name));
  // Read afresh at each call, so a preset changed since `create` is applied as it is now, and one
  // deleted since fails here.
  auto preset = project::read_preset_package(entry->path);
  if (!preset) return std::unexpected(project::to_string(preset.error()));
  if (auto applied = project::apply_preset(*preset, project, project_dir_); !applied)
    return std::unexpected(project::to_string(applied.error()));
  return {};
}

HostResult<agent::SpokenTake> ServicesHost::speak(std::string_view script, std::string_view voice,
                                                  double speed,
                                                  std::optional<std::string_view> language) const {
  // A stop ends the reading under way; the catalogue keeps no take of it.
  auto spoken = services_.voices->speak_narration(
      project_dir_, std::string(script), std::string(voice), speed,
      language ? std::optional<std::string>(std::string(*language)) : std::nullopt, progress());
  if (!spoken) return unless_stopped<agent::SpokenTake>(std::unexpected(std::move(spoken.error())), stop_);
  return agent::SpokenTake{std::move(spoken->file_name), spoken->duration_ms};
}

HostResult<json::Value> ServicesHost::search_photos(std::string_view query) const {
  // Only the first page is asked for. A failed search returns before the record is touched, so the
  // ids of the last good one still work.
  auto reply = services_.photos->search(std::string(query), 1, progress());
  if (!reply) return unless_stopped<json::Value>(std::unexpected(std::move(reply.error())), stop_);
  json::Array answer;
  // A missing text becomes null, so every photo in the answer has the same four keys.
  auto text = [](const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); };
  for (const services::Photo& p : reply->results)
    answer.emplace_back(json::Object{{"id", p.id},
                                     {"description", text(p.description)},
                                     {"author", text(p.author)},
                                     {"color", text(p.color)}});
  std::lock_guard lock(results_->photo_mutex);
  // Replaces the finds of the search before, whose ids use_photo then refuses. The photos are
  // moved out, so the answer must be built above.
  results_->photos = std::move(reply->results);
  return answer;
}

HostResult<json::Value> ServicesHost::use_photo(std::string_view id) const {
  std::optional<services::Photo> photo;
  {
    std::lock_guard lock(results_->photo_mutex);
    const auto it = std::ranges::find(results_->photos, id, &services::Photo::id);
    // Copied under the lock and downloaded after it is released, so a long download does not hold
    // up a search, and a search that replaces the list cannot pull the photo away.
    if (it != results_->photos.end()) photo = *it;
  }
  if (!photo) return std::unexpected(std::string("search_photos first: that id is not in the last results"));
  const fs::path assets = project_dir_ / "assets";
  auto file = services_.photos->download(*photo, assets, progress());
  if (!file) return unless_stopped<json::Value>(std::unexpected(std::move(file.error())), stop_);
  json::Value credit = services_.photos->credit_value(*photo, *file);
  std::string line = services_.photos->credit_text(credit);
  // The line is made from the credit before it is added to it, so the answer holds both the
  // credit's own fields and the finished text.
  credit.as_object().push_back("credit", std::move(line));
  return credit;
}

HostResult<json::Value> ServicesHost::search_music(std::string_view query, bool instrumental_only) const {
  auto page = services_.music->search_jamendo(std::string(query), 1, instrumental_only, false, progress());
  if (!page) return unless_stopped<json::Value>(std::unexpected(std::move(page.error())), stop_);
  // Must come before the loop, which moves tracks out of the page.
  json::Value answer = track_list_json(page->tracks);
  std::lock_guard lock(results_->music_mutex);
  for (MusicTrack& t : page->tracks) {
    // Only the service's own tracks are remembered from a search.
    if (t.kind != services::TrackKind::jamendo) continue;
    // Music finds add up, unlike photos: ids from earlier searches stay usable, and a track found
    // again is not stored twice.
    if (std::ranges::find(results_->music, t.id, &MusicTrack::id) == results_->music.end())
      results_->music.push_back(std::move(t));
  }
  return answer;
}

HostResult<json::Value> ServicesHost::use_music(std::string_view id) const {
  std::optional<MusicTrack> track;
  {
    std::lock_guard lock(results_->music_mutex);
    const auto it = std::ranges::find(results_->music, id, &MusicTrack::id);
    if (it != results_->music.end()) track = *it;
  }
  if (!track)
    return std::unexpected(
        std::string("that id is not in get_options favoriteMusic or a search_music result"));
  const fs::path assets = project_dir_ / "assets";
  // The kind picks the way in: the user's own track is added from the library and takes no
  // progress, while others are downloaded and can be stopped.
  auto file = track->kind == services::TrackKind::own
                  ? services_.music->add_track_to_project(*track, assets)
                  : services_.music->download_jamendo_track(*track, assets, progress());
  if (!file) return unless_stopped<json::Value>(std::unexpected(std::move(file.error())), stop_);
  // Read back from the assets folder by the file's name, so this works only once the track is
  // there. Without a credit the answer says null.
  const auto credit = services_.music->read_track_credit(assets, *file);
  return json::Object{
      {"fileName", *file},
      {"name", track->name},
      {"artist", track->artist},
      {"credit", credit ? json::Value(services::credit_line(*credit)) : json::Value(nullptr)}};
}

HostResult<json::Value> ServicesHost::favorite_music(std::string_view text, bool favorite) const {
  // Loaded at each call, so the change is made to the library as it is now and not as it was at
  // `create`.
  services::Library library = services_.music->load_library();
  const std::string t = trimmed(text);
  const auto slash = t.rfind('/');
  // The part after the last slash: "assets/song.mp3" and "song.mp3" both give "song.mp3", and
  // "music/" gives nothing. It is used only for the search in the project's assets; the other
  // searches take the whole text.
  const std::string f = slash == std::string::npos ? t : t.substr(slash + 1);
  std::vector<MusicTrack> candidates;
  {
    std::lock_guard lock(results_->music_mutex);
    // A copy, so that the lock is not held while the service works. The recent tracks go after it,
    // so an id in both lists is found as the remembered track.
    candidates = results_->music;
  }
  candidates.insert(candidates.end(), library.recent.begin(), library.recent.end());

  std::optional<MusicTrack> found;
  const std::string key = project::asset_key(t);
  // The searches run from catalogue names to track ids to project files, and the first to find
  // something decides. A name matches when it is equal or has the same asset key.
  for (const std::string& name : catalogue_track_names(catalogue_json_))
    if (name == t || project::asset_key(name) == key) {
      found = services::from_library_asset(name);
      break;
    }
  if (!found)
    if (auto it = std::ranges::find(candidates, t, &MusicTrack::id); it != candidates.end()) found = *it;
  if (!found) {
    const fs::path assets = project_dir_ / "assets";
    // `f` has no slash left, and the empty name, the dot names and backslashes are ruled out, so
    // the file looked for lies directly in assets: "../../x.mp3" can only mean assets/x.mp3.
    const bool plain = !f.empty() && f != "." && f != ".." && f.find('\\') == std::string::npos;
    std::error_code ec;
    // With the error code the check does not throw: a path that cannot be examined counts as no
    // such file and ends in the message below.
    if (plain && fs::is_regular_file(assets / f, ec)) {
      auto name = services_.music->add_favorite_track(library, assets, f, candidates, favorite);
      if (!name) return std::unexpected(std::move(name.error()));
      return json::Object{{"name", *name}, {"favorite", favorite}};
    }
    return std::unexpected("no track \"" + t +
                           "\": use a name from get_options music, a Jamendo id from favoriteMusic or "
                           "search_music, or a music file in the project");
  }
  // The other way round from the calls above: a value here is the error text, and an empty result
  // means the change was made.
  if (auto failed = services::set_favorite(*services_.music, library, *found, favorite))
    return std::unexpected(std::move(*failed));
  return json::Object{{"name", found->name}, {"favorite", favorite}};
}

HostResult<std::string> ServicesHost::import_music_link(std::string_view link) const {
  // Trimmed before the comparison, so that blanks around the link do not keep it from matching the
  // user's words.
  const std::string l = trimmed(link);
  // A link the user did not give is not fetched.
  if (!caller_names_files_ && !words_hold(request_text_, l))
    return std::unexpected(l + " is not a link the user gave: ask them for it");
  auto file = services_.music->import_music_link(l, project_dir_ / "assets", progress());
  if (!file) return unless_stopped<std::string>(std::unexpected(std::move(file.error())), stop_);
  return std::move(*file);
}

HostResult<std::string> ServicesHost::import_file(std::string_view path) const {
  const Named file = named(path);
  // With no use given, the file is not tested for one, and only the checks made for every import
  // apply.
  return import_named_file(project_dir_, file.text, file.words, {});
}

HostResult<std::string> ServicesHost::import_file_as(std::string_view path, std::string_view use_as) const {
  const Named file = named(path);
  return import_named_file(project_dir_, file.text, file.words, use_as);
}

HostResult<project::MediaItem> ServicesHost::import_overlay_file(std::string_view path) const {
  const Named file = named(path);
  return import_named_overlay(project_dir_, file.text, file.words);
}

HostResult<project::MediaItem> ServicesHost::import_svg_overlay(std::string_view svg) const {
  return svg_overlay_item(project_dir_, svg);
}

HostResult<std::vector<agent::MotionSegment>> ServicesHost::motion() const {
  if (screen_media_.empty()) return std::unexpected(std::string(no_recording_text));
  // The host's own stop token goes along, so stopping the call also ends a decode under way.
  return recording_motion({screen_media_, screen_files_, screen_size_, screen_probe_}, stop_);
}

HostResult<std::vector<std::vector<std::uint8_t>>> ServicesHost::frame_at(
    const std::vector<double>& times_ms) const {
  if (screen_media_.empty()) return std::unexpected(std::string(no_recording_text));
  return grab_frames({screen_media_, screen_files_, screen_size_, screen_probe_}, times_ms, stop_);
}

}  // namespace cw::studio
