// A texture manager for headless benchmark frames: it hands out ids and
// keeps nothing, so a frame's texture work costs only the toolkit's side.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cw/ui/context.hpp"

namespace cw::bench {

class NullTextures : public ui::TextureManager {
 public:
  ui::TextureId create(std::string_view, int, int, std::span<const std::uint8_t>,
                       ui::TextureOptions) override {
    return ++next_;
  }
  void free(ui::TextureId) override {}
  bool update(ui::TextureId, int, int, std::span<const std::uint8_t>) override { return true; }

 private:
  ui::TextureId next_ = 0;
};

}  // namespace cw::bench
