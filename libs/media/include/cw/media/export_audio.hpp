// The sound of an export as the writer's audio inputs, and the names of the
// text files written beside an exported video.
//
// The inputs are small records of their own: the export job fills them from
// the project (the timeline's audio parts, placed voice-over takes, effective
// music clips and the audio configuration). All positions are on the whole
// timeline, from its time 0.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/media/writer.hpp"

namespace cw::media {

enum class RecordingChannel { Microphone, SystemAudio };

// One part of the recording's own sound placed on the timeline.
struct RecordingAudioPart {
  RecordingChannel channel = RecordingChannel::Microphone;
  double timeline_start_ms = 0.0;
  double timeline_end_ms = 0.0;
  double source_start_ms = 0.0;
  double source_end_ms = 0.0;
  double rate = 1.0;  // timeline speed factor of the part
  double volume = 1.0;
  double boost_db = 0.0;
  bool muted = false;
};

// One voice-over take placed on the timeline; `file` is the take's resolved file.
struct VoiceOverPlacement {
  std::filesystem::path file;
  bool enabled = true;
  double volume = 1.0;
  double boost_db = 0.0;
  double timeline_start_ms = 0.0;
  double timeline_end_ms = 0.0;
  double file_offset_ms = 0.0;
};

// One effective music clip with its effective fades.
struct MusicPlacement {
  std::optional<std::string> file_name;
  std::optional<double> volume;
  bool muted = false;
  double output_start_ms = 0.0;
  double duration_ms = 0.0;
  double file_offset_ms = 0.0;
  double fade_in_ms = 0.0;
  double fade_out_ms = 0.0;
};

struct ExportAudioSources {
  std::vector<std::filesystem::path> microphone_files;
  std::vector<std::filesystem::path> system_audio_files;
  std::vector<RecordingAudioPart> parts;
  std::string microphone_preset;                // "voice", "noise-reduction", "podcast"
  std::vector<VoiceOverPlacement> voice_overs;  // in timeline order
  std::vector<MusicPlacement> music;
  std::optional<std::string> background_audio_file_name;
  double background_audio_volume = 1.0;
  bool mute_background_audio = false;
  double timeline_length_ms = 0.0;  // end of the last segment
  // The music file of a name, when it exists.
  std::function<std::optional<std::filesystem::path>(std::string_view)> resolve_audio_asset;
  // A file's length in ms when known; probes with ffprobe when left empty.
  std::function<std::optional<double>(const std::filesystem::path&)> file_length_ms;
};

// The recording's parts, then the voice-over takes, then the music.
std::vector<EncoderAudioInput> export_audio_inputs(const ExportAudioSources& sources);

// "{stem}.details.txt" and "{stem}.chapters.txt" beside the video.
std::filesystem::path details_file_path(const std::filesystem::path& video);
std::filesystem::path chapters_file_path(const std::filesystem::path& video);

}  // namespace cw::media
