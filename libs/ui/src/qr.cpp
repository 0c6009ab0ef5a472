/*
 * Encodes text through libqrencode into a row-by-row grid of dark flags, or gives nothing on
 * failure.
 */
#include "cw/ui/qr.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace cw::ui {

std::optional<QrCode> encode_qr(std::string_view text) {
  // The encoder is handed a C string, so a NUL would cut the text short unnoticed.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(s.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return std::nullopt;
  QrCode out;
  out.size = code->width;
  out.dark.resize(static_cast<std::size_t>(out.size) * static_cast<std::size_t>(out.size));
  // The lowest bit alone tells dark from light.
  for (std::size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

}  // namespace cw::ui
