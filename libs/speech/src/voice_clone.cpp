/*
 * Reads text aloud in the voice of a reference recording. Both public readings go through
 * read_with_clone, which fetches the model set, loads the engine, encodes the reference, and then
 * walks paragraphs, sentences and chunks in order. Each chunk's audio is trimmed and appended to
 * one growing sample buffer, whose length at that moment gives the offset for the chunk's word
 * times. Levelling comes last, because it needs the peak of the whole reading. Errors from any
 * step come back as text.
 */
#include "cw/speech/voice_clone.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "cw/core/unicode.hpp"
#include "cw/speech/chatterbox.hpp"
#include "cw/speech/clone_text.hpp"
#include "cw/speech/download.hpp"
#include "cw/speech/voice_jobs.hpp"

namespace cw::speech {
namespace {

// Keeps the gain's divisor above zero when the reading is pure silence.
constexpr float kPeakFloor = 0.000001f;

double samples_to_ms(std::size_t samples) {
  return static_cast<double>(samples) * 1000.0 / kSpeechRate;
}

// A null sender means the caller wants no progress, so the reading code can call this without
// checking.
void send_fraction(Sender<VoiceJobMsg>* progress, float fraction) {
  if (progress != nullptr) (void)progress->send(VoiceJobMsg{VoiceJobMsg::Stage{1, fraction}});
}

// Both readings: only the reference's length and the progress differ.
std::expected<Speech, std::string> read_with_clone(std::string_view text, std::span<const float> reference,
                                                   std::size_t encoded_samples, const Progress& cancel,
                                                   Sender<VoiceJobMsg>* progress, const ModelSet& models,
                                                   const net::Client& client) {
  // The set's own lock is held while its files are checked and fetched.
  auto folder = download_model_set(models, client, Progress(cancel.stop_token()));
  if (!folder) return std::unexpected(folder.error().with_causes());
  auto engine = cached_chatterbox_engine(*folder);
  if (!engine) return std::unexpected(engine.error().with_causes());
  // Checked on the full recording, before it is cut to encoded_samples below.
  if (reference.size() < MIN_REFERENCE_SAMPLES)
    return std::unexpected(std::string("the recording of your voice is too short (at least 5 s)"));
  // Taking the smaller length matters because first() with a count beyond the span's size is
  // undefined behaviour.
  auto voice = (*engine)->encode_reference(reference.first(std::min(reference.size(), encoded_samples)));
  if (!voice) return std::unexpected(voice.error().with_causes());

  struct Paragraph {
    std::vector<std::string> sentences;
  };
  std::vector<Paragraph> paragraphs;
  std::size_t to_read = 0;
  for (const std::string_view paragraph : split_paragraphs(text)) {
    paragraphs.push_back({split_sentences(paragraph)});
    for (const auto& sentence : paragraphs.back().sentences) to_read += unicode::scalar_count(sentence);
  }
  // Lengths are counted in Unicode scalars, not bytes, here and for each chunk, so both sides of
  // the progress fraction share a unit. The minimum of 1 avoids dividing by zero when the text has
  // no sentences.
  const auto total = static_cast<float>(std::max<std::size_t>(to_read, 1));
  send_fraction(progress, 0.0f);

  Speech speech;
  std::size_t done = 0;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    // This silence comes on top of the chunk gap that already follows the previous paragraph's
    // last chunk.
    if (p > 0) speech.samples.insert(speech.samples.end(), PARAGRAPH_GAP_SAMPLES, 0.0f);
    for (const auto& sentence : paragraphs[p].sentences) {
      for (const auto& chunk : split_clone_text(sentence)) {
        // The engine call below is not given the cancel, so a stop requested during a chunk takes
        // effect before the next one.
        if (cancel.cancelled()) return std::unexpected(cancelled_error().with_causes());
        const std::size_t chars = unicode::scalar_count(chunk);
        const auto c = static_cast<float>(chars);
        ChatterboxEngine::TokenProgress on_token;
        if (progress != nullptr) {
          // Captures this iteration's locals by reference, so the callback must not outlive the
          // generate call it is passed to.
          on_token = [&](std::uint64_t tokens) {
            report_reading_progress(*progress, {c, static_cast<float>(done), total}, tokens);
          };
        }
        auto waveform = (*engine)->generate(*voice, chunk, on_token);
        if (!waveform) return std::unexpected(waveform.error().with_causes());
        done += chars;
        // Replaces the token-based estimate with the share of characters really finished.
        send_fraction(progress, static_cast<float>(done) / total);

        const Trimmed kept = trim_silence(*waveform);
        // Must be taken before this chunk's samples are appended: word times count from the
        // chunk's own start, and a later reading would push them back by the chunk's length.
        const double offset = samples_to_ms(speech.samples.size());
        for (WordTime& word : estimate_word_times(chunk, kept.voice_start_ms, kept.voice_end_ms)) {
          word.start += offset;
          word.end += offset;
          speech.words.push_back(std::move(word));
        }
        speech.samples.insert(speech.samples.end(), kept.samples.begin(), kept.samples.end());
        speech.samples.insert(speech.samples.end(), CHUNK_GAP_SAMPLES, 0.0f);
      }
    }
  }
  if (speech.words.empty()) return std::unexpected(std::string("there is nothing to say in the text"));
  // Each chunk left a gap behind it, so the last one is cut off the end. The min keeps the
  // unsigned subtraction from wrapping.
  speech.samples.resize(speech.samples.size() - std::min(speech.samples.size(), CHUNK_GAP_SAMPLES));
  float peak = 0;
  for (const float s : speech.samples)
    if (!std::isnan(s)) peak = std::max(peak, std::abs(s));
  // One gain for the whole reading keeps the loudness between chunks in proportion. A peak of 0.5
  // gives kSpeechPeak / 0.5, which brings that sample to kSpeechPeak.
  const float gain = kSpeechPeak / std::max(peak, kPeakFloor);
  for (float& s : speech.samples) s *= gain;
  return speech;
}

}  // namespace

// The views point into the caller's text, which must outlive them. Blank pieces are dropped:
// "a\n\n\nb" splits at index 1, resumes at 3 with "\nb", and trimming leaves "a" and "b".
std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t next = text.find("\n\n", at);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    const auto paragraph = unicode::trim_white_space(text.substr(at, end - at));
    if (!paragraph.empty()) paragraphs.push_back(paragraph);
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  return paragraphs;
}

// Encodes at most MAX_REFERENCE_SAMPLES of the recording and reports no progress.
std::expected<Speech, std::string> speak_with_voice_clone(std::string_view text,
                                                          std::span<const float> reference,
                                                          const Progress& cancel, const ModelSet& models,
                                                          const net::Client& client) {
  return read_with_clone(text, reference, MAX_REFERENCE_SAMPLES, cancel, nullptr, models, client);
}

// Reads the fixed kVoiceJobText and encodes the whole recording, however long. The sender is held
// by value here, so the pointer passed on stays valid for the call.
std::expected<Speech, std::string> run_voice_job(std::span<const float> reference, const Progress& cancel,
                                                 Sender<VoiceJobMsg> progress, const ModelSet& models,
                                                 const net::Client& client) {
  return read_with_clone(kVoiceJobText, reference, reference.size(), cancel, &progress, models, client);
}

}  // namespace cw::speech
