/*
 * Pins down which configuration JSON is read, the exact error text when it is not, and how
 * accepted values are written back. The cases start from the serialized default configuration,
 * changed by a few edits at key paths, so a failure can come only from those edits. The Broken
 * tests pass their tables to expect_failures(), which compares whole messages. The last two tests
 * read edited configurations successfully, then look at the serialized result or at the unknown
 * keys kept in the records.
 */
#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "cw/project/config.hpp"

namespace cw::project {
namespace {

using testing::Edit;
using testing::edited_default;
using testing::parse_or_fail;

// A complete grade with the values of a default ColorGrade, written as integers where possible to
// show that number fields take them. Cases that break one grade field set this object first,
// because apply() can step only into an object that is already there.
const char* const neutral_grade =
    R"({"lift": [0, 0, 0, 0], "gamma": [0, 0, 0, 0], "gain": [0, 0, 0, 1], "offset": [0, 0, 0, 25],
        "temperature": 0, "tint": 0, "contrast": 1, "pivot": 0.435, "colorBoost": 0, "shadows": 0,
        "highlights": 0, "saturation": 50, "hue": 50})";
// Holds just the fields a spring must have. Placed in an otherwise empty animations object, it
// lets the spring be read, so that the next missing field is the one reported.
const char* const spring = R"({"stiffness": 125, "damping": 12, "mass": 1.5})";

struct Broken {
  // Applied in order, so a later edit can change something inside a value that an earlier one put
  // in. An edit with empty JSON text removes its key.
  std::vector<Edit> edits;
  // The whole message, compared for equality, so a change of wording or of backquotes breaks the
  // case.
  const char* message;
};

// Runs the cases in order. A configuration that is read although it should fail ends this
// function, and the cases after it do not run; a wrong message is recorded and the loop goes on.
void expect_failures(const std::vector<Broken>& cases) {
  for (const auto& c : cases) {
    std::string what;
    // Names the case in test output, since the message alone may fit several cases. Removing
    // cursor.size and cursor.set gives "cursor.size=<removed> cursor.set=<removed> ".
    for (const auto& e : c.edits) what += e.path + "=" + (e.json.empty() ? "<removed>" : e.json) + " ";
    // A failed assertion inside apply() leaves only apply(), so deserialize() still runs on the
    // partly edited value. If a case fails, look first for an earlier failure that names an edit
    // path.
    auto r = Config::deserialize(edited_default(c.edits));
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().message, c.message) << what;
  }
}

// Top-level sections must be present and be objects. Key names are case-sensitive: with crop
// removed, a well-formed Crop entry does not replace it and the error still names crop.
TEST(ConfigSections, BrokenConfigurationLevel) {
  // Missing fields are reported after the entries that are present have been read. That is why the
  // last case, with crop gone and styles.shadow set to an array, reports the shadow.
  expect_failures({
      {{{"cursor", "null"}}, "invalid type: null, expected struct CursorConfig"},
      {{{"defaultLayout", "5"}}, "invalid type: integer `5`, expected struct LayoutConfig"},
      {{{"crop", ""}}, "missing field `crop`"},
      {{{"captions", ""}}, "missing field `captions`"},
      {{{"crop", ""}, {"Crop", R"({"rect01": [0, 0, 1, 1]})"}}, "missing field `crop`"},
      // An error inside a section comes before a missing section.
      {{{"crop", ""}, {"styles.shadow", "[]"}}, "invalid type: sequence, expected struct Shadow"},
  });
}

