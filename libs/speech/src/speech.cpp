/*
 * Writes speech samples as a WAV file at the speech rate; too many samples for the format are
 * refused before any bytes are built, and either failure names the path with its cause beneath.
 */
#include <string>

#include "cw/core/files.hpp"
#include "cw/media/wav.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::speech {

std::expected<void, SpeechError> Speech::write_wav(const std::filesystem::path& path) const {
  const std::string context = "could not write " + path.string();
  if (samples.size() > media::kWavMaxMonoSamples)
    return std::unexpected(SpeechError{
        context, {std::to_string(samples.size()) + " samples are more than a WAV file can hold"}});
  auto written = write_file_atomic(path, media::wav_bytes(kSpeechRate, samples));
  if (!written) return std::unexpected(SpeechError{context, {written.error().cause_text()}});
  return {};
}

}  // namespace cw::speech
