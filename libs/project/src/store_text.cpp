#include "store_text.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <variant>
#include <vector>

#include "cw/project/numbers.hpp"

namespace cw::project::detail {
namespace {

// A container with this many entries is written in runs of `run_length`
// entries; only the first levels of the tree are searched for them (the
// lists of a project lie at most six levels down: scenes, a scene, its
// tracks, a track, its clips).
constexpr std::size_t long_list = 128;
constexpr std::size_t run_length = 64;
constexpr int search_depth = 6;

std::size_t entries(const json::Value& v) {
  return v.is_array() ? v.as_array().size() : v.as_object().size();
}

// A line break after a comma (unless first) and the indentation of `level`.
void new_line(std::string& out, bool first, int level) {
  if (!first) out += ',';
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Entries [begin, end) of a container at `level`, each on its own line.
struct Run {
  json::Value* container = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
  int level = 0;
  std::string text;
  FileReady ready;
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void plan(json::Value& v, int level, int depth) {
    if (!(v.is_array() || v.is_object()) || entries(v) == 0 || depth >= search_depth) {
      put_whole(literal(), v, level, ready_);
      return;
    }
    const bool is_array = v.is_array();
    const std::size_t n = entries(v);
    ready_.depth = std::max(ready_.depth, level + 1);
    literal() += is_array ? '[' : '{';
    if (n >= long_list) {
      for (std::size_t b = 0; b < n; b += run_length) {
        runs_.push_back({&v, b, std::min(n, b + run_length), level, {}, {}});
        pieces_.emplace_back(runs_.size() - 1);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        new_line(literal(), i == 0, level + 1);
        if (is_array) {
          plan(v.as_array()[i], level + 1, depth + 1);
        } else {
          auto& [key, child] = v.as_object().at_index(i);
          json::write_string(literal(), key);
          literal() += ": ";
          plan(child, level + 1, depth + 1);
        }
      }
    }
    new_line(literal(), true, level);
    literal() += is_array ? ']' : '}';
  }

  FileReady finish(unsigned threads) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < runs_.size();)
        write_run(runs_[i]);
    };
    {
      std::vector<std::jthread> helpers;
      std::size_t extra = std::min<std::size_t>(threads > 0 ? threads - 1 : 0, runs_.size() / 2);
      for (std::size_t t = 0; t < extra; ++t) {
        helpers.emplace_back(work);
        pthread_setname_np(helpers.back().native_handle(), "cw-save-text");
      }
      work();
    }
    std::size_t total = 0;
    for (const auto& piece : pieces_)
      total += std::holds_alternative<std::string>(piece) ? std::get<std::string>(piece).size()
                                                          : runs_[std::get<std::size_t>(piece)].text.size();
    out_.reserve(out_.size() + total);
    FileReady ready = ready_;
    for (const auto& piece : pieces_) {
      if (const auto* text = std::get_if<std::string>(&piece)) {
        out_ += *text;
      } else {
        const Run& run = runs_[std::get<std::size_t>(piece)];
        out_ += run.text;
        ready.finite = ready.finite && run.ready.finite;
        ready.depth = std::max(ready.depth, run.ready.depth);
      }
    }
    return ready;
  }

 private:
  // Writes one value whole, ready for its file, noting what it is like.
  static void put_whole(std::string& out, json::Value& v, int level, FileReady& noted) {
    const FileReady ready = make_file_ready(v);
    noted.finite = noted.finite && ready.finite;
    noted.depth = std::max(noted.depth, level + ready.depth);
    json::write_pretty(out, v, level);
  }

  static void write_run(Run& run) {
    json::Value& v = *run.container;
    for (std::size_t i = run.begin; i < run.end; ++i) {
      new_line(run.text, i == 0, run.level + 1);
      if (v.is_array()) {
        put_whole(run.text, v.as_array()[i], run.level + 1, run.ready);
      } else {
        auto& [key, child] = v.as_object().at_index(i);
        json::write_string(run.text, key);
        run.text += ": ";
        put_whole(run.text, child, run.level + 1, run.ready);
      }
    }
  }

