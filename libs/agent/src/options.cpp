/*
 * Builds the JSON object that tells the model what it may set: a text guide to the project file's
 * settings and lists of values for some of them. describe_options starts from the host's catalogue
 * when there is one, then adds gradients, the guide, device frame keys and video formats. The
 * guide's wording points at keys of that same object, such as options.deviceFrames and
 * options.formats, so a key renamed in describe_options has to be renamed in the guide as well.
 */
#include "cw/agent/options.hpp"

#include <array>
#include <string>

#include "cw/agent/platform_formats.hpp"
#include "cw/engine/device_frames.hpp"

namespace cw::agent {
namespace {

// One line a topic; the model reads them as one text.
constexpr std::array<std::string_view, 16> guide_lines{
    R"(Settings in the project file (patch_project paths; ranges are what the sidebar allows; a field missing from get_config is set with op add, not replace):)",
    R"(Background (General): /config/styles/background/type = system (wallpaper, systemName from options.wallpapers) | gradient (gradient {start,end,stops[{color,at}]}, presets in options.gradients) | color (color "#rrggbb") | image (image = a file name in the project's assets, see import_file) | unsplash (use search_photos and use_photo). background/blur 0–100.)",
    R"(Padding: /config/output/paddingRatio01 0–0.4. Output aspect ratio: /config/output/aspectRatio = "auto" (the recording's own) or width / height as a number, never a "w:h" string: 16:9 1.7778, 9:16 0.5625, 1:1 1, 4:3 1.3333, 3:4 0.75, 4:5 0.8. Avoid empty area while zoomed: /config/output/avoidEmptyZoomArea.)",
    R"(Screen: /config/styles/screenBorderRadius 0–64 (rounded corners); screenInset {size 0.125–24 (0 = off), alpha 0–1, color}; shadow {intensity 0–0.6, distance 0–100, angle 0–180, blur 0–30, isDirectional}.)",
    R"(Cursor: /config/cursor: hide, size 16–128, set/id (options.cursorSets), alwaysUseDefault, hideNotMovingAfterMs (null = off, 500–5000), baseRotation −180–180, rotationMode velocity|directional, rotateOnXMovementRatio 0–2, stopMovementInLastPartMs 0–5000, removeShakeTreshold 100–2000, optimizeOriginalTypes. Click sound: /config/audio/clickSoundEffect, clickSoundEffectVolume 0–1.)",
    R"(Camera: /config/defaultLayout/type (screen-only | camera-overlay | split-screen | fullscreen-camera | cutout-camera); defaultLayout/cameraOverlay {overlayCameraPosition01 {x,y} 0–1, overlayCameraSizeRatio01 0.1–0.75, overlayZoomedCameraScale 0.25–1, overlayCameraAspectRatio}; camera aspect ratio (width / height: 16/9, 4/3, 1, 3/4 or 9/16) goes in both overlayCameraAspectRatio and /config/camera/aspectRatio; /config/camera: hide, mirror, enableFaceTracking, cwFaceTrackingZoom 0.5–2 (face tracking framing: below 1 a wider shot, above 1 closer; absent = 1), sharpen01 0–1, grain 0–1, lut (options.cameraLooks or null), lutIntensity 0–1; /config/styles/cameraBorderRadiusRatio01 0–0.5. Camera layout for a part of the video: add_layout.)",
    R"(Camera colour grade (DaVinci Resolve primaries, in Resolve's units): /config/camera/cwColorGrade, absent = no grade; add it as a whole object (every field), remove it to reset. Wheels lift, gamma, gain, offset are [r, g, b, master]: r, g, b a colour push summing to 0 (±0.5 at the rim), master lift −1–1 (unity 0), gamma −1–1 (0), gain 0–4 (1), offset −25–75 (25). temperature −100–100 (warmer), tint −100–100 (magenta), contrast 0–2 (1), pivot 0–1 (0.435), colorBoost −100–100 (vibrance), shadows −100–100, highlights −100–100, saturation 0–100 (unity 50), hue 0–100 (unity 50). Neutral: {lift [0,0,0,0], gamma [0,0,0,0], gain [0,0,0,1], offset [0,0,0,25], temperature 0, tint 0, contrast 1, pivot 0.435, colorBoost 0, shadows 0, highlights 0, saturation 50, hue 50}.)",
    R"(Captions: /config/captions: enableTranscript (show captions; needs a transcript, see transcribe), showSoundLabels, font sans-serif|heavy|serif|mono, sizeRatio 0.05–0.125, color + backgroundColor ("#ffffff" on "#000000" or the reverse), position01 {x 0.5, y 0 top | 0.5 | 1 bottom}, wordsReveal, lineGrowth, wordEntrance, cwStyle boxed|highlight (highlight = short lines of bold shadowed words with no box, the spoken word coloured; pair it with font heavy and position01 y 0.5), cwHighlightColor (default "#fa4a32"), cwHighlightBox true = the spoken word on a box of that colour instead of coloured text. Keyboard shortcut labels: enableShortcuts, showShortcutsWithSingleLetters, shortcutsSizeRatio 0.05–0.2.)",
    R"(Audio: /config/audio: muteMicrophone, volume (microphone) 0–2, microphoneAudioPreset voice|noise-reduction|podcast, microphoneBoostDb 0–24 (older projects: the whole microphone while the audio is linked), muteSystemAudio. A quiet clip or voice-over take: update_audio with boost_db (that item only; detach the audio first to boost part of the recording). Music: set_music and add_music (not by hand).)",
    R"(Animations: /config/animations/screenMovementSpring {stiffness 5–600, damping 5–200, mass 0.1–15} (zoom camera), mouseMovementSpring (same, or null for raw cursor), motionBlurAmount 0–1; /config/zooms/startAnimationEarly, cwZoomOnTyping (zoom follows typing; absent = on).)",
    R"(Crop: /config/crop/rect01 {x, y, width, height} 0–1 of the recording.)",
    R"(Device frame (a phone or tablet around the recording; tall recordings stand upright, wide ones lie on their side): /config/device/frameKey = one of options.deviceFrames, or null for none (also set /config/device/enableMockup true).)",
    R"(Per clip (index from get_project): /scenes/0/slices/<i>/hideCursor, disableSmoothMouseMovement, volume. Transitions between clips: set_transition, not by hand.)",
    R"(Titles and overlay images or videos: add_title, add_overlay, update_clip, remove_clip, not by hand.)",
    R"(A video for TikTok, Instagram Reels or YouTube Shorts: set_format (not by hand). It makes the video 1080×1920 and keeps titles and captions out of the parts the app covers (options.formats lists each one's safeArea01).)",
    R"(Project name: /name.)"};

// The size of guide_lines is written out as 16. A seventeenth line does not compile until it is
// raised, while a size above the number of lines leaves empty views, each adding a stray line
// break at the end of this text.
std::string join_guide() {
  std::string text;
  for (std::string_view line : guide_lines) {
    // The break goes before every line but the first, so "a" and "b" are joined by one break and
    // nothing trails.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// A preset holds a name and its colour stops only. The start and end that the guide lists for a
// gradient setting are not in it, so whoever applies a preset has to supply them. The stops keep
// the order the caller lists them in.
json::Value gradient(const char* name, std::initializer_list<std::pair<const char*, double>> stops) {
  json::Array list;
  for (const auto& [color, at] : stops) list.push_back(json::Object{{"color", color}, {"at", at}});
  return json::Object{{"name", name}, {"stops", std::move(list)}};
}

}  // namespace

std::string_view settings_guide() {
  // Built on the first call, and C++ makes that happen once even when threads race for it. It has
  // to be static because the function returns a view: a view of a plain local string would dangle
  // on return.
  static const std::string text = join_guide();
  return text;
}

// The host may be null; the result then has just the entries added here. The guide also names
// wallpapers, cursorSets and cameraLooks, which are not added here, so they are absent without a
// host.
json::Value describe_options(const ToolHost* host) {
  json::Value start = host != nullptr ? host->catalogue() : json::Value(json::Object());
  // A catalogue that is not an object cannot take named entries and goes back as it came, without
  // the guide or the lists.
  if (!start.is_object()) return start;
  // A reference into start, not a copy: what is inserted through it is what the function returns.
  auto& out = start.as_object();
  out.insert("gradients",
             json::Array{gradient("Indigo", {{"#4776e6", 0.0}, {"#8e54e9", 1.0}}),
                         gradient("Mint Peach", {{"#86d3bf", 0.0}, {"#f3d0a6", 0.55}, {"#ee8e85", 1.0}})});
  out.insert("settings", settings_guide());
  json::Array frames;
  using engine::DeviceColour;
  using engine::DeviceKind;
  // Three kinds times four colours give twelve keys, the phone keys first. Both lists are spelled
  // out, so a new DeviceKind or DeviceColour value is not offered to the model until it is added
  // here.
  for (DeviceKind kind : {DeviceKind::phone, DeviceKind::punch_hole, DeviceKind::tablet})
    for (DeviceColour colour :
         {DeviceColour::black, DeviceColour::silver, DeviceColour::natural, DeviceColour::white})
      frames.push_back(engine::device_frame_key({kind, colour}));
  out.insert("deviceFrames", std::move(frames));
  json::Array formats;
  for (const auto& format : platform_formats()) formats.push_back(platform_format_value(format));
  out.insert("formats", std::move(formats));
  return start;
}

}  // namespace cw::agent