// Rect and Point can be given as an object or as an array of their numbers, but CropConfig takes
// an object alone, so an empty array is a wrong type for crop and a wrong length for crop.rect01.
TEST(ConfigSections, BrokenCropAndGeometry) {
  // The two length errors differ. Three numbers for a Rect run out early and the message names the
  // 4 elements wanted; five are read up to the fourth, and the leftover one gives "expected fewer
  // elements". Elements are checked as they are read, so [0, "x", 1, 1] fails on the type of its
  // second. A null coordinate counts as present with a wrong type, not as missing.
  expect_failures({
      {{{"crop", "{}"}}, "missing field `rect01`"},
      {{{"crop", "[]"}}, "invalid type: sequence, expected struct CropConfig"},
      {{{"crop.rect01", "null"}}, "invalid type: null, expected struct Rect"},
      {{{"crop.rect01", R"("all")"}}, "invalid type: string \"all\", expected struct Rect"},
      {{{"crop.rect01", "true"}}, "invalid type: boolean `true`, expected struct Rect"},
      {{{"crop.rect01", "[0, 0, 1]"}}, "invalid length 3, expected struct Rect with 4 elements"},
      {{{"crop.rect01", "[]"}}, "invalid length 0, expected struct Rect with 4 elements"},
      {{{"crop.rect01", "[0, 0, 1, 1, 1]"}}, "invalid length 5, expected fewer elements in array"},
      {{{"crop.rect01", R"([0, "x", 1, 1])"}}, "invalid type: string \"x\", expected f64"},
      {{{"crop.rect01", R"({"x": 0, "y": 0, "width": 1})"}}, "missing field `height`"},
      {{{"crop.rect01", "{}"}}, "missing field `x`"},
      {{{"crop.rect01", R"({"x": null, "y": 0, "width": 1, "height": 1})"}},
       "invalid type: null, expected f64"},
      {{{"captions.position01", "[0.5]"}}, "invalid length 1, expected struct Point with 2 elements"},
      {{{"captions.position01", R"({"y": 1})"}}, "missing field `x`"},
      {{{"captions.position01", R"({"x": 0.5})"}}, "missing field `y`"},
  });
}

// When several fields are missing, one is reported: size comes before set here. The key is spelled
// removeShakeTreshold in the format, and an entry with another spelling does not stand in for it.
// A cursor set may be an array of id and variants, so an empty array is a length error there,
// while for the cursor section itself it is a type error.
TEST(ConfigSections, BrokenCursor) {
  // A click effect is chosen by its type, given as a key of an object or as the first element of
  // an array. The tag is taken off before the rest is counted: ["ripple", 0.25, 1] leaves 2
  // elements where ripple has 1 field, and ["circle", 1] leaves 1 where circle has none. An empty
  // array has no tag, so it reports the missing type. Variant names are case-sensitive, so Ripple
  // is unknown.
  expect_failures({
      {{{"cursor", "[]"}}, "invalid type: sequence, expected struct CursorConfig"},
      {{{"cursor.hide", ""}}, "missing field `hide`"},
      {{{"cursor.size", ""}, {"cursor.set", ""}}, "missing field `size`"},
      {{{"cursor.size", R"("big")"}}, "invalid type: string \"big\", expected f64"},
      {{{"cursor.rotationMode", "1"}}, "invalid type: integer `1`, expected a string"},
      {{{"cursor.alwaysUseDefault", "null"}}, "invalid type: null, expected a boolean"},
      {{{"cursor.removeShakeTreshold", ""}, {"cursor.removeShakeThreshold", "500"}},
       "missing field `removeShakeTreshold`"},
      {{{"cursor.set", "null"}}, "invalid type: null, expected struct CursorSet"},
      {{{"cursor.set", "[]"}}, "invalid length 0, expected struct CursorSet with 2 elements"},
      {{{"cursor.set", R"(["dot", {}, 1])"}}, "invalid length 3, expected fewer elements in array"},
      {{{"cursor.set", R"({"variants": {}})"}}, "missing field `id`"},
      {{{"cursor.set.variants", "null"}}, "invalid type: null, expected a map"},
      {{{"cursor.clickEffect", R"({"type": "Ripple"})"}},
       "unknown variant `Ripple`, expected `ripple` or `circle`"},
      {{{"cursor.clickEffect", R"({"type": 1})"}}, "invalid type: integer `1`, expected variant identifier"},
      {{{"cursor.clickEffect", "{}"}}, "missing field `type`"},
      {{{"cursor.clickEffect", R"({"pull_size01": 0.5})"}}, "missing field `type`"},
      {{{"cursor.clickEffect", R"({"type": "ripple", "pull_size01": "big"})"}},
       "invalid type: string \"big\", expected f64"},
      {{{"cursor.clickEffect", R"("ripple")"}},
       "invalid type: string \"ripple\", expected internally tagged enum ClickEffect"},
      {{{"cursor.clickEffect", "true"}},
       "invalid type: boolean `true`, expected internally tagged enum ClickEffect"},
      {{{"cursor.clickEffect", "[]"}}, "missing field `type`"},
      {{{"cursor.clickEffect", R"(["ripple", 0.25, 1])"}},
       "invalid length 2, expected 1 element in sequence"},
      {{{"cursor.clickEffect", R"(["circle", 1])"}}, "invalid length 1, expected 0 elements in sequence"},
  });
}

