/*
 * Maps recording metadata to and from JSON, with one static table per type and entry points for a
 * parsed value, a whole text and a running text reader. RecordingMetadata holds the recorders, and
 * each recorder holds its own sessions and a free-form configuration. Because input comes both as
 * parsed values and as text, bounds has a reader for each route, and the two have to agree.
 */
#include "cw/project/recording_metadata.hpp"

#include "cw/core/records.hpp"

namespace cw::project {
namespace {

// Null clears the bounds and counts as success. A value that is no Rect returns the error and
// leaves s.bounds as it was.
json::Result<void> read_bounds(RecorderSession& s, json::Value& v) {
  if (v.is_null()) {
    s.bounds.reset();
    return {};
  }
  auto rect = json::deserialize_owned<Rect>(v);
  if (!rect) return std::unexpected(std::move(rect.error()));
  s.bounds = *rect;
  return {};
}

}  // namespace

const json::Record<RecorderSession>& RecorderSession::record() {
  // The table is built on first use and lives until the program ends, so the returned reference
  // stays valid. C++ runs this initialisation once even when several threads arrive together.
  static const json::Record<RecorderSession> r{
      "RecorderSession",
      {
          json::field("durationMs", &RecorderSession::duration_ms),
          json::field("processTimeStartMs", &RecorderSession::process_time_start_ms),
          json::field("processTimeEndMs", &RecorderSession::process_time_end_ms),
          json::field("unixStartMs", &RecorderSession::unix_start_ms),
          json::field("unixEndMs", &RecorderSession::unix_end_ms),
          json::field("outputFilename", &RecorderSession::output_filename),
          // An array form is read from its parsed value also when read
          // straight from the text: more than four numbers then fail with
          // the array's whole length, not the text reader's "trailing
          // characters". An object is read from the text (a repeated key
          // inside it is an error).
          json::custom_field<RecorderSession>(
              "bounds", json::Mode::Optional, read_bounds,
              [](const RecorderSession& s, json::Object& out) {
                // Missing bounds are left out, not written as null, so a document that held null
                // comes back without the key.
                if (s.bounds) out.push_back("bounds", json::serialize(*s.bounds));
              },
              [](RecorderSession& s, json::TextReader& text) -> json::Result<void> {
                // The first character picks the route. Whatever does not start with a bracket is
                // read as an optional Rect, so null gives no bounds here just as it does in
                // read_bounds.
                if (text.peek() == '[')
                  return json::read_parsed(text, [&](json::Value& v) { return read_bounds(s, v); });
                auto bounds = json::read_text_value<std::optional<Rect>>(text);
                if (!bounds) return std::unexpected(std::move(bounds.error()));
                s.bounds = *bounds;
                return {};
              }),
          json::field("displayRefreshRate", &RecorderSession::display_refresh_rate),
          json::field("recordingScale", &RecorderSession::recording_scale),
          json::field("keyStrokesFilename", &RecorderSession::key_strokes_filename),
          json::field("mouseClicksFilename", &RecorderSession::mouse_clicks_filename),
          json::field("mouseMovesFilename", &RecorderSession::mouse_moves_filename),
      },
      {.extras = &RecorderSession::extras}};
  return r;
}

// The configuration is not interpreted here. Functions such as recording_crop_rect and
// recording_parts look up their keys in it when called, so an ill-formed cropRect or cwParts does
// not fail the reading of the metadata.
const json::Record<Recorder>& Recorder::record() {
  static const json::Record<Recorder> r{
      "Recorder",
      {
          json::field("id", &Recorder::id),
          json::field("type", &Recorder::type),
          json::field("configuration", &Recorder::configuration, json::defaulted),
          json::field("sessions", &Recorder::sessions, json::defaulted),
          json::field("cursorImagesFolder", &Recorder::cursor_images_folder),
          json::field("cursorsInfoFile", &Recorder::cursors_info_file),
      },
      {.extras = &Recorder::extras}};
  return r;
}

json::Result<Recorder> Recorder::from_json(json::TextReader& reader) {
  return record().read_object_body(reader);
}

// Shares its five time keys with RecorderSession but has its own table, so a change to one of
// those keys has to be made in both.
const json::Record<Session>& Session::record() {
  static const json::Record<Session> r{"Session",
                                       {
                                           json::field("durationMs", &Session::duration_ms),
                                           json::field("processTimeStartMs", &Session::process_time_start_ms),
                                           json::field("processTimeEndMs", &Session::process_time_end_ms),
                                           json::field("unixStartMs", &Session::unix_start_ms),
                                           json::field("unixEndMs", &Session::unix_end_ms),
                                       },
                                       {.extras = &Session::extras}};
  return r;
}

const json::Record<RecordingMetadata>& RecordingMetadata::record() {
  static const json::Record<RecordingMetadata> r{
      "RecordingMetadata",
      {
          json::field("logFilename", &RecordingMetadata::log_filename),
          json::field("omnirecorderVersion", &RecordingMetadata::omnirecorder_version),
          json::field("recorders", &RecordingMetadata::recorders),
          json::field("sessions", &RecordingMetadata::sessions, json::defaulted),
          json::field("state", &RecordingMetadata::state),
      },
      {.extras = &RecordingMetadata::extras}};
  return r;
}

json::Result<RecordingMetadata> RecordingMetadata::from_json(json::TextReader& reader) {
  return json::from_text<RecordingMetadata>(reader);
}

json::Result<RecordingMetadata> RecordingMetadata::from_json(std::string_view text) {
  return json::from_json<RecordingMetadata>(text);
}

// The value is taken by copy or move, so the read may consume its contents without touching the
// caller's object.
json::Result<RecordingMetadata> RecordingMetadata::from_value(json::Value value) {
  return json::deserialize_owned<RecordingMetadata>(value);
}

// Two passes make a display recorder win over a window recorder wherever they stand: for a list of
// window, then display, the second entry is returned. Among recorders of one type the first wins.
// The pointer leads into recorders, so changing that vector can leave it dangling. Callers must
// handle null, which means neither type is present.
const Recorder* RecordingMetadata::screen_recorder() const {
  for (const auto& r : recorders)
    if (r.type == "display") return &r;
  for (const auto& r : recorders)
    if (r.type == "window") return &r;
  return nullptr;
}

// Unlike the other records here, this one turns on array_form and has no extras member. An entry
// of cwParts that cannot be read through it makes parts_from return no parts at all.
const json::Record<Part>& Part::record() {
  static const json::Record<Part> r{"Part",
                                    {
                                        json::field("startMs", &Part::start_ms),
                                        json::field("rect01", &Part::rect01),
                                    },
                                    {.array_form = true}};
  return r;
}

}  // namespace cw::project
