#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace cw::speech::testing {
namespace {

constexpr std::int32_t kVocab = 51864;  // English only: the special tokens follow the text ones
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kHeads = 2;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFft = 201;
constexpr std::int32_t kEot = 50256;
constexpr std::int32_t kTimestampBegin = 50363;  // <|0.00|>, then one token per 20 ms

enum Type : std::int32_t { F32 = 0, F16 = 1 };

// The value of element i of a tensor.
using Fill = std::function<float(std::int64_t i)>;

// Half floats between -1/64 and 1/64 (sign, exponent 2^-7, a varied
// mantissa), so that nothing divides by zero.
std::uint16_t varied_half(std::int64_t i) {
  return static_cast<std::uint16_t>(((i % 2) << 15) | (0x08 << 10) | ((i * 37) % 1024));
}

// A float that F16 holds exactly (a small integer), as a half float.
std::uint16_t to_half(float v) {
  if (v == 0) return 0;
  const std::uint16_t sign = v < 0 ? 0x8000 : 0;
  auto m = static_cast<std::uint32_t>(v < 0 ? -v : v);
  int e = 0;
  while ((m >> (e + 1)) != 0) ++e;
  const std::uint32_t mantissa = ((m << 10) >> e) & 0x3ff;
  return static_cast<std::uint16_t>(sign | ((e + 15) << 10) | mantissa);
}

class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary) {}

  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  // ne in ggml's order (the fastest dimension first). F32 tensors hold
  // `fill`, F16 ones `half` (varied_half unless told).
  void tensor(const std::string& name, std::initializer_list<std::int32_t> ne, Type type, float fill = 0,
              const Fill& half = {}) {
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
        f32(half ? half(i) : fill);
      } else {
        const std::uint16_t h = half ? to_half(half(i)) : varied_half(i);
        out_.write(reinterpret_cast<const char*>(&h), sizeof h);
      }
    }
  }

 private:
  std::ofstream out_;
};

struct Shape {
  std::int32_t state = 8;
  std::vector<std::string> words;  // the first text tokens; the library names the rest itself
  Fill block{};                    // of every F16 block matrix (none: varied)
  Fill token_embedding{};
  Fill decoder_positions{};  // F32, none: zero
};

void layer(Writer& w, const Shape& shape, const std::string& prefix, bool cross) {
  const std::int32_t s = shape.state;
  auto attention = [&](const std::string& a) {
    w.tensor(prefix + a + "_ln.weight", {s}, F32, 1);
    w.tensor(prefix + a + "_ln.bias", {s}, F32);
    w.tensor(prefix + a + ".query.weight", {s, s}, F16, 0, shape.block);
    w.tensor(prefix + a + ".query.bias", {s}, F32);
    w.tensor(prefix + a + ".key.weight", {s, s}, F16, 0, shape.block);
    w.tensor(prefix + a + ".value.weight", {s, s}, F16, 0, shape.block);
    w.tensor(prefix + a + ".value.bias", {s}, F32);
    w.tensor(prefix + a + ".out.weight", {s, s}, F16, 0, shape.block);
    w.tensor(prefix + a + ".out.bias", {s}, F32);
  };
  w.tensor(prefix + "mlp_ln.weight", {s}, F32, 1);
  w.tensor(prefix + "mlp_ln.bias", {s}, F32);
  w.tensor(prefix + "mlp.0.weight", {s, 4 * s}, F16, 0, shape.block);
  w.tensor(prefix + "mlp.0.bias", {4 * s}, F32);
  w.tensor(prefix + "mlp.2.weight", {4 * s, s}, F16, 0, shape.block);
  w.tensor(prefix + "mlp.2.bias", {s}, F32);
  attention("attn");
  if (cross) attention("cross_attn");
}

