// Every record table of the model, built once. A wrong table (a key given
// twice, a member under two keys, a member that is also the extras) stops
// the program as it is built, so it fails here rather than at the first
// document that meets it. Records read from an array take their members by
// position, so there every member must be in the table.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "cw/core/records.hpp"
#include "cw/project/clip_anim.hpp"
#include "cw/project/config.hpp"
#include "cw/project/config_v3.hpp"
#include "cw/project/envelope.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/input_events.hpp"
#include "cw/project/presets.hpp"
#include "cw/project/recording_metadata.hpp"
#include "cw/project/scene.hpp"
#include "cw/project/scene_v3.hpp"
#include "cw/project/store.hpp"
#include "cw/project/transcript.hpp"

namespace cw::project {
namespace {

// Converts to any member type, to count the members of an aggregate.
struct AnyMember {
  template <typename T>
  operator T() const;
};

template <typename R, typename... Given>
constexpr std::size_t member_count() {
  if constexpr (requires { R{Given{}..., AnyMember{}}; })
    return member_count<R, Given..., AnyMember>();
  else
    return sizeof...(Given);
}

template <typename R>
void check_table(std::string_view name) {
  SCOPED_TRACE(name);
  const json::Record<R>& table = R::record();
  EXPECT_EQ(table.name(), name);
  if (table.opts().array_form) {
    std::size_t members = table.fields().size() + (table.opts().extras ? 1 : 0);
    EXPECT_EQ(members, member_count<R>()) << "a member is missing from the table of an array-form record";
  }
}

TEST(RecordTables, EveryTableBuildsAndNamesItsRecord) {
  check_table<Point>("Point");
  check_table<Rect>("Rect");
  check_table<Size>("Size");
  check_table<Spring>("Spring");
  check_table<GradientStop>("GradientStop");
  check_table<Gradient>("Gradient");
  check_table<CursorSet>("CursorSet");
  check_table<ClipAnim>("ClipAnim");

  check_table<CropConfig>("CropConfig");
  check_table<CursorConfig>("CursorConfig");
  check_table<CaptionsConfig>("CaptionsConfig");
  check_table<AudioConfig>("AudioConfig");
  check_table<ColorGrade>("ColorGrade");
  check_table<CameraBackground>("CameraBackground");
  check_table<CameraConfig>("CameraConfig");
  check_table<AnimationsConfig>("AnimationsConfig");
  check_table<ProcessingConfig>("ProcessingConfig");
  check_table<ZoomsConfig>("ZoomsConfig");
  check_table<DeviceConfig>("DeviceConfig");
  check_table<CameraOverlayLayout>("CameraOverlayLayout");
  check_table<SplitScreenLayout>("SplitScreenLayout");
  check_table<CutoutCameraLayout>("CutoutCameraLayout");
  check_table<LayoutConfig>("LayoutConfig");
  check_table<OutputConfig>("OutputConfig");
  check_table<ScreenInset>("ScreenInset");
  check_table<Shadow>("Shadow");
  check_table<Background>("Background");
  check_table<StylesConfig>("StylesConfig");
  check_table<Config>("Config");
  check_table<V3Config>("Config");  // format 3 names its records as format 4 did

  check_table<Transition>("Transition");
  check_table<Card>("Card");
  check_table<Slice>("Slice");
  check_table<Zoom>("Zoom");
  check_table<Layout>("Layout");
  check_table<Mask>("Mask");
  check_table<VoiceOver>("VoiceOver");
  check_table<TextStyle>("TextStyle");
  check_table<Link>("Link");
  check_table<Clip>("Clip");
  check_table<Track>("Track");
  check_table<MediaItem>("MediaItem");
  check_table<AudioClip>("AudioClip");
  check_table<MusicClip>("MusicClip");
  check_table<Chapter>("Chapter");
  check_table<Scene>("Scene");
  check_table<V3Scene>("Scene");

  check_table<Meta>("Meta");
  check_table<Envelope>("Envelope");
  check_table<PackageMeta>("PackageMeta");
  check_table<AppInfo>("AppInfo");
  check_table<PresetMeta>("PresetMeta");
  check_table<RecorderSession>("RecorderSession");
  check_table<Recorder>("Recorder");
  check_table<Session>("Session");
  check_table<Part>("Part");
  check_table<RecordingMetadata>("RecordingMetadata");
  check_table<Location>("Location");
  check_table<Generator>("Generator");
  check_table<TranscriptItem>("TranscriptItem");
  check_table<TranscriptFile>("TranscriptFile");
  check_table<InputEvent>("InputEvent");
}

}  // namespace
}  // namespace cw::project
