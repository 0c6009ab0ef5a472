// The item tools: masks, camera layouts, removal, the recording's audio,
// narration and music.
#include <string_view>
#include <utility>

#include "cw/agent/tool_catalogue.hpp"
#include "cw/agent/tool_values.hpp"
#include "tool_schema.hpp"

namespace cw::agent {

// The schema builders, used on nearly every line below.
using namespace schema;

namespace {

// One rectangle of the recording's picture, as both mask tools take it.
json::Value screen_area() {
  // The four numbers are fractions of the recording, not pixels, so a mask doesn't depend on the
  // recording's resolution. For example, x 0.5, y 0, width 0.5, height 1 covers the right half,
  // and x 0, y 0.9, width 1, height 0.1 covers the bottom tenth.
  return numbers_object("Part of the screen, 0–1 across the recording (x, y of the top-left corner)",
                        {"x", "y", "width", "height"});
}

// add_mask and update_mask both take their kind from here, so a mask can be changed to exactly the
// kinds it can be created with. A new kind also needs words in both tool descriptions, which
// explain highlight in prose.
json::Value mask_kind() {
  return choice(texts({"blur", "highlight"}));
}

// The rectangle schema is passed in as const and wrapped by array_of twice, once per tool, so
// neither tool's changes to its own list schema reach the other.
void add_mask_tools(json::Array& out, const json::Value& area) {
  json::Value areas = array_of(area);
  // The lower bound is put on this local copy: a new mask needs at least one rectangle to cover.
  // update_mask builds its own array below and doesn't carry the bound. It has to be added before
  // areas is moved into the tool definition.
  areas.as_object().push_back("minItems", 1);
  // The second list given to object names the required keys. Here it holds the whole property
  // list, so the model has to decide on blur or highlight itself instead of relying on a default.
  out.push_back(
      tool("add_mask",
           "Blur a part of the screen over a time range, for passwords, e-mail addresses and other private "
           "details. With kind highlight it highlights that part instead, and everything else is dimmed.",
           object({{"start_ms", of_type("number")},
                   {"end_ms", of_type("number")},
                   {"kind", mask_kind()},
                   {"areas", std::move(areas)}},
                  {"start_ms", "end_ms", "kind", "areas"})));
  // Just id is required, so a call carries the id and whatever should change. areas is the
  // exception to small edits: it replaces the list, so adding a third rectangle to a mask with two
  // means sending three. The limits for blur and dim stand in the description, while the schema
  // says number, so a changed limit has to be edited in the text.
  out.push_back(
      tool("update_mask",
           "Change a mask that get_project reported, given by its id: its range; its kind; its areas, where "
           "the given list replaces the mask's areas; the blur strength, blur 4–100; the dimming of a "
           "highlight mask, dim 0–1 (highlight); or whether it is disabled.",
           object({{"id", of_type("string")},
                   {"start_ms", of_type("number")},
                   {"end_ms", of_type("number")},
                   {"kind", mask_kind()},
                   {"areas", array_of(area)},
                   {"blur", of_type("number")},
                   {"dim", of_type("number")},
                   {"disabled", of_type("boolean")}},
                  {"id"})));
}

// Both tools fetch their types from layout_type_values(), so the choices offered when adding and
// when updating come from one source and can't drift apart here.
void add_layout_tools(json::Array& out) {
  // All three keys are required because the tool describes an exception to the default layout:
  // without a range there is nothing to except, and without a type there is nothing to switch to.
  out.push_back(
      tool("add_layout",
           "Use a different camera layout over a time range. The rest of the video keeps the project's "
           "default layout, /config/defaultLayout. It only matters when a camera was recorded.",
           object({{"start_ms", of_type("number")},
                   {"end_ms", of_type("number")},
                   {"type", choice(layout_type_values())}},
                  {"start_ms", "end_ms", "type"})));
  // start_ms and end_ms are separate optional keys, so one edge of the range can be sent without
  // the other. To lengthen a layout at its end, id and end_ms are enough.
  out.push_back(
      tool("update_layout",
           "Change a camera layout that get_project reported, given by its id: its range, its type, or "
           "whether it is disabled.",
           object({{"id", of_type("string")},
                   {"start_ms", of_type("number")},
                   {"end_ms", of_type("number")},
                   {"type", choice(layout_type_values())},
                   {"disabled", of_type("boolean")}},
                  {"id"})));
}

// One tool covers deletion for eight kinds of item, which is why the mask, layout, audio and music
// helpers define no remove tool of their own.
void add_remove(json::Array& out) {
  // No required list is given, because a call uses either ids or all and the schema can't demand
  // one of them without ruling out the other. The eight words of the choice match the eight kinds
  // named in the description, in the same order; a new kind belongs in both places.
  out.push_back(
      tool("remove",
           "Delete items by their ids from get_project, or every item of one kind with all. The kinds are "
           "zooms, masks, camera layouts, voice-overs, music parts, audio clips, titles and overlays.",
           object({{"ids", array_of(of_type("string"))},
                   {"all", choice(texts({"zooms", "masks", "layouts", "voice_overs", "music", "audio_clips",
                                         "titles", "overlays"}))}})));
}

// The two tools build on each other: set_audio_detached turns the recorded audio into clips, and
// update_audio then edits such a clip by its id. Music parts and voice-overs go through
// update_audio without that first step.
void add_audio_tools(json::Array& out) {
  // One tool with a required boolean serves both directions, so the model has to state which one
  // it wants. The direction matters: going back to false drops the edits made to the detached
  // clips, and the description is where the model learns that.
  out.push_back(tool(
      "set_audio_detached",
      "With detached true, the recorded audio (microphone and system audio) is detached from the video: "
      "it becomes clips that can be split, moved, sped up, muted or deleted on their own, through "
      "update_audio and through split given a clip's id. With detached false, the audio is linked again: "
      "it follows the video clips again, and the edits made to its own clips are dropped.",
      object({{"detached", of_type("boolean")}}, {"detached"})));
  // One schema serves three kinds of item, and the id decides which kind is meant. The schema
  // can't say that speed belongs to audio clips or track to music parts, so the description does,
  // key by key; a new property needs its kinds named there too. On the scale of boost_db, 6 dB is
  // about twice the amplitude, 12 dB about four times and 18 dB about eight times.
  out.push_back(tool(
      "update_audio",
      "Change one audio item that get_project reported, given by its id: a detached audio clip, a music "
      "part or a voice-over. start_ms moves the item on the timeline. volume is 0–2, where 1 is the "
      "level as recorded. muted mutes the item. speed applies to audio clips only and is 0.25–16. "
      "boost_db applies to audio clips and voice-overs: one of 0, 6, 12 or 18 dB of gain with a limiter, "
      "meant for a quiet clip, and it changes that clip only. disabled applies to voice-overs. "
      "duration_ms, fade_in_ms, fade_out_ms and track apply to music parts; track is a name from the "
      "music list of get_options.",
      object({{"id", of_type("string")},
              {"start_ms", of_type("number")},
              {"volume", of_type("number")},
              {"muted", of_type("boolean")},
              {"speed", of_type("number")},
              {"disabled", of_type("boolean")},
              {"boost_db", of_type("number")},
              {"duration_ms", of_type("number")},
              {"fade_in_ms", of_type("number")},
              {"fade_out_ms", of_type("number")},
              {"track", of_type("string")}},
             {"id"})));
}

// Both narration tools describe their voice alike; "the list above" is the
// voice list of add_narration, which stands before both in the catalogue.
constexpr std::string_view voice_text =
    "A voice id from the list above; a voice from the myVoices list of get_options, by its voice value or "
    "simply by its name; my_voice for the user's own voice chosen in the Narration panel; or a voice's name, "
    "such as \"Heart\" or \"Eric\". Leave it out unless the user's message names a different voice: left "
    "out, "
    "the narrator chosen in the Narration panel reads (narrationVoice of get_options).";

// add_narration has to be pushed first: the voice text shared by both tools points to a list above
// it, and that list is written out in the description of add_narration alone.
void add_narration_tools(json::Array& out) {
  // voice is a plain string and not a choice, since it also accepts names from myVoices and
  // cloudVoices, which differ from user to user. The fixed voice ids therefore live in the
  // description and are kept up to date there. text and start_ms are required; leaving out voice,
  // speed or language means the Narration panel's setting. Passages are chained through the
  // result: if a take placed at 0 ends at 4200, the next start_ms should be 4200 or later.
  out.push_back(tool(
      "add_narration",
      "Read a text aloud with an AI voice (made on this computer) and add it as a voice-over take that "
      "starts "
      "at start_ms; the words of the take become captions. Write the text as spoken sentences in the "
      "narration language, which the editor context names. A native narrator reads only its own language, so "
      "when the user wrote in another language, translate their words into the narration language. Make one "
      "call per passage that you place, one per section of the video: the result gives the end of the take, "
      "so start the next passage after it, and keep each passage within the part of the video that it "
      "describes. Voices on this computer: am_fenrir (male), am_michael (male), am_puck (male), af_heart "
      "(female), af_bella (female), af_nicole (female). The narrator is the one that the user selected in "
      "the "
      "Narration panel (narrationVoice of get_options): leave voice out so that this narrator reads, and "
      "never choose a voice yourself; give voice only when the user's message asks for a different voice, by "
      "name or by a wish such as \"studio quality\" or \"a female voice\". ElevenLabs voices, studio "
      "quality, "
      "read online: el_eric (male; give it when the user asks for studio quality or a more realistic voice "
      "without naming one), el_brian (male), el_george (male, British), el_daniel (male, British), el_sarah "
      "(female), el_matilda (female), el_alice (female, British), el_jessica (female); they read every "
      "language. More ElevenLabs voices, native speakers of other languages, are in the cloudVoices list of "
      "get_options, whose entries have the fields voice, name, female, style and language; for narration in "
      "another language the user selects a native narrator in the Narration panel, and you suggest one only "
      "when asked. The cloudVoices entry with studio true is the user's own voice cloned by ElevenLabs, "
      "studio quality and read online: use it when the user asks for their own voice in studio quality, more "
      "realistic, or with ElevenLabs. language is the language that the text is in, as a code (\"es\", "
      "\"fr\", \"de\", \"ja\"): leave it out for the language chosen in the Narration panel, which "
      "get_options gives as narrationLanguage (English when that key is absent); give it when the user asks "
      "for narration in another language, and then write the text in that language. Only ElevenLabs voices "
      "read languages other than English. The user's own voices are listed by name in the myVoices list of "
      "get_options and are read on this computer; when the user asks for a voice by name, use that entry's "
      "voice. my_voice alone is the own voice chosen in the Narration panel: use it when the user asks for "
      "their own voice without a name. It fails when the user has not made that voice under \"Narration → My "
      "voice\"; then tell them to make it. Its first reading downloads its model, about 0.7 GB, and it reads "
      "slower than the other voices. Leave speed out too, so that the Narration panel's speed applies, and "
      "keep the panel's narrator for the whole video unless the user asks otherwise. speed: 0.7–1.3 (1 = "
      "normal; ElevenLabs reads 0.7–1.2). The first narration on this computer downloads the voice model, "
      "about 330 MB, and can take a minute. Lower the music so that the voice is heard: set_music with a "
      "volume of 0.2–0.3.",
      object({{"text", of_type("string")},
              {"start_ms", of_type("number")},
              {"voice", of_type("string", voice_text)},
              {"speed", of_type("number")},
              {"language", of_type("string")}},
             {"text", "start_ms"})));
  // There is no start_ms here, because the new reading keeps its place; a voice-over is moved with
  // update_audio. language follows a different rule from the other optional keys: if a take was
  // read in "es" and the panel is set to English, a call with only id and speed asks for an
  // English reading, so "es" has to be sent again.
  out.push_back(
      tool("update_narration",
           "Read a narration take again, in the same place, with any of: new text, another voice, another "
           "speed or another language. Whatever is left out stays as it was, except language: unless given, "
           "it is the Narration panel's language. id is a voice-over from get_project that has aiVoice; a "
           "take recorded with a microphone cannot be read again. Use it when the user asks to change what a "
           "narration says, or to have it narrated in another voice (\"read the intro with my voice Anna\"). "
           "To change the voice of every take, call it once per take.",
           object({{"id", of_type("string")},
                   {"text", of_type("string")},
                   {"voice", of_type("string", voice_text)},
                   {"speed", of_type("number")},
                   {"language", of_type("string")}},
                  {"id"})));
}

// set_music acts on the whole video and add_music on a range. Music volume is 0–1 here, whereas
// update_audio describes 0–2 for an item, so the two texts shouldn't be aligned by mistake.
void add_music_tools(json::Array& out) {
  // track allows null as a value of its own: null asks for no music, which is not the same as
  // leaving the key out. That is why no key is required and a call can send volume or muted alone.
  out.push_back(
      tool("set_music",
           "Set the background music of the whole video. track is a name from the music list of get_options, "
           "a file brought in with import_file or use_music, or null for no music. volume is 0–1; 0.2–0.3 "
           "sits under a voice. muted mutes the music. Choosing a track replaces the tracks of the music "
           "parts.",
           object({{"track", of_types("string", "null")},
                   {"volume", of_type("number")},
                   {"muted", of_type("boolean")}})));
  // track is a plain string here, without null, because leaving it out already has a meaning: play
  // the project's music. The range is given by its end, while update_audio changes a music part by
  // duration_ms; a part added from 10000 to 25000 is 15000 ms long there.
  out.push_back(tool(
      "add_music",
      "Add music over a range only, as a further part when there is music already. Without track it plays "
      "the "
      "project's music; with a track, that track.",
      object({{"start_ms", of_type("number")}, {"end_ms", of_type("number")}, {"track", of_type("string")}},
             {"start_ms", "end_ms"})));
}

}  // namespace

// Builds the list by letting each helper append to the same array, so the order of the calls is
// the order of the tools in the result.
json::Array item_tool_definitions() {
  // Built once and lent to the mask helper, so both mask tools describe a rectangle in the same
  // words.
  json::Value area = screen_area();
  json::Array out;
  // The sum of what the helpers push: two mask tools, two layout tools, remove, two audio, two
  // narration and two music tools. Update it when a helper gains or loses a tool.
  out.reserve(11);
  add_mask_tools(out, area);
  add_layout_tools(out);
  add_remove(out);
  add_audio_tools(out);
  add_narration_tools(out);
  add_music_tools(out);
  return out;
}

}  // namespace cw::agent