void write_model(const std::filesystem::path& path, const Shape& shape) {
  Writer w(path);
  const std::int32_t s = shape.state;
  w.i32(0x67676d6c);  // "ggml"
  for (std::int32_t v : {kVocab, kAudioCtx, s, kHeads, 1, kTextCtx, s, kHeads, 1, kMels, 1 /* F16 */})
    w.i32(v);
  w.i32(kMels);
  w.i32(kFft);
  for (std::int32_t i = 0; i < kMels * kFft; ++i) w.f32(i % kFft == i / kFft ? 1.0f : 0.0f);
  w.i32(static_cast<std::int32_t>(shape.words.size()));
  for (const auto& word : shape.words) {
    w.i32(static_cast<std::int32_t>(word.size()));
    w.bytes(word);
  }
  w.tensor("encoder.positional_embedding", {s, kAudioCtx}, F32);
  w.tensor("encoder.conv1.weight", {3, kMels, s}, F16, 0, shape.block);
  w.tensor("encoder.conv1.bias", {1, s}, F32);
  w.tensor("encoder.conv2.weight", {3, s, s}, F16, 0, shape.block);
  w.tensor("encoder.conv2.bias", {1, s}, F32);
  w.tensor("encoder.ln_post.weight", {s}, F32, 1);
  w.tensor("encoder.ln_post.bias", {s}, F32);
  layer(w, shape, "encoder.blocks.0.", false);
  w.tensor("decoder.positional_embedding", {s, kTextCtx}, F32, 0, shape.decoder_positions);
  w.tensor("decoder.token_embedding.weight", {s, kVocab}, F16, 0, shape.token_embedding);
  w.tensor("decoder.ln.weight", {s}, F32, 1);
  w.tensor("decoder.ln.bias", {s}, F32);
  layer(w, shape, "decoder.blocks.0.", true);
}

// Row r of the Sylvester-Hadamard matrix of order n (a power of 2): rows
// 1… are orthogonal, of ±1 and zero mean.
float hadamard(std::int32_t r, std::int32_t c) {
  return (std::popcount(static_cast<std::uint32_t>(r & c)) % 2) != 0 ? -1.0f : 1.0f;
}

}  // namespace

void write_tiny_whisper_model(const std::filesystem::path& path) {
  write_model(path, {8, {" ", "a", "b", "c", " the", " speech", "."}, {}, {}, {}});
}

void write_steered_whisper_model(const std::filesystem::path& path, const std::vector<SteeredToken>& says) {
  // Every block adds nothing, so what the decoder sees at position p is the
  // embedding of its input token plus that of p. Position p carries a large
  // multiple of the p-th zero-mean orthogonal vector, and the (tied)
  // embedding of the token wanted after p points the same way: greedy
  // decoding says `says`, then ends.
  constexpr std::int32_t kState = 16;
  constexpr float kPull = 64;
  constexpr float kScale = 4;  // of the embeddings: logits far above the 1501 timestamps' sum
  Shape shape;
  shape.state = kState;
  shape.words = {" "};
  std::vector<std::int32_t> wanted;  // token after position p (0 is the start token)
  for (const auto& t : says) {
    if (!t.text) {
      wanted.push_back(kTimestampBegin + t.timestamp / 2);
      continue;
    }
    auto at = std::find(shape.words.begin(), shape.words.end(), *t.text);
    if (at == shape.words.end()) at = shape.words.insert(shape.words.end(), *t.text);
    wanted.push_back(static_cast<std::int32_t>(at - shape.words.begin()));
  }
  wanted.push_back(kEot);
  if (wanted.size() >= static_cast<std::size_t>(kState)) std::abort();  // one vector per position
  shape.block = [](std::int64_t) { return 0.0f; };
  shape.decoder_positions = [](std::int64_t i) {
    const auto p = static_cast<std::int32_t>(i / kState);
    const auto c = static_cast<std::int32_t>(i % kState);
    return p + 1 < kState ? kPull * hadamard(p + 1, c) : 0.0f;
  };
  shape.token_embedding = [wanted, kScale](std::int64_t i) {
    const auto token = static_cast<std::int32_t>(i / kState);
    const auto c = static_cast<std::int32_t>(i % kState);
    float v = 0;
    for (std::size_t p = 0; p < wanted.size(); ++p)
      if (wanted[p] == token) v += kScale * hadamard(static_cast<std::int32_t>(p) + 1, c);
    return v;
  };
  write_model(path, shape);
}

}  // namespace cw::speech::testing
