// The voice-cloning graphs of tests/write_clone_graphs.py and model folders
// made of them: the tokenizer, the four graphs and the language model's
// table of logits, which each test writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cw::speech::testing {

inline constexpr std::size_t kLogitCount = 6563;
// Rows 0 … 61 are the logits at those positions, row 62 at every later one;
// row 63 is taken when the language model's inputs do not fit each other.
inline constexpr std::size_t kTableRows = 64;
inline constexpr std::size_t kLaterRow = 62;
inline constexpr std::size_t kMisfitRow = 63;

// What the encoder makes of N samples.
inline constexpr std::size_t kFeatureRows = 2;
inline constexpr std::int64_t kSpeakerFrames = 3;
inline float speaker_value(std::size_t samples) {
  return static_cast<float>(samples) / 4;
}

struct LogitTable {
  // Every logit -100 unless set.
  std::vector<float> values = std::vector<float>(kTableRows * kLogitCount, -100.0f);
  LogitTable& set(std::size_t row, std::int64_t token, float logit) {
    values[row * kLogitCount + static_cast<std::size_t>(token)] = logit;
    return *this;
  }
  LogitTable& fill(std::size_t row, float logit) {
    std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(row * kLogitCount), kLogitCount, logit);
    return *this;
  }
  // The same logit for one token in every row.
  LogitTable& everywhere(std::int64_t token, float logit) {
    for (std::size_t row = 0; row < kTableRows; ++row) set(row, token, logit);
    return *this;
  }
};

// Token 7 four times, then the end (7's logit of 1 falls below the end's
// 0.5 once it has been said four times); misfit inputs say 13.
LogitTable four_tokens_then_end();

// A tokenizer.json: each visible ASCII byte is its own id ("Ġ", the space,
// 32), no merges, "<|endoftext|>" 0.
std::string byte_tokenizer();

// The folder holding the graphs (and their variants "short-speaker" and
// "no-present"), written by Debian's python3 on first use; removed when the
// program ends.
const std::filesystem::path& clone_graphs();

// A model folder at `folder` (made when missing): tokenizer.json, the four
// graphs (a variant's graph in place of its own), and the table as the
// language model's weights.
void write_clone_model(const std::filesystem::path& folder, const LogitTable& table,
                       std::string_view variant = {}, std::string_view tokenizer = byte_tokenizer());

}  // namespace cw::speech::testing
