#include "store_text.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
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
  bool finite = true;
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void plan(json::Value& v, int level, int depth) {
    if (!(v.is_array() || v.is_object()) || entries(v) == 0 || depth >= search_depth) {
      finite_ = put_whole(literal(), v, level) && finite_;
      return;
    }
    const bool is_array = v.is_array();
    const std::size_t n = entries(v);
    literal() += is_array ? '[' : '{';
    if (n >= long_list) {
      for (std::size_t b = 0; b < n; b += run_length) {
        runs_.push_back({&v, b, std::min(n, b + run_length), level, {}, true});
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

  bool finish(unsigned threads) {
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
    bool finite = finite_;
    for (const auto& piece : pieces_) {
      if (const auto* text = std::get_if<std::string>(&piece)) {
        out_ += *text;
      } else {
        const Run& run = runs_[std::get<std::size_t>(piece)];
        out_ += run.text;
        finite = finite && run.finite;
      }
    }
    return finite;
  }

 private:
  // Writes one value whole, ready for its file.
  static bool put_whole(std::string& out, json::Value& v, int level) {
    bool finite = all_finite(v);
    integerize_whole_floats(v);
    json::write_pretty(out, v, level);
    return finite;
  }

  static void write_run(Run& run) {
    json::Value& v = *run.container;
    for (std::size_t i = run.begin; i < run.end; ++i) {
      new_line(run.text, i == 0, run.level + 1);
      if (v.is_array()) {
        run.finite = put_whole(run.text, v.as_array()[i], run.level + 1) && run.finite;
      } else {
        auto& [key, child] = v.as_object().at_index(i);
        json::write_string(run.text, key);
        run.text += ": ";
        run.finite = put_whole(run.text, child, run.level + 1) && run.finite;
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
  bool finite_ = true;
};

}  // namespace

bool write_file_pretty(std::string& out, json::Value& value, int level, unsigned threads) {
  Writer writer(out);
  writer.plan(value, level, 0);
  return writer.finish(threads);
}

}  // namespace cw::project::detail
