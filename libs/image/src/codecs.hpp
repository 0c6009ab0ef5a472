// The decoders behind decode_image, one per format, and what they share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cw/image/image.hpp"

namespace cw::image::detail {

Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<Image> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// TooLarge unless both sides are 1..kMaxSide and the pixels within the budget.
Result<void> check_size(const std::string& format, std::uint64_t width, std::uint64_t height,
                        const DecodeLimits& limits);
// An image of that size with every byte zero; the size must have passed check_size.
Image blank(std::uint32_t width, std::uint32_t height);
// InvalidInput unless the view's sides are 1..limit and its bytes match them.
Result<void> check_view(const std::string& format, const ImageView& image, std::uint64_t limit);

}  // namespace cw::image::detail
