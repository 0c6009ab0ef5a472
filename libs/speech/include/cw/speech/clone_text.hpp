// How the voice-cloning reading cuts a sentence into chunks the model takes
// in one call, and when each word of a chunk is spoken.
//
// Pure functions: call them from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cw/speech/speech_services.hpp"

namespace cw::speech {

// Chunks the voice-cloning model takes in one call, at most this many
// characters (Unicode scalar values) where the words allow.
inline constexpr std::size_t kCloneChunkChars = 300;

// The text as its only chunk, unchanged, when it has at most 300 characters;
// otherwise cut at the word boundary nearest its middle (a boundary after a
// word ending in "," or ";" counts a quarter of its distance; the earlier
// wins a tie) and each half cut again. The chunks of a cut text hold its
// words joined by single spaces. A long text of fewer than two words stays
// one chunk.
std::vector<std::string> split_clone_text(std::string_view text);

// One time for every whitespace-separated word, in order: the words share
// the span from `start` to `end` in proportion to their length in
// characters, each followed by one character's share as a gap.
std::vector<WordTime> estimate_word_times(std::string_view text, double start, double end);

}  // namespace cw::speech
