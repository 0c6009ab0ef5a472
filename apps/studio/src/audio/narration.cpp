/*
 * Runs one narration job at a time and turns its messages into editor state.
 * spawn_narration_reading records which control and take the job belongs to, and
 * poll_narration_job later uses that record to file a failure where narration_error_at will find
 * it. A speech that arrives for preview goes to play_voice_preview, whose fill callback resamples
 * it on the sound server's thread. That callback reports its end through an atomic flag, and the
 * next poll drops the stream.
 */
#include "audio/narration.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cw::studio {

// Reads state.reading_take for a ReadAgain failure, so callers must set that first and clear it
// only afterwards. Clearing error_in_view lets the new failure be brought into view again.
void set_narration_error(NarrationState& state, NarrationControl control, std::string text) {
  spdlog::warn("narration: {}", text);
  state.error = std::move(text);
  state.error_control = control;
  state.error_in_view = false;
  state.error_take = control == NarrationControl::ReadAgain ? state.reading_take : std::nullopt;
}

const std::string* narration_error_at(const NarrationState& state, NarrationControl control,
                                      std::string_view take) {
  if (!state.error || state.error_control != control) return nullptr;
  // An error_take of none differs from every string, the empty one included, so a ReadAgain
  // failure without a take matches no row.
  if (control == NarrationControl::ReadAgain && state.error_take != take) return nullptr;
  return &*state.error;
}

void spawn_narration_reading(NarrationState& state, const std::filesystem::path& project_folder,
                             std::vector<NarrationRequest> requests, NarrationControl control,
                             const services::VoiceCatalog& catalog,
                             std::shared_ptr<speech::SpeechServices> speech, const Spawner& spawn) {
  if (requests.empty() || state.job) return;
  std::optional<std::string> reading_take = requests.size() == 1 ? requests[0].replace : std::nullopt;
  // Worked out here because the lambda below moves `requests` away; the same holds for the count
  // and the replaced take.
  const bool all_cloud = std::ranges::all_of(
      requests, [&](const NarrationRequest& r) { return catalog.find_cloud_voice(r.voice).has_value(); });
  const auto count = static_cast<unsigned>(requests.size());
  auto job = start_voice_job<NarrationMsg>(
      spawn, "narration",
      [requests = std::move(requests), folder = project_folder, speech = std::move(speech)](
          Sender<NarrationMsg> tx, const Progress& progress) mutable {
        speech->narration_worker(std::move(tx), std::move(requests), std::move(folder), progress);
      },
      narration_final);
  // Set before the start is checked, since set_narration_error copies reading_take into the error.
  state.reading_take = std::move(reading_take);
  state.control = control;
  state.stage = 2;
  state.count = count;
  if (!job) {
    set_narration_error(state, control, job.error());
    state.reading_take.reset();
    return;
  }
  state.job = std::move(*job);
  state.all_cloud = all_cloud;
  state.progress.reset();
  state.error.reset();
}

std::optional<std::vector<NarrationResult>> poll_narration_job(NarrationState& state) {
  std::optional<std::vector<NarrationResult>> results;
  if (state.job) {
    while (auto msg = state.job->try_take()) {
      if (auto* p = std::get_if<NarrationMsg::Progress>(&msg->value)) {
        state.progress = p->report;
      } else if (auto* f = std::get_if<NarrationMsg::Failed>(&msg->value)) {
        if (f->text != "cancelled") set_narration_error(state, state.control, std::move(f->text));
      } else if (auto* d = std::get_if<NarrationMsg::Done>(&msg->value)) {
        results = std::move(d->results);
      } else if (auto* preview = std::get_if<NarrationMsg::Preview>(&msg->value)) {
        play_voice_preview(state, std::move(preview->speech));
      }
    }
    // Failures are filed before the block below clears reading_take, which a ReadAgain error needs
    // to name its take.
    if (state.job->lost()) set_narration_error(state, state.control, std::string(kNarrationEndedUnanswered));
    if (state.job->ended()) {
      state.job.reset();  // the worker has sent its last word: the join is short
      state.progress.reset();
      state.reading_take.reset();
    }
  }
  // The callback only raises the flag; the stream is destroyed here, on the polling thread, not
  // from inside its own callback.
  if (state.preview_stream && state.preview_done && state.preview_done->load()) {
    state.preview_stream.reset();
    state.preview_done.reset();
  }
  return results;
}

