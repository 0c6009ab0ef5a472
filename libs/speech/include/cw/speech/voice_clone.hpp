// Reading a text aloud with the user's own voice: the voice-cloning model
// set made present (its missing files fetched under its lock), the engine
// taken from the process's cache, the reference encoded once, and the text
// read chunk by chunk into one levelled Speech with its word times.
//
// Threads: both readings run on the caller's job thread and block it, the
// first time through the whole download of the model set. The set's lock is
// held only while its files are checked and fetched; the cancel flag is
// read during the download and before every chunk.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/net/http.hpp"
#include "cw/speech/kokoro.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/speech/voice_models.hpp"

namespace cw::speech {

// 5 s: a shorter reference is refused.
inline constexpr std::size_t MIN_REFERENCE_SAMPLES = 120'000;
// 15 s: speak_with_voice_clone encodes at most this many first samples.
inline constexpr std::size_t MAX_REFERENCE_SAMPLES = 360'000;
// 220 ms after every chunk but the last; 230 ms more before every paragraph
// but the first.
inline constexpr std::size_t CHUNK_GAP_SAMPLES = kChunkPause;
inline constexpr std::size_t PARAGRAPH_GAP_SAMPLES = kParagraphPause;
static_assert(CHUNK_GAP_SAMPLES == 5280 && PARAGRAPH_GAP_SAMPLES == 5520);

// What the own-voice preview reads.
inline constexpr std::string_view kVoiceJobText = kEnglishPreview;

// The paragraphs of a text: cut at every "\n\n", each trimmed of white
// space, empty ones left out.
std::vector<std::string_view> split_paragraphs(std::string_view text);

// Reads the text with the voice of `reference` (mono, 24,000 Hz; at most its
// first 15 s are used). `models` is voice_clone_model_set() over the models
// folder: its missing files are fetched with `client` first, without
// progress. The error is its text with its causes ("cancelled" once
// `cancel` is raised).
std::expected<Speech, std::string> speak_with_voice_clone(std::string_view text,
                                                          std::span<const float> reference,
                                                          const Progress& cancel, const ModelSet& models,
                                                          const net::Client& client);

// The own-voice preview: kVoiceJobText read with all of `reference` (the
// caller bounds it), sending Stage{1, fraction} on `progress` (0 first, then
// rising within each chunk and the chunk's end); a send nobody receives is
// ignored. Otherwise as speak_with_voice_clone.
std::expected<Speech, std::string> run_voice_job(std::span<const float> reference, const Progress& cancel,
                                                 Sender<VoiceJobMsg> progress, const ModelSet& models,
                                                 const net::Client& client);

}  // namespace cw::speech
