// The layer tools (titles, overlays, layer clips, title cards, platform
// format, transitions) and the chapter tools. Their texts go to the model
// word for word.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/agent/tool_catalogue.hpp"
#include "cw/agent/tool_values.hpp"
#include "tool_schema.hpp"

namespace cw::agent {

// The schema builders, used on nearly every line below.
using namespace schema;

namespace {

// Titles, overlays and update_clip all take this property, so its wording is kept in one place. An
// empty name is a real value here: it takes the clip out of its group, while leaving the key out
// makes no such request.
json::Value group_property() {
  return of_type(
      "string",
      "A name shared by clips that belong together (the parts of a card): in the editor they are moved and "
      "deleted as one until the user ungroups them. Empty takes the clip out of its group");
}

// Shared by add_title and update_clip, so a style that can be set on a new title can also be
// changed later. It appends to the caller's object, which must happen before that object is moved
// into the tool. The required list of add_title names content, which comes from here, so a rename
// has to be made in both places.
void append_text_style(json::Object& properties) {
  // The double backslash is deliberate: the model should read the two characters \n in the text,
  // not a line break in the middle of the description.
  properties.push_back("content",
                       of_type("string",
                               "The title; \\n starts a new line; wrap words in * to draw them in the accent "
                               "colour (\"The *probability* of success\")"));
  // Removal is asked for with an empty text, which lets update_clip tell "remove the subtitle"
  // from "subtitle not mentioned".
  properties.push_back("subtitle", of_type("string", "A smaller line under the title (empty to remove)"));
  properties.push_back("font", choice(texts({"sans-serif", "heavy", "serif", "mono"})));
  // A fraction of the height keeps a title in proportion when the video size changes: the default
  // 0.06 is about 65 px at a height of 1080 and about 115 px at 1920.
  properties.push_back(
      "size_ratio",
      of_type("number", "Font size as a fraction of the video height, 0.02–0.2 (default 0.06)"));
  properties.push_back("color", of_type("string", "#rrggbb"));
  properties.push_back("accent_color", of_type("string", "#rrggbb for the *starred* words"));
  properties.push_back("align", choice(texts({"left", "center", "right"})));
  // What x means depends on align. With x 0.9, a right-aligned title ends at 90% of the width,
  // while a left-aligned one starts there and has a tenth of the width left. y doesn't depend on
  // align: 0.5 puts the title's middle at half height.
  properties.push_back(
      "position", numbers_object("0–1 of the video; x is the left edge, centre or right edge by align, y "
                                 "the vertical centre",
                                 {"x", "y"}));
}

// Shared by add_overlay and update_clip; add_title doesn't call it, as titles are placed with
// position instead.
void append_placement(json::Object& properties) {
  properties.push_back("placement",
                       choice(texts({"full", "center", "pip-br", "pip-bl", "pip-tr", "pip-tl", "custom"})));
  // Goes with the placement custom. On a 1920×1080 video, x 0.55, y 0.1, width 0.4, height 0.3 is
  // a box of 768×324 px whose corner is at 1056, 108.
  properties.push_back("rect", numbers_object("custom placement, 0–1 of the video (top-left x, y)",
                                              {"x", "y", "width", "height"}));
  // Measured against the shorter side, so the upper limit 0.5 rounds the short ends completely: on
  // a 400×300 box it gives a radius of 150 px.
  properties.push_back("corner_ratio", of_type("number", "Rounded corners, 0–0.5 of the shorter side"));
  properties.push_back("backdrop_blur",
                       of_type("number", "Blur the recording behind while it shows, 0–1 (shallow focus)"));
  properties.push_back("backdrop_dim", of_type("number", "Darken the recording behind, 0–1"));
}

// anim is copied into six places, the in and out animations of add_title, add_overlay and
// update_clip, so the three tools offer the same animation names.
void add_titles_and_overlays(json::Array& out, const json::Value& anim) {
  // Holds what is particular to a title; the text and style keys are appended below. shadow is a
  // boolean here but a strength from 0 to 1 for overlays, a difference that update_clip has to
  // bridge.
  json::Object title{
      {"start_ms", of_type("number")},
      {"duration_ms", of_type("number", "Default 3000")},
      {"shadow", of_type("boolean", "A soft shadow under the letters")},
      {"anim_in", anim},
      {"anim_out", anim},
      {"pinned", of_type("boolean",
                         "Default true: stays with its moment of the recording when earlier footage is cut. "
                         "false: fixed time in the final video")},
      {"group", group_property()}};
  // Has to run before title is moved into the tool definition, and it supplies content, which that
  // definition requires.
  append_text_style(title);
  out.push_back(
      tool("add_title",
           "Put a title over the video: large words, some in an accent colour, with an optional smaller "
           "subtitle, as in product films (\"Every move, simulated.\"). By default each word blurs in after "
           "the previous one and the title blurs out. Titles that overlap in time go on separate lanes.",
           object(std::move(title), {"content", "start_ms"})));

  json::Object overlay{
      {"path",
       of_type("string", "An image (png, jpg, webp …) or video (mp4, mov, webm) file the user named")},
      {"svg",
       of_type("string",
               "In place of path: artwork written as SVG markup (<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "viewBox=\"0 0 860 736\">…</svg>), drawn to an image")},
      {"start_ms", of_type("number")},
      {"duration_ms", of_type("number", "Default 4000, or the video's length")},
      {"shadow", of_type("number", "Drop shadow, 0–1")},
      {"anim_in", anim},
      {"anim_out", anim},
      {"pinned", of_type("boolean", "Default true, as for titles")},
      {"group", group_property()}};
  append_placement(overlay);
  // Only start_ms is required, because the picture comes from either path or svg and neither can
  // be demanded alone. Matching the drawing to its rect takes a little arithmetic: an 860×736
  // drawing in a rect of width 0.4 on a 1920×1080 video is 768 px wide, so it needs about 657 px
  // of height, which is a height of about 0.61.
  out.push_back(tool(
      "add_overlay",
      "Show an image or video file over the recording for a while (a product card, a screenshot, b-roll), or "
      "artwork you draw yourself as SVG (`svg` in place of `path`: an illustration, an icon, a diagram, a "
      "mock panel, a list card; transparent where nothing is drawn; give it a viewBox, text in font-family "
      "Inter or Montserrat at 34 px or more for a 860 px wide card, a few words only). Centred by default, "
      "full frame, picture-in-picture in a corner, or a custom rect (draw the SVG in the rect's "
      "proportions). "
      "Videos play silently. backdrop_blur and backdrop_dim put the recording behind out of focus so the "
      "overlay stands out.",
      object(std::move(overlay), {"start_ms"})));

  // update_clip handles titles and overlays with one schema, so shadow accepts the type of either
  // one. The description tells the model which type fits which kind; it has to be added before
  // shadow is moved into clip.
  json::Value shadow = of_types("boolean", "number");
  shadow.as_object().push_back("description", "Titles: true/false; overlays: 0–1");
  // The keys common to titles and overlays, plus anim_ms and hidden, which the two add tools don't
  // offer. hidden reaches further than the clip named by id: it acts on the whole lane, so other
  // clips on that lane are hidden or shown with it.
  json::Object clip{{"id", of_type("string")},
                    {"start_ms", of_type("number")},
                    {"duration_ms", of_type("number")},
                    {"shadow", std::move(shadow)},
                    {"anim_in", anim},
                    {"anim_out", anim},
                    {"anim_ms", of_type("number", "Length of both animations, 100–2000 ms")},
                    {"pinned", of_type("boolean")},
                    {"group", group_property()},
                    {"hidden", of_type("boolean", "Hide or show the whole lane the clip is on")}};
  // Both helpers append to the same object, since the id may belong to a title or an overlay.
  // Their keys and those already in clip must stay distinct, or a property would be entered twice.
  append_text_style(clip);
  append_placement(clip);
  out.push_back(tool("update_clip",
                     "Change a title or overlay from get_project (titles, overlays): text and style, timing, "
                     "placement, animations, backdrop, pinned.",
                     object(std::move(clip), {"id"})));
  // Titles and overlays can also be deleted with the remove tool of the item tools, by id or as a
  // whole kind; this one takes a single id.
  out.push_back(
      tool("remove_clip", "Delete a title or overlay by id.", object({{"id", of_type("string")}}, {"id"})));
}

// These tools address clips by their index in the clip list, not by id, so an index read before a
// card is inserted or removed may name a different clip afterwards.
void add_cards_format_transitions(json::Array& out) {
  // index counts the clips as they stand before the insertion. With three clips, 0 puts the card
  // first and the old clip 0 becomes clip 1, while 3 puts it after the last one. The card's text
  // is an ordinary title with its own id, so update_clip edits it; the background belongs to the
  // clip, which is why that goes through patch_project.
  out.push_back(tool(
      "add_title_card",
      "Insert a title card: a clip with only a background and a centred title (words blurring in), before "
      "clip `index` (0 = an intro before the video, the clip count = an outro at the end). The clip after it "
      "crossfades in; change that with set_transition. Edit the title with update_clip(title_id). Things at "
      "a "
      "fixed time move along; pinned titles, zooms and voice-overs stay with the recording.",
      object(
          {{"index", of_type("integer", "Default 0")},
           {"content", of_type("string", "The title, with *accent* words as for add_title")},
           {"subtitle", of_type("string")},
           {"duration_ms", of_type("number", "500–10000, default 3000")},
           {"background", of_type("string",
                                  "#rrggbb fill; default a dark #0f1220. To show the project's wallpaper or "
                                  "gradient instead, set it afterwards with patch_project: "
                                  "/scenes/0/slices/<index>/cwCard/background to null")}},
          {"content"})));
  // Deleting a card moves later clips down by one. With cards at 0 and 4, deleting 0 first leaves
  // the other at 3, so delete from the highest index down or read the clips again.
  out.push_back(
      tool("remove_title_card",
           "Delete the title card at clip `index` (from get_project clips with titleCard) and the titles on "
           "it.",
           object({{"index", of_type("integer")}}, {"index"})));
  // The description asks for this call first because later placement depends on its result: the
  // frame becomes taller than wide, and the range of y it returns is what position values for
  // titles should stay within.
  out.push_back(tool(
      "set_format",
      "Make the video for TikTok, Instagram Reels or YouTube Shorts. Sets the recommended size (1080×1920, "
      "9:16), puts the captions just above what the app covers at the bottom, and moves every title into the "
      "safe area: the part of the frame the app's own caption, buttons and tabs leave clear. Titles added or "
      "moved afterwards are kept inside it too, so no text ends up under the interface. Call it first "
      "whenever the user names one of these platforms or asks for a short, vertical or mobile video; the "
      "result gives the safe area (safeArea01, fractions of the frame) and the range of y for titles. `none` "
      "stops keeping a safe area.",
      object({{"platform", choice(texts({"tiktok", "reels", "shorts", "none"}))}}, {"platform"})));
  // index and at_ms are two ways to name the same incoming clip, so just kind is required. With
  // clips of 5000 and 3000 ms, index 1 and at_ms 5000 mean the same cut.
  out.push_back(
      tool("set_transition",
           "How one clip hands over to the next at a cut: crossfade (dissolve), fade-black (dip to "
           "black), blur (the old shot blurs away) or none (a hard cut). Name the incoming clip by "
           "index (from get_project clips) or by at_ms, the time of the cut. Clip 0 with fade-black "
           "fades the video in from black. The timeline keeps its length.",
           object({{"index", of_type("integer")},
                   {"at_ms", of_type("number")},
                   {"kind", choice(texts({"crossfade", "fade-black", "blur", "none"}))},
                   {"duration_ms", of_type("number", "100–2000, default 500")}},
                  {"kind"})));
}

// One chapter as the model gives it: set_chapters' elements and add_chapter's whole input.
json::Value chapter_schema() {
  // There is no id among the properties: a chapter is described here before it exists, and
  // update_chapter and remove_chapter take the id that get_chapters reports.
  return object({{"start_ms", of_type("number", "Where the chapter starts on the timeline, ms")},
                 {"title", of_type("string", "Short title, as it will read on YouTube")}},
                {"start_ms", "title"});
}

}  // namespace

// Returns the layer tools, with the animation names turned into a schema first because the first
// helper needs it.
json::Array layer_tool_definitions() {
  json::Array names;
  // The strings are moved out of the returned list, so this relies on text_animation_names()
  // handing over a list of its own; a reference to a shared list would be left with emptied names.
  for (std::string& name : text_animation_names()) names.emplace_back(std::move(name));
  json::Value anim = choice(std::move(names));
  json::Array out;
  // Four tools for titles and overlays, and four for cards, format and transitions.
  out.reserve(8);
  add_titles_and_overlays(out, anim);
  add_cards_format_transitions(out);
  return out;
}

// Kept apart from the layer tools, so a caller can ask for the chapter tools separately.
json::Array chapter_tool_definitions() {
  json::Value chapter = chapter_schema();
  // Has to come before chapter is moved into add_chapter below; afterwards there would be no
  // usable schema left to wrap.
  json::Value chapters = array_of(chapter);
  json::Array out;
  out.reserve(5);
  // The empty property list means the tool takes no input. The 10 s rule can fail in the middle of
  // a list: chapters at 0, 12000 and 20000 ms make the second one only 8 s long.
  out.push_back(
      tool("get_chapters",
           "The chapters (id, title, start_ms on the timeline) and the chapter list for a YouTube "
           "description, with what YouTube would object to (first chapter at 0:00, at least 3, each at least "
           "10 s).",
           object({})));
  // The list replaces what is there, so chapters to be kept must be sent again. Unlike the areas
  // of add_mask, it has no minItems, because an empty list is the way to remove the chapters.
  out.push_back(tool("set_chapters",
                     "Replace all the chapters with this list (an empty list removes them). Use it to draft "
                     "chapters for the whole video.",
                     object({{"chapters", std::move(chapters)}}, {"chapters"})));
  // The chapter schema itself is the whole input here, and this is its last use, so it can be
  // moved.
  out.push_back(tool("add_chapter", "Add one chapter.", std::move(chapter)));
  // Only id is required, so a rename doesn't have to repeat the start, and a move doesn't have to
  // repeat the title.
  out.push_back(
      tool("update_chapter", "Rename a chapter or move its start.",
           object({{"id", of_type("string")}, {"title", of_type("string")}, {"start_ms", of_type("number")}},
                  {"id"})));
  out.push_back(tool("remove_chapter", "Remove a chapter.", object({{"id", of_type("string")}}, {"id"})));
  return out;
}

}  // namespace cw::agent