// Values are not converted between JSON types: 0 and 1 are no booleans, and "1" is no number.
// Fields with the cw prefix are checked as well, so cwHighlightColor set to 5 is an error and is
// not put aside as an unknown key.
TEST(ConfigSections, BrokenCaptionsAndAudio) {
  // Two cases remove a pair of fields to fix which one is named: enableTranscript before font, and
  // microphoneAudioPreset before muteSystemAudio, whatever the order of the edits.
  expect_failures({
      {{{"captions", "null"}}, "invalid type: null, expected struct CaptionsConfig"},
      {{{"captions.font", ""}}, "missing field `font`"},
      {{{"captions.font", ""}, {"captions.enableTranscript", ""}}, "missing field `enableTranscript`"},
      {{{"captions.enableTranscript", "1"}}, "invalid type: integer `1`, expected a boolean"},
      {{{"captions.sizeRatio", R"("big")"}}, "invalid type: string \"big\", expected f64"},
      {{{"captions.hiddenShortcuts", "[]"}}, "invalid type: sequence, expected a map"},
      {{{"captions.cwHighlightColor", "5"}}, "invalid type: integer `5`, expected a string"},
      {{{"captions.cwHighlightBox", R"("yes")"}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"audio", "{}"}}, "missing field `volume`"},
      {{{"audio", "null"}}, "invalid type: null, expected struct AudioConfig"},
      {{{"audio", "[]"}}, "invalid type: sequence, expected struct AudioConfig"},
      {{{"audio.muteSystemAudio", ""}, {"audio.microphoneAudioPreset", ""}},
       "missing field `microphoneAudioPreset`"},
      {{{"audio.volume", R"("1")"}}, "invalid type: string \"1\", expected f64"},
      {{{"audio.volume", "null"}}, "invalid type: null, expected f64"},
      {{{"audio.muteMicrophone", "0"}}, "invalid type: integer `0`, expected a boolean"},
      {{{"audio.microphoneAudioPreset", "null"}}, "invalid type: null, expected a string"},
      {{{"audio.clickSoundEffect", "true"}}, "invalid type: boolean `true`, expected a string"},
      {{{"audio.cwNarrationSpeed", R"("1.2")"}}, "invalid type: string \"1.2\", expected f64"},
  });
}

