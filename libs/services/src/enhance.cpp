/*
 * Sends a voice-over to the cloud service piece by piece and joins the answers into a new WAV take
 * of the same length as the source. The recording is cut at quiet places by enhance_pieces, each
 * answer is decoded through a private temporary file, and fit_enhanced_piece trims and fades it
 * before it is appended. Everything the caller learns goes through the sender: a progress message
 * before each piece, then one failure or one completion. The new take is written only after all
 * the pieces have succeeded, and the captions are copied last.
 */
#include "cw/services/enhance.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <random>

#include "cw/core/base64.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/media/wav.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/own_voices.hpp"

namespace cw::services {

namespace fs = std::filesystem;

namespace {

// These are sample counts at 44,100 per second, so 48 s is 48 * 44,100 = 2,116,800. They hold only
// while kEnhanceRate is that rate.
constexpr std::size_t kMaxPiece = 2'116'800;     // 48 s
// Cuts fall between 28 s and 40 s into a piece that has more than 48 s left, so more than 8 s
// remain after each cut.
constexpr std::size_t kFirstWindow = 1'234'800;  // 28 s
constexpr std::size_t kWindowsEnd = 1'761'795;   // 40 s less one window
// About half a window, so neighbouring windows overlap and a short pause is not missed between two
// of them.
constexpr std::size_t kWindowStep = 1'103;
constexpr std::size_t kWindow = 2'205;  // 50 ms
constexpr std::size_t kCutIntoWindow = 1'102;
constexpr std::size_t kFade = 220;  // 5 ms

// A new file for the service's answer, only this user's, never a planted link.
std::expected<fs::path, std::string> write_private_temporary(std::string_view bytes) {
  std::random_device random;
  const fs::path folder = fs::temp_directory_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path path =
        folder / fmt::format("clipwright-enhance-{}-{:08x}{:08x}.mp3", ::getpid(), random(), random());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name already taken is worth another try; other errors would come back under a new
      // name too.
      if (errno == EEXIST) continue;
      return std::unexpected(sys_error("create", path).to_string());
    }
    UniqueFd owned(fd);
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      // A write that returns zero also counts as failure, or the loop could go on forever without
      // progress.
      if (n <= 0) {
        auto error = sys_error("write", path).to_string();
        std::error_code ec;
        fs::remove(path, ec);
        return std::unexpected(error);
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The file stays on disk, and the caller has to remove it.
    return path;
  }
  return std::unexpected(std::string("could not make a temporary file"));
}

}  // namespace

// The pieces follow each other without gap or overlap, with the end excluded, so their lengths add
// up to the input. A recording of 60 s gets one cut between 28 s and 40 s; an empty one gives a
// single empty piece.
std::vector<SamplePiece> enhance_pieces(std::span<const float> samples) {
  std::vector<SamplePiece> pieces;
  std::size_t start = 0;
  // Exactly 48 s stays whole. The subtraction cannot wrap, because a cut always lies before the
  // end of the samples.
  while (samples.size() - start > kMaxPiece) {
    std::size_t best = start + kFirstWindow;
    float quietest = 0;
    bool have = false;
    for (std::size_t w = start + kFirstWindow; w < start + kWindowsEnd; w += kWindowStep) {
      float loudness = 0;
      // The sum of squares needs no division, as all windows have the same length. The last one
      // ends before 40 s, well inside the more than 48 s that are left.
      for (std::size_t k = w; k < w + kWindow; ++k) loudness += samples[k] * samples[k];
      // On a tie the earliest window wins: pure silence is cut at sample 1,234,800 + 1,102 =
      // 1,235,902.
      if (!have || loudness < quietest) {
        quietest = loudness;
        best = w;
        have = true;
      }
    }
    // The middle of the window leaves about 25 ms of quiet on both sides, more than the 5 ms fades
    // need.
    const std::size_t cut = best + kCutIntoWindow;
    pieces.push_back({start, cut});
    start = cut;
  }
  pieces.push_back({start, samples.size()});
  return pieces;
}

// "intro.wav" with the voice "el_anna" gives "intro-anna-" followed by the local date and time;
// without a voice the middle part is "clean".
std::string enhanced_file_name(const std::string& original, const std::optional<std::string>& voice,
                               std::chrono::system_clock::time_point at) {
  std::string stem = fs::path(original).stem().string();
  if (stem.empty() || !unicode::is_valid_utf8(stem)) stem = "voiceover";
  std::string tag = "clean";
  if (voice) {
    tag = *voice;
    while (tag.starts_with("el_")) tag.erase(0, 3);
  }
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return fmt::format("{}-{}-{}.wav", stem, tag, stamp);
}

