// QR codes (ISO/IEC 18004) at error-correction level M through libqrencode.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace cw::ui {

struct QrCode {
  int size = 0;            // modules per side
  std::vector<bool> dark;  // row-major, top row first
  [[nodiscard]] bool at(int row, int col) const { return dark[static_cast<std::size_t>(row * size + col)]; }
};

// The smallest code for `text`; none when it is too long for any version, or
// when it holds a NUL byte (the encoder would silently stop there).
std::optional<QrCode> encode_qr(std::string_view text);

}  // namespace cw::ui