// Nested records have required fields of their own: a background holding just blurAmount01 fails
// on edgeFalloff01, and a grade without hue fails although its other fields are there. The grade
// may be left out of a configuration, but once given it must be complete.
TEST(ConfigSections, BrokenCamera) {
  // The grade's number groups must be arrays of exactly four; an object is refused, unlike for
  // crop01. Elements are checked in order before the length is known, so [0, "a", 0] reports the
  // string and not the length 3. Elements past the fourth are counted without being read as
  // numbers, so [0, 0, 0, 1, null] reports length 5 and not the null.
  expect_failures({
      {{{"camera", "{}"}}, "missing field `hide`"},
      {{{"camera.background", ""}}, "missing field `background`"},
      {{{"camera.background", ""}, {"camera.grain", ""}}, "missing field `grain`"},
      {{{"camera.hide", "0"}}, "invalid type: integer `0`, expected a boolean"},
      {{{"camera.aspectRatio", "null"}}, "invalid type: null, expected f64"},
      {{{"camera.mirror", ""}, {"camera.Mirror", "true"}}, "missing field `mirror`"},
      {{{"camera.lut", "3"}}, "invalid type: integer `3`, expected a string"},
      {{{"camera.crop01", "[0, 0]"}}, "invalid length 2, expected struct Rect with 4 elements"},
      {{{"camera.background", "null"}}, "invalid type: null, expected struct CameraBackground"},
      {{{"camera.background", "{}"}}, "missing field `blurAmount01`"},
      {{{"camera.background", R"({"blurAmount01": 0})"}}, "missing field `edgeFalloff01`"},
      {{{"camera.cwColorGrade", "{}"}}, "missing field `lift`"},
      {{{"camera.cwColorGrade", "7"}}, "invalid type: integer `7`, expected struct ColorGrade"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.hue", ""}}, "missing field `hue`"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.lift", "[0, 0, 0]"}},
       "invalid length 3, expected an array of length 4"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.lift", "[]"}},
       "invalid length 0, expected an array of length 4"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.gain", "[0, 0, 0, 1, 1]"}},
       "invalid length 5, expected fewer elements in array"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.gain", "[0, 0, 0, 1, null]"}},
       "invalid length 5, expected fewer elements in array"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.gain", R"([0, "a", 0])"}},
       "invalid type: string \"a\", expected f64"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.offset", "{}"}},
       "invalid type: map, expected an array of length 4"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.gamma", "true"}},
       "invalid type: boolean `true`, expected an array of length 4"},
      {{{"camera.cwColorGrade", neutral_grade}, {"camera.cwColorGrade.pivot", "null"}},
       "invalid type: null, expected f64"},
  });
}

// A spring may be an array of up to five elements, with a boolean in fourth place. Two elements
// are too few and six too many, but [170, 26, 1, "yes"] fails on the string before the missing
// fifth element is noticed. As an object it needs stiffness, damping and mass; clamp may be
// absent, but when given must be a boolean.
TEST(ConfigSections, BrokenAnimationsProcessingZoomsDevice) {
  // Messages tell integers from floating point numbers, so 0.5 and 1 are described differently
  // when a section is expected, although both would do for a number field.
  expect_failures({
      {{{"animations", "{}"}}, "missing field `screenMovementSpring`"},
      {{{"animations", std::string(R"({"screenMovementSpring": )") + spring + "}"}},
       "missing field `motionBlurAmount`"},
      {{{"animations", "null"}}, "invalid type: null, expected struct AnimationsConfig"},
      {{{"animations.screenMovementSpring", "null"}}, "invalid type: null, expected struct Spring"},
      {{{"animations.screenMovementSpring", R"("smooth")"}},
       "invalid type: string \"smooth\", expected struct Spring"},
      {{{"animations.screenMovementSpring", "[170, 26]"}},
       "invalid length 2, expected struct Spring with 5 elements"},
      {{{"animations.screenMovementSpring", "[]"}},
       "invalid length 0, expected struct Spring with 5 elements"},
      {{{"animations.screenMovementSpring", "[170, 26, 1, true, 0.01, 9]"}},
       "invalid length 6, expected fewer elements in array"},
      {{{"animations.screenMovementSpring", R"([170, 26, 1, "yes"])"}},
       "invalid type: string \"yes\", expected a boolean"},
      {{{"animations.mouseMovementSpring", R"({"damping": 26, "mass": 1})"}}, "missing field `stiffness`"},
      {{{"animations.mouseMovementSpring", R"({"stiffness": 170, "mass": 1})"}}, "missing field `damping`"},
      {{{"animations.mouseMovementSpring", R"({"stiffness": 170, "damping": 26, "mass": 1, "clamp": 1})"}},
       "invalid type: integer `1`, expected a boolean"},
      {{{"animations.mouseMovementSpring", R"({"stiffness": "170", "damping": 26, "mass": 1})"}},
       "invalid type: string \"170\", expected f64"},
      {{{"processing", "0.5"}}, "invalid type: floating point `0.5`, expected struct ProcessingConfig"},
      {{{"processing", "{}"}}, "missing field `improveRecordingQuality01`"},
      {{{"zooms", "{}"}}, "missing field `startAnimationEarly`"},
      {{{"zooms", "1"}}, "invalid type: integer `1`, expected struct ZoomsConfig"},
      {{{"zooms.startAnimationEarly", "null"}}, "invalid type: null, expected a boolean"},
      {{{"zooms.cwZoomOnTyping", "0"}}, "invalid type: integer `0`, expected a boolean"},
      {{{"device", R"({"frameKey": "phone-black"})"}}, "missing field `enableMockup`"},
      {{{"device.frameKey", "5"}}, "invalid type: integer `5`, expected a string"},
  });
}

