// A GIF's first frame through giflib, placed on a transparent canvas of the
// logical screen's size, as viewers show it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "codecs.hpp"

namespace cw::image::detail {

namespace {

const std::string kGif = "GIF";

struct GifInput {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// The read callback giflib calls for its input. It copies at most what is left after `at`, so `at`
// never passes the end of the bytes. With 3 bytes left and 10 asked for it copies 3 and returns 3,
// and giflib takes the short count as a failed read.
int read_gif_bytes(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(count, 0)), input->bytes.size() - input->at);
  std::memcpy(out, input->bytes.data() + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

// Closes the decoder on every return after a successful open. The close's own error is dropped,
// since by then the result is already settled.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// GifErrorString gives null for a code it doesn't know, hence the fallback text.
ImageError gif_error(int code) {
  const char* text = GifErrorString(code);
  return ImageError::corrupt(kGif, text != nullptr ? text : "unknown error");
}

// Rows of an interlaced frame arrive in four passes.
std::uint32_t interlaced_row(std::uint32_t index, std::uint32_t height) {
  static constexpr std::uint32_t start[] = {0, 4, 2, 1};
  static constexpr std::uint32_t step[] = {8, 8, 4, 2};
  // Each pass takes its share off `index` until the rest falls inside one. For height 10 the
  // passes hold 2, 1, 2 and 5 rows; index 3 becomes 1, then 0, and lands in the third pass as row
  // 2.
  for (int pass = 0; pass < 4; ++pass) {
    const std::uint32_t rows =
        height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (index < rows) return start[pass] + index * step[pass];
    index -= rows;
  }
  return height;  // not reached for index < height
}

}  // namespace

Result<Image> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // giflib keeps a pointer to `input` and reads through it until the close, so it is declared
  // before `closer` and outlives it.
  GifInput input{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, read_gif_bytes, &error);
  if (gif == nullptr) return std::unexpected(gif_error(error));
  GifCloser closer{gif};

  // -1 equals no pixel index, so by default nothing is transparent.
  int transparent = -1;
  while (true) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE)
      return std::unexpected(ImageError::corrupt(kGif, "the file holds no image"));
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        // The last graphics control block before the image wins; one with the flag clear undoes an
        // earlier index.
        transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
      }
      // The remaining sub-blocks have to be read up to the null block, or the next record would
      // start in the middle of this extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      return std::unexpected(gif_error(gif->Error));
    }
    break;
  }

  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0)
    return std::unexpected(ImageError::corrupt(kGif, "the first frame has no size"));
  // The frame is checked apart from the screen because it may be the larger of the two, and its
  // width sizes the line buffer below.
  if (auto ok = check_size(kGif, static_cast<std::uint64_t>(frame.Width),
                           static_cast<std::uint64_t>(frame.Height), limits);
      !ok) {
    return std::unexpected(ok.error());
  }
  // A screen of 0 x 0 (some writers leave it so) takes the frame's extent.
  std::uint64_t width = static_cast<std::uint64_t>(std::max(gif->SWidth, 0));
  std::uint64_t height = static_cast<std::uint64_t>(std::max(gif->SHeight, 0));
  // One zero side replaces both. A frame 100 wide at Left 10 gives a canvas 110 wide, so the frame
  // keeps its offset.
  if (width == 0 || height == 0) {
    width = static_cast<std::uint64_t>(frame.Left) + static_cast<std::uint64_t>(frame.Width);
    height = static_cast<std::uint64_t>(frame.Top) + static_cast<std::uint64_t>(frame.Height);
  }
  if (auto ok = check_size(kGif, width, height, limits); !ok) return std::unexpected(ok.error());
  // The frame's own colour table takes precedence over the screen's.
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr)
    return std::unexpected(ImageError::corrupt(kGif, "the first frame has no colour table"));

  Image image = blank(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const auto frame_width = static_cast<std::uint32_t>(frame.Width);
  const auto frame_height = static_cast<std::uint32_t>(frame.Height);
  std::vector<GifPixelType> line(frame_width);
  for (std::uint32_t i = 0; i < frame_height; ++i) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
      return std::unexpected(gif_error(gif->Error));
    const std::uint64_t y =
        static_cast<std::uint64_t>(frame.Top) + (frame.Interlace ? interlaced_row(i, frame_height) : i);
    // Skips the row rather than ending the loop: in an interlaced frame a later line can belong
    // higher up, inside the canvas.
    if (y >= height) continue;
    for (std::uint32_t x = 0; x < frame_width; ++x) {
      const std::uint64_t cx = static_cast<std::uint64_t>(frame.Left) + x;
      // Columns only grow, so the rest of the line is outside as well.
      if (cx >= width) break;
      const int index = line[x];
      // Transparent pixels and indices past the table stay clear.
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& colour = map->Colors[index];
      std::uint8_t* p =
          image.rgba.data() + image.offset(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(y));
      p[0] = colour.Red;
      p[1] = colour.Green;
      p[2] = colour.Blue;
      p[3] = 255;
    }
  }
  return image;
}

}  // namespace cw::image::detail