  std::string& literal() {
    if (pieces_.empty() || !std::holds_alternative<std::string>(pieces_.back()))
      pieces_.emplace_back(std::string());
    return std::get<std::string>(pieces_.back());
  }

  std::string& out_;
  // The text in order: literal text, or the index of a run.
  std::vector<std::variant<std::string, std::size_t>> pieces_;
  std::vector<Run> runs_;
  FileReady ready_;
};

// The longest text json::write_float gives: a sign, 17 digits, a point and
// the exponent ("-2.2250738585072014e-308"), or "-0.0000" and 17 digits.
constexpr std::uint64_t longest_float = 24;

std::uint64_t decimal_digits(std::uint64_t n) {
  std::uint64_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// A text in quotes, each byte that is escaped counted at its longest (\u00XX).
std::uint64_t most_string_bytes(std::string_view text) {
  std::uint64_t n = text.size() + 2;
  for (unsigned char c : text) {
    if (c < 0x20)
      n += 5;
    else if (c == '"' || c == '\\')
      n += 1;
  }
  return n;
}

// The digits of `i`, with its sign.
std::uint64_t signed_digits(std::int64_t i) {
  return (i < 0) + decimal_digits(i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i));
}

// The fewest bytes a float takes in the text: one that is not whole stays a
// float ("0.5", "1e-07"); a whole one below 10^15 is surely made an integer
// (the bound is 2^53) and takes its digits; a larger one at least a byte.
std::uint64_t least_float_bytes(double f) {
  if (std::trunc(f) != f) return 3;
  if (!(std::fabs(f) < 1e15)) return 1;
  return signed_digits(static_cast<std::int64_t>(f));
}

// The text's size, between the fewest and the most bytes it may take.
struct Bytes {
  std::uint64_t least = 0;
  std::uint64_t most = 0;
  Bytes& operator+=(Bytes b) {
    least += b.least;
    most += b.most;
    return *this;
  }
};

Bytes text_bytes(const json::Value& v, int level, int& deepest) {
  switch (v.kind()) {
    case json::Kind::Null:
      return {4, 4};
    case json::Kind::Bool:
      return {4, 5};
    case json::Kind::UInt: {
      const std::uint64_t n = decimal_digits(v.as_uint());
      return {n, n};
    }
    case json::Kind::Int: {
      const std::uint64_t n = signed_digits(v.as_int());
      return {n, n};
    }
    case json::Kind::Float:
      return {least_float_bytes(v.as_float()), longest_float};
    case json::Kind::String:
      return {v.as_string().size() + 2, most_string_bytes(v.as_string())};
    case json::Kind::Array:
    case json::Kind::Object:
      break;
  }
  deepest = std::max(deepest, level + 1);
  if (entries(v) == 0) return {2, 2};
  // "[", each entry on a line of its own after a comma, "\n", the indentation,
  // "]" (the last entry's comma counted at most, not at least).
  const auto line = static_cast<std::uint64_t>(level + 1) * 2 + 2;
  const std::uint64_t frame = 2 + static_cast<std::uint64_t>(level) * 2;
  Bytes n{frame, frame + 1};
  if (v.is_array()) {
    for (const json::Value& element : v.as_array()) {
      n += {line, line};
      n += text_bytes(element, level + 1, deepest);
    }
  } else {
    for (const auto& [key, child] : v.as_object()) {
      n += {line + key.size() + 4, line + most_string_bytes(key) + 2};
      n += text_bytes(child, level + 1, deepest);
    }
  }
  return n;
}

}  // namespace

TextBound pretty_text_bound(const json::Value& value, int level) {
  TextBound bound;
  bound.depth = level;
  const Bytes bytes = text_bytes(value, level, bound.depth);
  bound.least_bytes = bytes.least;
  bound.most_bytes = bytes.most;
  return bound;
}

FileReady write_file_pretty(std::string& out, json::Value& value, int level, unsigned threads) {
  Writer writer(out);
  writer.plan(value, level, 0);
  return writer.finish(threads);
}

}  // namespace cw::project::detail