// The cameraOverlay, splitScreen and cutoutCamera cases keep the type of the default layout, and a
// bad value fails in all three. A layout's settings are therefore checked even when the type
// selects another layout.
TEST(ConfigSections, BrokenLayoutAndOutput) {
  // The aspect ratio takes a number or a text. Other JSON types match neither form and give the
  // "untagged enum" message in place of the usual type error. A text goes on to be parsed, so
  // "16:0" gets the aspect ratio's own message, as in the OutputAspect tests.
  expect_failures({
      {{{"defaultLayout", "{}"}}, "missing field `type`"},
      {{{"defaultLayout", R"({"type": "camera-overlay"})"}}, "missing field `cameraOverlay`"},
      {{{"defaultLayout.type", "3"}}, "invalid type: integer `3`, expected a string"},
      {{{"defaultLayout.cameraOverlay", "null"}}, "invalid type: null, expected struct CameraOverlayLayout"},
      {{{"defaultLayout.splitScreen", "[]"}}, "invalid type: sequence, expected struct SplitScreenLayout"},
      {{{"defaultLayout.cutoutCamera", "1"}},
       "invalid type: integer `1`, expected struct CutoutCameraLayout"},
      {{{"defaultLayout.cameraOverlay.overlayCameraPosition01", ""}},
       "missing field `overlayCameraPosition01`"},
      {{{"defaultLayout.cutoutCamera.cutoutCameraPositionX01", ""}},
       "missing field `cutoutCameraPositionX01`"},
      {{{"defaultLayout.splitScreen.splitScreenRatio01", R"("half")"}},
       "invalid type: string \"half\", expected f64"},
      {{{"defaultLayout.splitScreen.splitFlip", "1"}}, "invalid type: integer `1`, expected a boolean"},
      {{{"output", "{}"}}, "missing field `aspectRatio`"},
      {{{"output", R"({"aspectRatio": "auto"})"}}, "missing field `paddingRatio01`"},
      {{{"output", R"({"paddingRatio01": 0.1, "avoidEmptyZoomArea": false})"}},
       "missing field `aspectRatio`"},
      {{{"output.aspectRatio", "null"}}, "data did not match any variant of untagged enum Raw"},
      {{{"output.aspectRatio", "true"}}, "data did not match any variant of untagged enum Raw"},
      {{{"output.aspectRatio", "[16, 9]"}}, "data did not match any variant of untagged enum Raw"},
      {{{"output.aspectRatio", "{}"}}, "data did not match any variant of untagged enum Raw"},
      {{{"output.aspectRatio", R"("16:0")"}},
       "aspect ratio must be \"auto\" or width / height as a number, not \"16:0\""},
      {{{"output.paddingRatio01", R"("wide")"}}, "invalid type: string \"wide\", expected f64"},
      {{{"output.avoidEmptyZoomArea", "1"}}, "invalid type: integer `1`, expected a boolean"},
      // The first faulty entry in the object's order decides.
      {{{"output", R"({"paddingRatio01": "x", "aspectRatio": "16:0", "avoidEmptyZoomArea": false})"}},
       "invalid type: string \"x\", expected f64"},
  });
}