namespace {

// The value of the frame at the preview's position; sets `done` past the end.
float next_value(VoicePreview& p) {
  const double pos = p.position;
  std::size_t index = 0;
  // Converting a double too large for size_t is undefined, hence the cap. The capped index then
  // lands in the past-the-end branch, before index + 1 could wrap.
  if (pos > 0) {
    index = pos >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                ? std::numeric_limits<std::size_t>::max()
                : static_cast<std::size_t>(pos);
  }
  float value = 0;
  if (index >= p.samples.size()) {
    p.done->store(true);
  } else if (index + 1 < p.samples.size()) {
    const float a = p.samples[index];
    const float b = p.samples[index + 1];
    // At a 48 kHz device the step is 0.5, so samples 0.2 and 0.4 come out as 0.2, 0.3, 0.4. The
    // last sample has no neighbour and is held until the position reaches the sample count.
    value = a + static_cast<float>(static_cast<double>(b - a) * (pos - static_cast<double>(index)));
  } else {
    value = p.samples[index];
  }
  p.position += p.step;
  return value;
}

template <typename T, typename Convert>
void fill(VoicePreview& p, std::span<T> out, Convert convert) {
  // A frame of 0 would keep the loop from advancing. The position moves once per frame, not per
  // channel: 5 stereo slots take three values, the last filling one slot.
  const std::size_t frame = std::max<std::size_t>(p.frame_len, 1);
  for (std::size_t at = 0; at < out.size(); at += frame) {
    const T v = convert(next_value(p));
    for (std::size_t c = at; c < std::min(at + frame, out.size()); ++c) out[c] = v;
  }
}

}  // namespace

void preview_fill_f32(VoicePreview& preview, std::span<float> out) {
  fill(preview, out, [](float v) { return v; });
}

void preview_fill_s16(VoicePreview& preview, std::span<std::int16_t> out) {
  // Clamped before the cast, as an out-of-range float to int16 conversion is undefined: 1.5 scales
  // to 49150.5 and becomes 32767, while -1.0 gives -32767.
  fill(preview, out,
       [](float v) { return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)); });
}

// Each failure returns before the state's stream is replaced, so a preview already playing carries
// on.
void play_voice_preview(NarrationState& state, speech::Speech speech) {
  auto fail = [&](const std::string& text) {
    set_narration_error(state, NarrationControl::Preview, "Could not play the preview: " + text);
  };
  auto server = platform::audio_server_info();
  if (!server || server->default_sink.empty()) return fail("no speaker or headphones");
  auto sink = platform::audio_sink(server->default_sink);
  if (!sink) return fail(sink.error().to_string());
  if (sink->format != platform::SampleFormat::F32 && sink->format != platform::SampleFormat::S16)
    return fail("unsupported output format " + sink->format_name);
  auto preview = std::make_shared<VoicePreview>();
  preview->samples = std::move(speech.samples);
  preview->step = sink->rate == 0 ? 1.0 : static_cast<double>(speech::kSpeechRate) / sink->rate;
  preview->frame_len = std::max<std::uint32_t>(sink->channels, 1);
  auto done = preview->done;
  platform::AudioPlaybackStream::Format format;
  format.sample = sink->format;
  format.rate = sink->rate;
  format.channels = static_cast<std::uint32_t>(preview->frame_len);
  platform::AudioPlaybackStream::FillCallback on_fill;
  if (sink->format == platform::SampleFormat::F32) {
    // The captured shared_ptr keeps the samples and position alive as long as the callback exists,
    // beyond this function's return.
    on_fill = [preview](std::span<std::byte> bytes) {
      preview_fill_f32(*preview, {reinterpret_cast<float*>(bytes.data()), bytes.size() / sizeof(float)});
    };
  } else {
    on_fill = [preview](std::span<std::byte> bytes) {
      preview_fill_s16(*preview,
                       {reinterpret_cast<std::int16_t*>(bytes.data()), bytes.size() / sizeof(std::int16_t)});
    };
  }
  auto stream = platform::AudioPlaybackStream::open(
      sink->name, format, "Voice preview", std::move(on_fill),
      [](std::string error) { spdlog::warn("preview output error: {}", error); }, std::chrono::seconds(5));
  if (!stream) return fail(stream.error().to_string());
  // Stream and flag are replaced together. Each VoicePreview has its own flag, so the end of the
  // old preview cannot make the poll drop the new stream.
  state.preview_stream = std::move(*stream);  // a playing preview stops here
  state.preview_done = std::move(done);
}

}  // namespace cw::studio
