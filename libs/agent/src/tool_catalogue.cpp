// The general tools (reading, timeline editing, media and app tools) and the
// whole catalogue. Descriptions speak to the model: what a tool returns or
// changes, its units and limits, and which tools or result keys to use with it.
#include "cw/agent/tool_catalogue.hpp"

#include <utility>

#include "tool_schema.hpp"

namespace cw::agent {

// The schema builders, used on nearly every line below.
using namespace schema;

namespace {

// One range of a list of ranges, copied into every list that takes them.
json::Value time_range_element() {
  // The second list names the keys a call must give, so a range with one end missing does not fit
  // the schema.
  return object({{"start_ms", of_type("number", "Start on the timeline, ms")},
                 {"end_ms", of_type("number", "End on the timeline, ms")}},
                {"start_ms", "end_ms"});
}

// {x, y} on the recorded screen, fractions across it.
json::Object screen_point() {
  // Returned as a bare property list, not a finished schema, because its two users wrap it
  // differently: add_zoom in an object with both keys required, update_zoom in a type that also
  // allows null.
  return {{"x", of_type("number")}, {"y", of_type("number")}};
}

// Unlike time_range_element, nothing is marked as required, so a call may give one end, both or
// neither.
json::Value start_end() {
  return object({{"start_ms", of_type("number")}, {"end_ms", of_type("number")}});
}

void add_reading_tools(json::Array& out) {
  // The description tells the model that these times are on the timeline. patch_project works on
  // source times, so a time read here cannot be written there unchanged.
  out.push_back(
      tool("get_project",
           "The current state of the project: its duration, its clips with their speed, its zooms, masks, "
           "camera layouts and voice-overs, and whether a transcript exists. Times are milliseconds on the "
           "timeline, the edited video as it plays after cuts and speed changes; items entirely inside a cut "
           "have null times. Call it before editing, because the user may have changed the project by hand "
           "since your last turn.",
           object({})));
  out.push_back(tool(
      "get_transcript",
      "What was said, word by word: each word as a triple [start_ms, end_ms, text] in milliseconds on "
      "the timeline, together with the pauses, which are gaps of 0.7 s or more between words. Words that "
      "were cut away are left out. Use it to find a moment by what is said, and to find filler words, "
      "silences and retakes. The result is empty when the recording has no transcript; the user can "
      "create one in the Captions panel.",
      object({{"start_ms", of_type("number", "Only words from here (optional)")},
              {"end_ms", of_type("number", "Only words up to here (optional)")}})));
  out.push_back(
      tool("get_activity",
           "What happened in the recording according to its mouse and keyboard log, in milliseconds on the "
           "timeline: typing sections as triples [start_ms, end_ms, keys], clicks, and idle stretches, which "
           "are stretches of 2.5 s or more without typing, clicking or mouse movement. Use it for requests "
           "such as \"the typing part\", \"where nothing happens\" or \"the clicks\". Imported videos and "
           "iPhone recordings have no such log; for them use get_motion and view_frames instead.",
           start_end()));
  out.push_back(
      tool("get_motion",
           "What the picture does over time, in milliseconds on the timeline, measured from the video itself "
           "so that it works for every recording: sections that are still (nothing changes), small (a few "
           "pixels change in one place, as when typing) or large (scrolling, switching windows, playing "
           "video). A cheap measure: confirm what a section shows with view_frames before acting on it.",
           start_end()));

  // Built apart from the definition so that the bounds can be added to the schema object array_of
  // returned. The upper bound of 8 is repeated in the description, so the two have to change
  // together.
  json::Value at_ms = array_of(of_type("number"));
  at_ms.as_object().push_back("minItems", 1);
  at_ms.as_object().push_back("maxItems", 8);
  out.push_back(tool(
      "view_frames",
      "Look at the video: stills of the screen at timeline times in milliseconds, at most 8 per call, "
      "returned to you as images. Use them to see what is on screen, to find where something happens, or "
      "to check a section reported by get_motion. Pick times that tell the sections apart; a few frames "
      "are usually enough.",
      object({{"at_ms", std::move(at_ms)}}, {"at_ms"})));
  // The path may be left out. Its default stands in the text alone, not in the schema, so whatever
  // runs the tool has to apply it.
  out.push_back(
      tool("get_config",
           "The project's settings as JSON (background, padding, corners, shadow, cursor, camera, captions, "
           "audio, animations, output aspect ratio …). The argument path is a JSON pointer inside the "
           "project, default /config. Read the current value before you change a setting with patch_project.",
           object({{"path", of_type("string", "JSON pointer, e.g. /config/background")}})));
}

void add_cut_speed_split(json::Array& out, json::Value range) {
  json::Value ranges = array_of(std::move(range));
  ranges.as_object().push_back("minItems", 1);
  // Because the ranges share the timeline from before the call, 1000–2000 and 5000–6000 go in
  // together as read. With two separate calls the second would have to be 4000–5000, as the first
  // moved everything after it 1000 ms earlier.
  out.push_back(tool(
      "cut",
      "Remove time ranges from the video together with its recorded audio. All ranges refer to the "
      "timeline as it was before this call, so pass every range of one edit together, instead of calling "
      "cut repeatedly. Material after a removed range moves earlier.",
      object({{"ranges", std::move(ranges)}}, {"ranges"})));
  // One range per call, with its two times beside the speed instead of in a list. A factor of 2
  // plays 10000 ms in 5000, so later material moves on the timeline, and times read before the
  // call no longer fit it.
  out.push_back(tool(
      "set_speed",
      "Play a range at a different speed, given as a factor (2 is twice as fast, 0.5 is slow motion), "
      "0.25–16. The clips are split at the range's edges. For the whole video give start_ms 0 and the "
      "duration as end_ms.",
      object({{"start_ms", of_type("number")}, {"end_ms", of_type("number")}, {"speed", of_type("number")}},
             {"start_ms", "end_ms", "speed"})));
  // The id picks between two actions: absent, the video clip at the time is split; present, the
  // item it names. That is why at_ms alone is required.
  out.push_back(
      tool("split",
           "Split in two at a time. Without id: the video clip at that time, which makes a cut point without "
           "removing anything. With id: the audio clip, music part or voice-over of that id, from "
           "get_project.",
           object({{"at_ms", of_type("number")}, {"id", of_type("string")}}, {"at_ms"})));
}

void add_zoom_tools(json::Array& out) {
  // The least length of 0.5 s and the ban on overlaps are the same rules that check_new_item_range
  // applies, there as 500 ms. The target may be left out, but one that is given needs both x and
  // y.
  out.push_back(
      tool("add_zoom",
           "Zoom into the screen over a range of at least 0.5 s. Zooms cannot overlap, so change or remove a "
           "zoom that is in the way (update_zoom, remove). Without a target the zoom follows the cursor and "
           "the clicks, best for most moments; with a target {x, y}, fractions 0–1 across the recording with "
           "0,0 at the top left, it stays on that point.",
           object({{"start_ms", of_type("number")},
                   {"end_ms", of_type("number")},
                   {"level", of_type("number",
                                     "Magnification 1–4, default 1.5. About 1.3–1.5 for typing and text (the "
                                     "camera follows the caret), 1.8–2 only for a small button or detail")},
                   {"target", object(screen_point(), {"x", "y"})}},
                  {"start_ms", "end_ms"})));

  // Null has a meaning of its own here, going back to following the cursor, so it has to be told
  // apart from a missing key. The type therefore lists both object and null, and the properties
  // are added by hand.
  json::Value target = of_types("object", "null");
  target.as_object().push_back("properties", screen_point());
  out.push_back(
      tool("update_zoom",
           "Change a zoom listed by get_project, given by its id: its range, its level, its target (null to "
           "follow the cursor again), whether it is disabled, or whether it is instant (no ease in and out).",
           object({{"id", of_type("string")},
                   {"start_ms", of_type("number")},
                   {"end_ms", of_type("number")},
                   {"level", of_type("number")},
                   {"target", std::move(target)},
                   {"disabled", of_type("boolean")},
                   {"instant", of_type("boolean")}},
                  {"id"})));
  // A call without arguments replaces the existing zooms, so the description says so and names the
  // flag that keeps them.
  out.push_back(
      tool("add_auto_zooms",
           "Zoom in automatically around the recording's mouse clicks and typing, as the editor's automatic "
           "zoom button does. It replaces the existing zooms unless keep_existing is true; then only the "
           "automatic zooms that fit between the existing ones are added.",
           object({{"keep_existing", of_type("boolean")},
                   {"level", of_type("number", "Magnification for all of them, default 1.5")}})));
}

void add_patch_project(json::Array& out) {
  // An array schema put together key by key: one operation or more, each with op and path. The
  // value is not required because a remove has none.
  json::Object ops;
  ops.push_back("type", "array");
  ops.push_back("minItems", 1);
  ops.push_back("items", object({{"op", choice(texts({"replace", "add", "remove"}))},
                                 {"path", of_type("string")},
                                 {"value", json::Object{}}},  // any JSON value
                                {"op", "path"}));
  // Source and timeline times part as soon as something is cut: with the first 5000 ms removed,
  // timeline time 1000 is source time 6000. The description warns of this because get_project
  // reports the former and the project file holds the latter.
  out.push_back(
      tool("patch_project",
           "Change any value of the project file (project.json) with JSON Patch operations, each {op: "
           "\"replace\" | \"add\" | \"remove\", path: JSON pointer, value}. It is the tool for settings "
           "(paths under /config) and for anything that the other tools do not cover. Times stored in the "
           "file are source times (milliseconds into the recording), not timeline times. The whole patch is "
           "rejected if the result is not a valid project.",
           object({{"ops", std::move(ops)}}, {"ops"})));
}

void add_options_and_preset(json::Array& out) {
  // Other descriptions refer to keys of this result by name: favoriteMusic, music and favorite in
  // the music tools, presets in apply_preset. Renaming a key in the result means changing those
  // texts too.
  out.push_back(
      tool("get_options",
           "What the editor's pickers offer and where every setting lives: wallpapers, gradients, music "
           "tracks (those the user hearted carry favorite: true), the user's favourite Jamendo tracks "
           "(favoriteMusic), cursor sets, camera looks (colour look-up tables, called LUTs), saved presets, "
           "recorded audio tracks, and a map from the sidebar's settings to project paths with their ranges. "
           "Read it before you change a setting that you have not changed before.",
           object({})));
  out.push_back(
      tool("apply_preset",
           "Apply one of the user's saved presets to the project's look. The preset names are the presets of "
           "get_options.",
           object({{"name", of_type("string")}}, {"name"})));
}

void add_media_tools(json::Array& out) {
  // Searching and using work as pairs: the search returns ids, and use_photo or use_music takes
  // one. An empty query is valid and lists popular items, so the query is required but has no
  // least length.
  out.push_back(
      tool("search_photos",
           "Search Unsplash for a background photo. Returns photos, each with an id, a description when "
           "Unsplash has one, the photographer and the main colour; then call use_photo with the best match. "
           "An empty query lists popular wallpapers.",
           object({{"query", of_type("string")}}, {"query"})));
  out.push_back(
      tool("use_photo",
           "Download an Unsplash photo found by search_photos into the project and make it the background. "
           "The result holds the credit line for the photographer: always give it to the user and tell them "
           "to put it in the video's description wherever they publish the video.",
           object({{"id", of_type("string")}}, {"id"})));
  // The order to try, first the user's favourites, then the program's own tracks, then a search,
  // stands in the text alone; no part of the schema holds the model to it.
  out.push_back(tool(
      "search_music",
      "Search Jamendo for free Creative Commons background music. First look at the user's favourites: the "
      "Jamendo tracks in favoriteMusic of get_options (use one by calling use_music with the track's id) and "
      "the program's own tracks that carry favorite: true in music of get_options (use one with set_music); "
      "when one of them fits what the user asks for, use it and do not search. Search only when no favourite "
      "fits and none of the program's own tracks (music of get_options) fits either. Only tracks under the "
      "CC "
      "BY licence come back; they may be used under any video, commercial ones too, as long as the artist is "
      "credited. Returns tracks, each with an id, a name, the artist, the length in seconds and the licence; "
      "then call use_music with the best match. Search with a few mood or genre words, such as \"calm "
      "piano\" "
      "or \"upbeat corporate\". An empty query lists this month's popular tracks. instrumental, default "
      "true, "
      "leaves out songs with vocals, which compete with a voice.",
      object({{"query", of_type("string")}, {"instrumental", of_type("boolean")}}, {"query"})));
  out.push_back(
      tool("use_music",
           "Download a Jamendo track (an id from favoriteMusic of get_options or from a search_music result) "
           "into the project and make it the background music for the whole video, like set_music; never a "
           "voice-over. The result holds the credit line that the licence requires: always give it to the "
           "user and tell them to put it in the video's description wherever they publish the video.",
           object({{"id", of_type("string")}, {"volume", of_type("number")}}, {"id"})));
  // Both arguments are optional. An empty call adds the music playing now to the favourites, and
  // track accepts three forms: a name, a Jamendo id or a file in the project.
  out.push_back(tool(
      "favorite_music",
      "Add a music track to the user's favourites, which are shown under \"Audio → Favorites\" and kept "
      "for every project, or take it out of them with favorite false. Use it when the user says that "
      "they like the music, or asks to keep, save or favourite it. Without track it applies to the "
      "background music playing now; otherwise track is a name from music of get_options, a Jamendo id "
      "(from favoriteMusic or a search_music result), or a music file in the project (as set_music shows "
      "it). It does not change the video.",
      object({{"track", of_type("string")}, {"favorite", of_type("boolean")}})));
  // use_as decides what the file becomes and is limited to three values. A link is offered for
  // music alone, a rule the schema does not show, since path is a plain string whatever the use.
  out.push_back(tool(
      "import_file",
      "Bring a file that the user named, a path on this computer, into the project and use it as the "
      "background image (background), as music (music) or as a camera look (camera_look: a .cube colour "
      "look-up table, called a LUT). For background music the path may also be an HTTPS link to an audio "
      "file "
      "(MP3, M4A, AAC, WAV, OGG, FLAC or AIFF), which is downloaded.",
      object({{"path", of_type("string")}, {"use_as", choice(texts({"background", "music", "camera_look"}))}},
             {"path", "use_as"})));
  // The work goes on in the background, so get_transcript right after this call would not yet have
  // the new words; hence the advice to let the user ask again.
  out.push_back(
      tool("transcribe",
           "Start transcribing the recording on this computer, as Captions → Generate transcript does in the "
           "editor. It runs in the background for a minute or more and replaces an existing transcript; tell "
           "the user to ask again, once it is done, for edits that need the words.",
           object({{"language", of_type("string", "Code such as en or de; omit to detect")}})));
  out.push_back(
      tool("open_export", "Open the export dialog so that the user can export the video.", object({})));
}

void add_undo_and_seek(json::Array& out) {
  // A count has to be whole and at least 1, so the type is "integer"; "number", used for times and
  // levels, would let 1.5 through.
  json::Object count;
  count.push_back("type", "integer");
  count.push_back("minimum", 1);
  // Neither key is required: no arguments undo one answer, and all true goes back to before the
  // first. The text has the model mention edits made by hand since then, because those are lost as
  // well.
  out.push_back(
      tool("undo_answers",
           "Undo your own earlier answers in this chat: the project goes back to how it was before the last "
           "count answers that changed it (default 1), or, with all true, before your first answer. Use it "
           "for requests such as \"undo that\", \"undo all your changes\" or \"go back to how it was\" "
           "instead of reversing edits one by one. Edits that the user made by hand after those answers are "
           "undone too, so tell the user when there were any. answersToUndo in the get_project result says "
           "how many answers there are to undo.",
           object({{"count", std::move(count)}, {"all", of_type("boolean")}})));
  out.push_back(tool("seek",
                     "Move the editor's playhead, for example to show the user a moment that you changed.",
                     object({{"at_ms", of_type("number")}}, {"at_ms"})));
}

}  // namespace

json::Value general_tool_definitions() {
  json::Value range = time_range_element();
  json::Array out;
  // 25 is the exact number of definitions added below: 6 for reading, 3 for cut, speed and split,
  // 3 for zooms, 1 for the patch, 2 for options and presets, 8 for media, 2 for undo and seek. A
  // tool beyond that costs a reallocation, nothing more.
  out.reserve(25);
  add_reading_tools(out);
  add_cut_speed_split(out, std::move(range));
  add_zoom_tools(out);
  add_patch_project(out);
  add_options_and_preset(out);
  add_media_tools(out);
  add_undo_and_seek(out);
  return out;
}

json::Value tool_definitions() {
  // Every model call sends the catalogue, and it never changes: it is built
  // once and each caller gets its own copy (the copy costs about half of
  // building it).
  static const json::Value catalogue = [] {
    json::Value general = general_tool_definitions();
    json::Array all = std::move(general.as_array());
    // Room for the 25 general tools and 24 from the three lists appended below. The figure affects
    // reallocations alone, not the result.
    all.reserve(49);
    auto append = [&all](json::Array part) {
      for (json::Value& definition : part) all.push_back(std::move(definition));
    };
    // The catalogue keeps this order: general, item, layer, chapter. Nothing here looks for a name
    // used twice, so tool names have to be unique across the four lists.
    append(item_tool_definitions());
    append(layer_tool_definitions());
    append(chapter_tool_definitions());
    return json::Value(std::move(all));
  }();
  // Returning a const object copies it, so a caller may change its catalogue without touching the
  // shared one. The static is built by the first call, and C++ makes other threads wait until that
  // is done.
  return catalogue;
}

}  // namespace cw::agent