// Wrong values win over missing fields here too: a styles object with nothing but a null
// background reports the null, not the missing screenBorderRadius. The gradient is required for a
// background of type color as well, so removing it fails even then.
TEST(ConfigSections, BrokenStylesBackgroundGradient) {
  // A gradient may be an array of start, end and stops, its points may be arrays, and a stop may
  // be an array of color and at. In [[0, 0], [1, 1], [], 4] the first three elements are read, an
  // empty list of stops included, and the fourth is one too many. The list of stops itself must be
  // an array, even for a single stop.
  expect_failures({
      {{{"styles", "{}"}}, "missing field `screenBorderRadius`"},
      {{{"styles", "null"}}, "invalid type: null, expected struct StylesConfig"},
      {{{"styles.shadow", ""}}, "missing field `shadow`"},
      {{{"styles.screenInset", "null"}}, "invalid type: null, expected struct ScreenInset"},
      {{{"styles.shadow", "[]"}}, "invalid type: sequence, expected struct Shadow"},
      {{{"styles.screenBorderRadius", R"("16")"}}, "invalid type: string \"16\", expected f64"},
      {{{"styles.screenInset.color", ""}}, "missing field `color`"},
      {{{"styles.screenInset.origin01", "[0]"}}, "invalid length 1, expected struct Point with 2 elements"},
      {{{"styles.shadow.isDirectional", R"("yes")"}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"styles.shadow.isDirectional", ""}}, "missing field `isDirectional`"},
      {{{"styles.shadow.isDirectional", ""}, {"styles.shadow.blur", ""}}, "missing field `blur`"},
      {{{"styles", R"({"background": null})"}}, "invalid type: null, expected struct Background"},
      {{{"styles.background", "{}"}}, "missing field `type`"},
      {{{"styles.background.gradient", ""}, {"styles.background.type", R"("color")"}},
       "missing field `gradient`"},
      {{{"styles.background.blur", ""}}, "missing field `blur`"},
      {{{"styles.background.type", "1"}}, "invalid type: integer `1`, expected a string"},
      {{{"styles.background.systemName", "5"}}, "invalid type: integer `5`, expected a string"},
      {{{"styles.background.blur", R"("10")"}}, "invalid type: string \"10\", expected f64"},
      {{{"styles.background.gradient", "{}"}}, "missing field `start`"},
      {{{"styles.background.gradient.stops", ""}}, "missing field `stops`"},
      {{{"styles.background.gradient", "null"}}, "invalid type: null, expected struct Gradient"},
      {{{"styles.background.gradient", R"([{"x": 0, "y": 0}, {"x": 1, "y": 1}])"}},
       "invalid length 2, expected struct Gradient with 3 elements"},
      {{{"styles.background.gradient", R"([[0, 0], [1, 1], [], 4])"}},
       "invalid length 4, expected fewer elements in array"},
      {{{"styles.background.gradient.stops", R"({"color": "#ffffff", "at": 0})"}},
       "invalid type: map, expected a sequence"},
      {{{"styles.background.gradient.stops", R"([{"color": "#ffffff"}])"}}, "missing field `at`"},
      {{{"styles.background.gradient.stops", R"([{"at": 0.5}])"}}, "missing field `color`"},
      {{{"styles.background.gradient.stops", R"([{"color": "#ffffff", "at": "0.5"}])"}},
       "invalid type: string \"0.5\", expected f64"},
      {{{"styles.background.gradient.stops", R"(["#ffffff"])"}},
       "invalid type: string \"#ffffff\", expected struct GradientStop"},
      {{{"styles.background.gradient.stops", R"([["#ffffff", 0, 1]])"}},
       "invalid length 3, expected fewer elements in array"},
      {{{"styles.background.gradient.stops", "[[]]"}},
       "invalid length 0, expected struct GradientStop with 2 elements"},
  });
}

// Values of a section's own kinds that read and how they come back.
TEST(ConfigSections, AcceptedFormsAndHowTheyAreWritten) {
  struct Case {
    // The one change made to the default configuration before it is read.
    Edit edit;
    const char* section;  // the section as written, compact
    // Key within the section whose value is compared. It can lie above the edited path: an edit of
    // the gradient's stops is checked through the whole background.
    const char* key;
    const char* written;
  };
  // Several rules show here. Numbers are written as floating point, so 40 becomes 40.0, and the
  // text "4:3" is stored as the number 1.3333333333333333. Ranges are not enforced: a radius of
  // -5, a stop at 1.5 and an aspect ratio of -1 survive. Optional fields given as null are left
  // out for ripple and spring, but hideNotMovingAfterMs is written as null. Unknown keys in a
  // cursor set, spring or gradient stop are dropped, as is pull_size01 for circle. A missing
  // variants becomes an empty object.
  const Case cases[] = {
      {{"cursor.clickEffect", R"({"type": "circle", "pull_size01": 0.3})"},
       "cursor",
       "clickEffect",
       R"({"type":"circle"})"},
      {{"cursor.clickEffect", R"({"type": "ripple", "pull_size01": null})"},
       "cursor",
       "clickEffect",
       R"({"type":"ripple"})"},
      {{"cursor.clickEffect", R"(["ripple", 0.25])"},
       "cursor",
       "clickEffect",
       R"({"type":"ripple","pull_size01":0.25})"},
      {{"cursor.clickEffect", R"(["circle"])"}, "cursor", "clickEffect", R"({"type":"circle"})"},
      {{"cursor.set", R"(["touch"])"}, "cursor", "set", R"({"id":"touch","variants":{}})"},
      {{"cursor.set", R"({"id": "dot", "extra": 1})"}, "cursor", "set", R"({"id":"dot","variants":{}})"},
      {{"cursor.hideNotMovingAfterMs", "null"}, "cursor", "hideNotMovingAfterMs", "null"},
      {{"audio.cwMicrophoneBoostDb", "40"}, "audio", "cwMicrophoneBoostDb", "40.0"},
      {{"camera.lut", R"("")"}, "camera", "lut", R"("")"},
      {{"camera.aspectRatio", "2"}, "camera", "aspectRatio", "2.0"},
      {{"animations.screenMovementSpring", "[170, 26, 1, null, 0.01]"},
       "animations",
       "screenMovementSpring",
       R"({"stiffness":170.0,"damping":26.0,"mass":1.0,"precision":0.01})"},
      {{"animations.screenMovementSpring", R"({"stiffness": 170, "damping": 26, "mass": 1, "note": 3})"},
       "animations",
       "screenMovementSpring",
       R"({"stiffness":170.0,"damping":26.0,"mass":1.0})"},
      {{"processing.improveRecordingQuality01", "2"}, "processing", "improveRecordingQuality01", "2.0"},
      {{"defaultLayout.cameraOverlay.overlayCameraPosition01", "[0.9, 0.1]"},
       "defaultLayout",
       "cameraOverlay",
       R"({"overlayCameraPosition01":{"x":0.9,"y":0.1},"overlayCameraSizeRatio01":0.5,)"
       R"("overlayCameraPaddingRatio01":0.5,"overlayCameraAspectRatio":1.0,"overlayZoomedCameraScale":0.8})"},
      {{"output.aspectRatio", R"("AUTO")"}, "output", "aspectRatio", R"("auto")"},
      {{"output.aspectRatio", "-1"}, "output", "aspectRatio", "-1.0"},
      {{"output.aspectRatio", "0"}, "output", "aspectRatio", "0.0"},
      {{"output.aspectRatio", R"("4:3")"}, "output", "aspectRatio", "1.3333333333333333"},
      {{"styles.screenBorderRadius", "-5"}, "styles", "screenBorderRadius", "-5.0"},
      {{"styles.background.gradient", R"([[0, 0], [1, 1], [["#86d3bf", 0], ["#ee8e85", 1]]])"},
       "styles",
       "background",
       R"({"type":"system","color":"#4776e6","gradient":{"start":{"x":0.0,"y":0.0},"end":{"x":1.0,"y":1.0},)"
       R"("stops":[{"color":"#86d3bf","at":0.0},{"color":"#ee8e85","at":1.0}]},)"
       R"("systemName":"macOS/san-francisco-dark.jpg","image":null,"unsplash":null,"blur":0.0})"},
      {{"styles.background.gradient.stops",
        R"([{"color": "teal", "at": 1.5, "note": "x"}, {"color": "", "at": -1}])"},
       "styles",
       "background",
       R"({"type":"system","color":"#4776e6","gradient":{"start":{"x":0.0,"y":0.0},"end":{"x":1.0,"y":1.0},)"
       R"("stops":[{"color":"teal","at":1.5},{"color":"","at":-1.0}]},)"
       R"("systemName":"macOS/san-francisco-dark.jpg","image":null,"unsplash":null,"blur":0.0})"},
  };
  for (const auto& c : cases) {
    auto config = Config::deserialize(edited_default({c.edit}));
    ASSERT_TRUE(config) << c.edit.path << ": " << config.error().message;
    // Has to outlive the pointer taken from it below, so the serialized value is kept in a
    // variable.
    json::Value out(Config::serialize(*config));
    const json::Value* at = out.get(c.section)->get(c.key);
    ASSERT_NE(at, nullptr) << c.edit.path;
    // Compares text, so the order of the keys and the form of the numbers count, which a
    // comparison of values might let pass.
    EXPECT_EQ(json::to_compact(*at), c.written) << c.edit.path;
  }
}

// Sections and several nested records keep unknown keys in their extras. The edits put such keys
// at different depths to show that a key lands in the record that held it and not in the one
// around it.
TEST(ConfigSections, UnknownKeysStayInTheirOwnRecord) {
  // The grade must come before its note, since the second edit steps into the object the first one
  // creates.
  auto config = Config::deserialize(edited_default({
      {"styles.theme", "1"},
      {"styles.shadow.color", R"("#000")"},
      {"styles.screenInset.dash", "[2, 2]"},
      {"camera.cwColorGrade", neutral_grade},
      {"camera.cwColorGrade.note", "1"},
      {"camera.background.soft", "true"},
      {"defaultLayout.cameraOverlay.ring", "2"},
  }));
  ASSERT_TRUE(config) << config.error().message;
  // Compares the whole object, so the test would also notice a known key that had been kept as an
  // extra.
  EXPECT_EQ(config->styles.extras, (json::Object{{"theme", json::Value(1)}}));
  EXPECT_EQ(config->styles.shadow.extras, (json::Object{{"color", json::Value("#000")}}));
  EXPECT_EQ(config->styles.screen_inset.extras.size(), 1u);
  EXPECT_EQ(config->camera.cw_color_grade->extras.size(), 1u);
  EXPECT_EQ(config->camera.background.extras.size(), 1u);
  // note and soft belong to the grade and the background inside the camera, so the camera itself
  // has no extras.
  EXPECT_TRUE(config->camera.extras.empty());
  EXPECT_EQ(config->default_layout.camera_overlay.extras.size(), 1u);
  // Likewise, ring was set in cameraOverlay and must not show up one level higher.
  EXPECT_TRUE(config->default_layout.extras.empty());
  // The numbers are those of a default grade; the kept note alone makes it count as changed.
  // Otherwise code that relies on is_default() could treat a grade with extra data as empty.
  EXPECT_FALSE(ColorGrade::is_default(*config->camera.cw_color_grade));

  // A stored neutral grade is written in full.
  Config c;
  // Setting the optional field, even to default values, differs from leaving it unset: the grade
  // has to appear in the output.
  c.camera.cw_color_grade = ColorGrade{};
  json::Value out(Config::serialize(c));
  // The expected text is parsed first, so its line breaks and spacing play no part in the
  // comparison.
  EXPECT_EQ(*out.get("camera")->get("cwColorGrade"), parse_or_fail(R"({"lift": [0.0, 0.0, 0.0, 0.0],
      "gamma": [0.0, 0.0, 0.0, 0.0], "gain": [0.0, 0.0, 0.0, 1.0], "offset": [0.0, 0.0, 0.0, 25.0],
      "temperature": 0.0, "tint": 0.0, "contrast": 1.0, "pivot": 0.435, "colorBoost": 0.0, "shadows": 0.0,
      "highlights": 0.0, "saturation": 50.0, "hue": 50.0})"));
}

}  // namespace
}  // namespace cw::project
