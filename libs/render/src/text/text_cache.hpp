// What the renderers keep between calls on one thread: shaped texts and the
// coverage of a text drawn at one place on a canvas of one size. Captions
// and titles are drawn again for every change of a word's reveal, with the
// same words at the same places, so most calls find everything here. Both
// are exact memos: an entry is what the uncached path would compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cw/render/text/text.hpp"

namespace cw::render::detail {

// A text's coverage where it met a canvas: the rectangle its glyphs were
// drawn into (canvas pixels, right and bottom exclusive) and the values
// inside it, row by row. Outside it the canvas would have stayed 0.
struct TextCoverage {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<float> values;
  [[nodiscard]] bool empty() const { return x1 == x0 || y1 == y0; }
  [[nodiscard]] std::uint32_t width() const { return x1 - x0; }
  [[nodiscard]] const float* row(std::uint32_t y) const {
    return values.data() + std::size_t{y - y0} * width();
  }
};

// A cache bounded by bytes, in two generations: a full generation becomes
// the old one and the one before it is dropped; what is found in the old
// generation moves to the new one. Entries are shared, so a value in use
// outlives its eviction.
template <typename T>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t budget) : budget_(budget) {}

  template <typename Make, typename Bytes>
  std::shared_ptr<const T> get(const std::string& key, Make&& make, Bytes&& bytes_of) {
    if (auto it = current_.find(key); it != current_.end()) return it->second.value;
    Entry entry;
    if (auto it = previous_.find(key); it != previous_.end()) {
      entry = std::move(it->second);
      previous_.erase(it);
    } else {
      auto value = std::make_shared<const T>(make());
      entry.bytes = key.size() + bytes_of(*value) + 64;
      entry.value = std::move(value);
      if (entry.bytes > budget_) return entry.value;  // larger than the whole cache: not kept
    }
    if (used_ + entry.bytes > budget_) {
      previous_ = std::move(current_);
      current_.clear();
      used_ = 0;
    }
    used_ += entry.bytes;
    return current_.emplace(key, std::move(entry)).first->second.value;
  }

 private:
  struct Entry {
    std::shared_ptr<const T> value;
    std::size_t bytes = 0;
  };
  std::size_t budget_;
  std::size_t used_ = 0;
  std::unordered_map<std::string, Entry> current_, previous_;
};

std::shared_ptr<const ShapedText> shaped_text(const FontSet& set, std::string_view text);
// The coverage draw_text_coverage would add to a zeroed canvas of
// width × height.
std::shared_ptr<const TextCoverage> text_coverage(const FontSet& set, std::string_view text, float pen_x,
                                                  float baseline_y, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace cw::render::detail
