#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace cw::speech::testing {
namespace {

constexpr std::int32_t kVocab = 51864;  // English only: the special tokens follow the text ones
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kState = 8;
constexpr std::int32_t kHeads = 2;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFft = 201;

enum Type : std::int32_t { F32 = 0, F16 = 1 };

class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary) {}

  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  // ne in ggml's order (the fastest dimension first). F32 tensors hold
  // `fill`, F16 ones small varied values, so nothing divides by zero.
  void tensor(const std::string& name, std::initializer_list<std::int32_t> ne, Type type, float fill = 0) {
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(type);
    std::int64_t count = 1;
    for (auto n : ne) {
      i32(n);
      count *= n;
    }
    bytes(name);
    for (std::int64_t i = 0; i < count; ++i) {
      if (type == F32) {
        f32(fill);
      } else {
        // Half floats between -1/64 and 1/64 (sign, exponent 2^-7, a varied mantissa).
        std::uint16_t half = static_cast<std::uint16_t>(((i % 2) << 15) | (0x08 << 10) | ((i * 37) % 1024));
        out_.write(reinterpret_cast<const char*>(&half), sizeof half);
      }
    }
  }

 private:
  std::ofstream out_;
};

void layer(Writer& w, const std::string& prefix, bool cross) {
  const std::int32_t s = kState;
  auto attention = [&](const std::string& a) {
    w.tensor(prefix + a + "_ln.weight", {s}, F32, 1);
    w.tensor(prefix + a + "_ln.bias", {s}, F32);
    w.tensor(prefix + a + ".query.weight", {s, s}, F16);
    w.tensor(prefix + a + ".query.bias", {s}, F32);
    w.tensor(prefix + a + ".key.weight", {s, s}, F16);
    w.tensor(prefix + a + ".value.weight", {s, s}, F16);
    w.tensor(prefix + a + ".value.bias", {s}, F32);
    w.tensor(prefix + a + ".out.weight", {s, s}, F16);
    w.tensor(prefix + a + ".out.bias", {s}, F32);
  };
  w.tensor(prefix + "mlp_ln.weight", {s}, F32, 1);
  w.tensor(prefix + "mlp_ln.bias", {s}, F32);
  w.tensor(prefix + "mlp.0.weight", {s, 4 * s}, F16);
  w.tensor(prefix + "mlp.0.bias", {4 * s}, F32);
  w.tensor(prefix + "mlp.2.weight", {4 * s, s}, F16);
  w.tensor(prefix + "mlp.2.bias", {s}, F32);
  attention("attn");
  if (cross) attention("cross_attn");
}

}  // namespace

void write_tiny_whisper_model(const std::filesystem::path& path) {
  Writer w(path);
  w.i32(0x67676d6c);  // "ggml"
  for (std::int32_t v :
       {kVocab, kAudioCtx, kState, kHeads, 1, kTextCtx, kState, kHeads, 1, kMels, 1 /* F16 */})
    w.i32(v);
  w.i32(kMels);
  w.i32(kFft);
  for (std::int32_t i = 0; i < kMels * kFft; ++i) w.f32(i % kFft == i / kFft ? 1.0f : 0.0f);
  // The first text tokens; the library names the rest itself.
  const std::vector<std::string> words = {" ", "a", "b", "c", " the", " speech", "."};
  w.i32(static_cast<std::int32_t>(words.size()));
  for (const auto& word : words) {
    w.i32(static_cast<std::int32_t>(word.size()));
    w.bytes(word);
  }
  const std::int32_t s = kState;
  w.tensor("encoder.positional_embedding", {s, kAudioCtx}, F32);
  w.tensor("encoder.conv1.weight", {3, kMels, s}, F16);
  w.tensor("encoder.conv1.bias", {1, s}, F32);
  w.tensor("encoder.conv2.weight", {3, s, s}, F16);
  w.tensor("encoder.conv2.bias", {1, s}, F32);
  w.tensor("encoder.ln_post.weight", {s}, F32, 1);
  w.tensor("encoder.ln_post.bias", {s}, F32);
  layer(w, "encoder.blocks.0.", false);
  w.tensor("decoder.positional_embedding", {s, kTextCtx}, F32);
  w.tensor("decoder.token_embedding.weight", {s, kVocab}, F16);
  w.tensor("decoder.ln.weight", {s}, F32, 1);
  w.tensor("decoder.ln.bias", {s}, F32);
  layer(w, "decoder.blocks.0.", true);
}

}  // namespace cw::speech::testing
