/*
 * Searches a music catalogue through the backend and stores tracks, or audio behind a pasted link,
 * in a folder. A search result is filtered by licence before it is returned, and
 * download_jamendo_track checks the address and the licence again, since it relies only on the
 * track it is handed. Both ways of storing download into memory first and recognise the audio by
 * its bytes before they write. A pasted link always becomes a new file, while a catalogue track
 * has a fixed name and is reused when it is already there.
 */
#include "cw/services/jamendo.hpp"

#include <fmt/format.h>

#include <utility>

#include "capped_fetch.hpp"
#include "cw/core/files.hpp"
#include "cw/core/records.hpp"
#include "cw/core/unicode.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/downloads.hpp"
#include "cw/services/music_tracks.hpp"

namespace cw::services {

namespace {

constexpr auto kSearchLimit = std::chrono::seconds(15);
constexpr std::size_t kSniffedBytes = 512;
constexpr std::string_view kLinkedAudio = "linked-audio";

// The shape of the backend's reply. A reply without "totalPages" is accepted and leaves the count
// at 0.
struct MusicReply {
  std::vector<MusicTrack> results;
  std::uint32_t total_pages = 0;
  static const json::Record<MusicReply>& record();
};

const json::Record<MusicReply>& MusicReply::record() {
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even with several threads.
  static const json::Record<MusicReply> r{
      "MusicSearchReply",
      {json::field("results", &MusicReply::results),
       json::field("totalPages", &MusicReply::total_pages, json::defaulted)}};
  return r;
}

// An unrecognised licence is refused. "by" always passes, "by-nc" only when noncommercial is set,
// and any other kind, such as "by-sa", never does.
bool licence_allowed(const std::optional<std::string>& kind, bool noncommercial) {
  return kind && (*kind == "by" || (noncommercial && *kind == "by-nc"));
}

std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// A share link's page becomes its file: dl=0 turns into dl=1, and a link
// without dl=1 or raw=1 gets dl=1.
std::string direct_link(const ServiceSettings& settings, std::string link) {
  // The empty setting has to be caught first: the search would then be for "/" alone, which is in
  // every web link, and all links would be rewritten.
  if (settings.file_sharing_domain.empty() ||
      link.find(settings.file_sharing_domain + "/") == std::string::npos)
    return link;
  if (link.find("dl=0") != std::string::npos) {
    // The digit sits three characters after the start of "dl=0", so the text keeps its length and
    // the search can go on just behind it.
    for (auto at = link.find("dl=0"); at != std::string::npos; at = link.find("dl=0", at + 4))
      link[at + 3] = '1';
    return link;
  }
  if (link.find("dl=1") == std::string::npos && link.find("raw=1") == std::string::npos)
    link += link.find('?') == std::string::npos ? "?dl=1" : "&dl=1";
  return link;
}

// The name a reply's "Content-Disposition" gives: "filename*=" (its text
// after "''", percent-decoded) before "filename=".
std::optional<std::string> disposition_name(std::string_view header) {
  // Holds the first plain name while the loop goes on, because a "filename*=" further along still
  // takes precedence.
  std::optional<std::string> plain;
  while (true) {
    const auto semicolon = header.find(';');
    const std::string_view piece = unicode::trim_white_space(header.substr(0, semicolon));
    if (piece.starts_with("filename*=")) {
      std::string_view value = piece.substr(10);
      // What stands before the two quotes is the character set: "UTF-8''My%20Song.mp3" becomes "My
      // Song.mp3".
      if (const auto quotes = value.rfind("''"); quotes != std::string_view::npos)
        value = value.substr(quotes + 2);
      return percent_decode(trim_quotes(value));
    }
    if (!plain && piece.starts_with("filename=")) plain = std::string(trim_quotes(piece.substr(9)));
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return plain;
}

// The last segment of the link's path, percent-decoded.
std::optional<std::string> link_name(std::string_view link) {
  link = link.substr(0, link.find_first_of("?#"));
  const auto scheme = link.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  link.remove_prefix(scheme + 3);
  const auto path = link.find('/');
  if (path == std::string_view::npos) return std::nullopt;
  link.remove_prefix(path);
  while (link.ends_with('/')) link.remove_suffix(1);
  const auto slash = link.find_last_of("/\\");
  const std::string_view segment = slash == std::string_view::npos ? link : link.substr(slash + 1);
  if (segment.empty()) return std::nullopt;
  // Decoded after the split, so the result may contain a slash that was written as %2F. It is not
  // yet fit to be a file name; import_music_link sanitises it.
  return percent_decode(segment);
}

// The cut at 512 bytes can split a character, so the text is made valid UTF-8 before it is
// lowered.
std::string lower_case_start(std::string_view body) {
  return unicode::to_lower(unicode::to_valid_utf8(body.substr(0, kSniffedBytes)));
}

// Makes `folder` when missing: only the folder itself, in a parent that
// exists (a package moved away meanwhile is not brought back).
std::expected<Folder, std::string> open_or_make_folder(const std::filesystem::path& folder) {
  auto parent = Folder::open(folder.parent_path(), Links::Follow);
  if (!parent) return std::unexpected(parent.error().to_string());
  // The true asks for the folder to be made when missing. Going through the opened parent keeps
  // this to one level.
  auto made = parent->subfolder(folder.filename().string(), true);
  if (!made) return std::unexpected(made.error().to_string());
  return std::move(*made);
}

}  // namespace

// Returns the tracks as they were sent; the licence filter and the decoding of names are left to
// search_jamendo.
std::expected<MusicPage, std::string> read_music_reply(std::string_view text) {
  auto reply = read_backend_reply<MusicReply>(text);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return MusicPage{std::move(reply->results), reply->total_pages};
}

// A page can come back with fewer tracks than the backend sent, even none, while total_pages stays
// as the backend gave it. An empty page is therefore not the end of the results.
std::expected<MusicPage, std::string> search_jamendo(const ServiceSettings& settings, std::string_view query,
                                                     std::uint32_t page, bool instrumental,
                                                     bool noncommercial, const Progress& progress) {
  json::Object body;
  body.push_back("query", json::Value(std::string(unicode::trim_white_space(query))));
  body.push_back("page", json::Value(static_cast<std::uint64_t>(page)));
  body.push_back("instrumental", json::Value(instrumental));
  body.push_back("noncommercial", json::Value(noncommercial));
  auto reply = call_backend_service_text(settings, backend_functions::jamendo, json::Value(std::move(body)),
                                         kSearchLimit, progress);
  if (!reply)
    return std::unexpected(progress.cancelled() ? std::string("cancelled") : std::move(reply.error()));
  auto read = read_music_reply(*reply);
  if (!read) return read;
  // The request already carries the noncommercial choice, but each track's own licence link
  // decides here.
  std::erase_if(read->tracks, [&](const MusicTrack& t) {
    return !licence_allowed(parse_cc_license(t.license_url, settings), noncommercial);
  });
  // Names arrive with HTML entities, so an ampersand may come as &amp; and would otherwise be
  // shown that way.
  for (MusicTrack& t : read->tracks) {
    t.name = decode_html_entities(t.name);
    t.artist = decode_html_entities(t.artist);
  }
  return read;
}

std::expected<std::string, std::string> import_music_link(const ServiceSettings& settings,
                                                          std::string_view link,
                                                          const std::filesystem::path& folder,
                                                          const Progress& progress) {
  const std::string_view trimmed = unicode::trim_white_space(link);
  // Plain http passes as well, which matches download_pasted_link. The test also guarantees the
  // "://" that link_name looks for.
  if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://"))
    return std::unexpected(std::string("Paste a link that starts with https://"));
  const std::string url = direct_link(settings, std::string(trimmed));
  auto body = download_pasted_link(settings, url, music_download_limit, progress);
  if (!body) return std::unexpected(std::move(body.error()));

  // The content decides the extension, whatever the link or the header calls the file.
  const std::optional<std::string> kind = sniff_audio_kind(body->body);
  if (!kind) {
    // Many links lead to a page about the file, so a page gets its own hint instead of the general
    // message.
    const std::string start = lower_case_start(body->body);
    if (start.find("<html") != std::string::npos || start.find("<!doctype") != std::string::npos)
      return std::unexpected(std::string(
          "That link opens a web page, not an audio file. Use the page's download link instead."));
    return std::unexpected(
        std::string("That file is not audio Clipwright can play (MP3, M4A, AAC, WAV, OGG, FLAC or AIFF)."));
  }
  // Made only after the audio is recognised, so a link that fails leaves no empty folder behind.
  if (auto made = open_or_make_folder(folder); !made) return std::unexpected(std::move(made.error()));

  std::optional<std::string> name =
      body->content_disposition ? disposition_name(*body->content_disposition) : std::nullopt;
  if (!name) name = link_name(url);
  // This is a view into name, which must stay alive and unchanged until the stem has been
  // sanitised.
  std::string_view stem = name ? std::string_view(*name) : std::string_view();
  // Drops the last extension only: "Live.2.mp3" gives "Live.2", which the sanitiser turns into
  // "Live2". Without a dot the whole name is kept.
  stem = stem.substr(0, stem.rfind('.'));
  // Only the sanitised stem and the sniffed kind name the file: nothing of
  // the header or the link can reach another folder.
  std::string safe = sanitize_file_stem(stem);
  // The fallback covers names with nothing usable left, such as ".mp3", whose stem is empty.
  if (safe.empty() || !is_plain_file_name(safe + "." + *kind)) safe = std::string(kLinkedAudio);
  return write_new_file(folder, safe, *kind, body->body);
}

// Returns the file's name inside the folder. Asking twice for the same track downloads it once,
// because the name comes from the track.
std::expected<std::string, std::string> download_jamendo_track(const ServiceSettings& settings,
                                                               const MusicTrack& track,
                                                               const std::filesystem::path& folder,
                                                               const Progress& progress) {
  if (!is_jamendo_url(track.download, settings))
    return std::unexpected(std::string("not a Jamendo download"));
  // The true lets "by-nc" through here, whatever the search was set to.
  if (!licence_allowed(parse_cc_license(track.license_url, settings), true))
    return std::unexpected(std::string("this track's licence does not allow it under a video"));
  auto dir = open_or_make_folder(folder);
  if (!dir) return std::unexpected(std::move(dir.error()));
  const std::string name = jamendo_file_name(track);
  if (!is_plain_file_name(name)) return std::unexpected(std::string("not a Jamendo download"));
  // Only a regular file counts as already downloaded; with anything else at the name the track is
  // fetched.
  if (dir->entry_kind(name) != EntryKind::File) {
    auto body = download_bytes(settings, track.download, music_download_limit, progress);
    if (!body) return std::unexpected(std::move(body.error()));
    // Unrecognised bytes give an empty kind, which also compares unequal to "mp3" and is refused.
    if (sniff_audio_kind(body->body) != "mp3")
      return std::unexpected(std::string("Jamendo did not send an MP3"));
    // Through the open folder: a link planted at the name is replaced, never followed.
    if (auto written = dir->write_file_atomic(name, body->body); !written)
      return std::unexpected(written.error().to_string());
  }
  (void)write_track_credit(folder, name, credit_of_track(track));  // the track stays without it
  return name;
}

}  // namespace cw::services