// Brings an answer to the exact length of its source piece, padding with silence or cutting the
// end, so later pieces keep their place in time. Fades are applied only where two pieces meet.
void fit_enhanced_piece(std::vector<float>& answer, std::size_t length, bool first, bool last) {
  answer.resize(length, 0.0f);
  // A piece shorter than the fade uses its own length. With length zero the loop does not run, so
  // nothing is divided by zero.
  const std::size_t f = std::min(length, kFade);
  for (std::size_t k = 0; k < f; ++k) {
    // The outermost sample gets gain 0 and the innermost of the fade 219/220, so both sides of a
    // join meet at silence and do not click.
    const float gain = static_cast<float>(k) / static_cast<float>(f);
    if (!first) answer[k] *= gain;
    if (!last) answer[length - 1 - k] *= gain;
  }
}

// take_file is not read here; it only travels back in the final message.
void CloudVoiceCatalog::enhance_voice_over(Sender<EnhanceMsg> tx, fs::path project_folder,
                                           std::string source_file, std::string take_file,
                                           std::optional<std::string> voice, const Progress& progress) {
  auto fail = [&](std::string text) { (void)tx.send(EnhanceMsg{EnhanceMsg::Failed{std::move(text)}}); };
  const auto source = media::voice_over_path(project_folder, source_file);
  if (!source) return fail("Could not read the voice-over: not a take's file name: " + source_file);
  auto take = media::extract_pcm(*source, media::Origin::Imported, kEnhanceRate, 1, std::nullopt, progress);
  // Asked before the result is looked at, so a stop is reported as "cancelled" and not as a read
  // error. The same order is kept after each later step that can be interrupted.
  if (progress.cancelled()) return fail("cancelled");
  if (!take) return fail("Could not read the voice-over: " + take.error().to_string());
  const auto samples = take->samples();
  if (samples.empty()) return fail("The voice-over has no audio.");

  const auto pieces = enhance_pieces(samples);
  // Comparing with an empty voice gives false, so plain cleaning never counts as the user's own
  // voice.
  const bool mine = voice == kMyCloudVoiceId;
  std::vector<float> result;
  result.reserve(samples.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (progress.cancelled()) return fail("cancelled");
    (void)tx.send(EnhanceMsg{EnhanceMsg::Progress{i, pieces.size()}});
    const auto id = device();
    if (!id) return fail(std::string(kNoDeviceForStudioVoice));
    const auto piece = samples.subspan(pieces[i].start, pieces[i].end - pieces[i].start);
    json::Object body{{"device", *id},
                      {"mode", voice ? "revoice" : "clean"},
                      {"audio", encode_base64(media::wav_bytes(kEnhanceRate, piece))}};
    // The user's own voice goes out as "my_voice" in place of the id used inside the program.
    if (voice) body.push_back("voice", mine ? std::string("my_voice") : *voice);
    // The stop ends the transfer under way too: Cancel never waits for the service.
    auto reply = call_with_studio_voice(options_.settings, backend_functions::voice_enhance, body,
                                        std::chrono::seconds(240), mine, studio_hooks(progress), progress);
    if (progress.cancelled()) return fail("cancelled");
    if (!reply) return fail(reply.error());
    const json::Value* audio = reply->get("audio");
    if (audio == nullptr || !audio->is_string()) return fail(std::string(kNoCloudAudio));
    auto bytes = decode_base64(audio->as_string());
    if (!bytes) return fail(bytes.error());
    auto temporary = write_private_temporary(*bytes);
    if (!temporary) return fail(temporary.error());
    auto answer =
        media::extract_pcm(*temporary, media::Origin::Imported, kEnhanceRate, 1, std::nullopt, progress);
    std::error_code ec;
    // Removed before the result is checked, so neither a cancel nor an unreadable answer leaves
    // the file behind.
    fs::remove(*temporary, ec);
    if (progress.cancelled()) return fail("cancelled");
    if (!answer) return fail("Could not read ElevenLabs' audio: " + answer.error().to_string());
    std::vector<float> fitted(answer->samples().begin(), answer->samples().end());
    fit_enhanced_piece(fitted, piece.size(), i == 0, i + 1 == pieces.size());
    result.insert(result.end(), fitted.begin(), fitted.end());
  }
  if (progress.cancelled()) return fail("cancelled");
  if (result.size() > media::kWavMaxMonoSamples) return fail("the voice-over is too long for a WAV file");

  auto name = write_new_voice_over(project_folder, enhanced_file_name(source_file, voice, options_.clock()),
                                   media::wav_bytes(kEnhanceRate, result));
  if (!name) return fail(name.error());
  // The copied timings still fit because the new take is as long as the source. The take is
  // already stored at this point, so a failed copy is only logged.
  if (auto transcript = project::read_voice_over_transcript(project_folder, source_file);
      transcript && *transcript) {
    auto copy = std::move(**transcript);
    copy.location.file_name = *name;
    if (auto stored = project::write_transcript_file(project_folder, copy); !stored)
      log::warn("could not copy the voice-over's captions: {}", project::to_string(stored.error()));
  }
  (void)tx.send(EnhanceMsg{EnhanceMsg::Done{std::move(take_file), *name, voice.value_or("clean")}});
}

}  // namespace cw::services
