/*
 * Builds small voice model folders for the tests. A Python script writes the graphs once per
 * process; each model copies them, then gets its own tokenizer and logit table.
 */
#include "clone_graphs.hpp"

#include <gtest/gtest.h>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/testing/files.hpp"

namespace cw::speech::testing {

namespace fs = std::filesystem;

LogitTable four_tokens_then_end() {
  LogitTable table;
  // A repeated token's positive logit is divided by 1.2 each time: 7 falls from 1.0 to 0.83, 0.69,
  // 0.58 and 0.48, so after four the end token's 0.5 wins.
  table.everywhere(7, 1.0f).everywhere(6562, 0.5f);
  table.fill(kMisfitRow, -100.0f).set(kMisfitRow, 13, 2.0f).set(kMisfitRow, 6562, 1.0f);
  return table;
}

std::string byte_tokenizer() {
  std::string vocab = R"("<|endoftext|>": 0, "Ġ": 32)";
  for (char c = 33; c <= 126; ++c) {
    // JSON needs a backslash before these two. Ids equal the ASCII codes, so "hi" encodes as 104,
    // 105.
    const std::string key = c == '"' || c == '\\' ? std::string{'\\', c} : std::string{c};
    vocab += ", \"" + key + "\": " + std::to_string(static_cast<int>(c));
  }
  return R"({"model": {"vocab": {)" + vocab +
         R"(}, "merges": []}, "added_tokens": [{"id": 0, "content": "<|endoftext|>"}]})";
}

const fs::path& clone_graphs() {
  static const auto folder = [] {
    // Static, so the folder outlives this call and the graphs stay until the process ends.
    static cw::testing::TempFolder temp;
    auto ran =
        cw::run_capture(cw::Command("/usr/bin/python3", {CW_CLONE_GRAPHS_SCRIPT, temp.path().string()}));
    if (!ran || !ran->status.success()) {
      ADD_FAILURE() << "writing the graphs: " << (ran ? ran->stderr_bytes : ran.error().to_string());
    }
    return temp.path();
  }();
  return folder;
}

void write_clone_model(const fs::path& folder, const LogitTable& table, std::string_view variant,
                       std::string_view tokenizer) {
  fs::create_directories(folder / "onnx");
  ASSERT_TRUE(write_file_atomic(folder / "tokenizer.json", tokenizer));
  for (const std::string graph :
       {"speech_encoder", "embed_tokens", "language_model", "conditional_decoder"}) {
    fs::path from = clone_graphs() / "onnx";
    // A variant holds only the graphs it changes; the others come from the base set.
    if (!variant.empty() && fs::exists(clone_graphs() / variant / "onnx" / (graph + "_q4.onnx")))
      from = clone_graphs() / variant / "onnx";
    for (const std::string suffix : {"_q4.onnx", "_q4.onnx_data"})
      fs::copy_file(from / (graph + suffix), folder / "onnx" / (graph + suffix),
                    fs::copy_options::overwrite_existing);
  }
  // Must follow the copies, which would overwrite the table with the script's data.
  ASSERT_TRUE(write_file_atomic(folder / "onnx" / "language_model_q4.onnx_data",
                                std::string_view(reinterpret_cast<const char*>(table.values.data()),
                                                 table.values.size() * sizeof(float))));
}

}  // namespace cw::speech::testing
