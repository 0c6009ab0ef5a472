// Frames piped from ffmpeg as 4:2:0 and turned into RGBA or BGRA here: a
// third of the bytes through the pipe, the conversion spread over threads.
//
// Only sources whose conversion we repeat exactly as ffmpeg does take this
// path; everything else is converted by ffmpeg itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "bands.hpp"
#include "cw/media/probe.hpp"

namespace cw::media::yuv {

enum class Matrix { Bt601, Bt709 };

struct Format {
  Matrix matrix = Matrix::Bt601;
  bool full_range = false;
  bool jpeg = false;  // ffmpeg names it yuvj420p
};

// The format of a stream this path can take, or none.
std::optional<Format> format_of(const StreamInfo& stream);

// Converts rows [row_begin, row_end) (even bounds) of a packed 4:2:0 frame
// into 4-byte pixels; `scratch` holds 3 × width values. Chroma is repeated
// over its 2 × 2 pixels, as ffmpeg's unscaled converter does.
void convert_rows(const Format& format, const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                  std::uint32_t row_begin, std::uint32_t row_end, std::uint8_t* out, bool bgra,
                  std::span<std::int16_t> scratch);

// Reads 4:2:0 frames from ffmpeg's output one ahead on its own thread and
// converts each over a small pool of workers.
//
// Threads: one reader ("cw-yuv-read": owns the descriptor, fills the frame
// slots in turn) and up to three converters ("cw-yuv-band1".."3", each a
// fixed band of rows). All are
// stopped and joined by the destructor; the reader is woken from its wait
// on the pipe through an eventfd. One thread at a time may call next().
class Pipeline {
 public:
  // Takes a duplicate of `fd`; width and height are even.
  static std::expected<std::unique_ptr<Pipeline>, std::error_code> start(int fd, Format format,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height, bool bgra);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The next frame converted into `out` (width × height × 4 bytes). The
  // value is the number of 4:2:0 bytes read: the whole frame, 0 at the end
  // of the stream, fewer for a frame cut short. After the end or an error
  // the same answer is given again. With `repeated`, a whole frame whose
  // 4:2:0 bytes are those of the frame before it is not converted: `out`
  // is left as it is and *repeated set (the caller keeps the last picture).
  std::expected<std::size_t, std::error_code> next(std::span<std::uint8_t> out, bool* repeated = nullptr);
  [[nodiscard]] std::size_t frame_bytes() const { return frame_bytes_; }

 private:
  Pipeline(int fd, int wake_fd, Format format, std::uint32_t width, std::uint32_t height, bool bgra);
  void read_ahead(std::stop_token stop);
  std::expected<std::size_t, std::error_code> read_frame(std::uint8_t* into);
  void convert_band(std::size_t band);

  int fd_ = -1;
  int wake_fd_ = -1;
  Format format_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool bgra_ = false;
  std::size_t frame_bytes_ = 0;
  std::size_t bands_ = 1;
  std::vector<std::int16_t> scratch_;  // each band's chroma terms

  // Read-ahead slots, used in turn, guarded by mutex_. A few frames of
  // room keep the pipe drained while the frame being handed out converts,
  // so that ffmpeg, which decodes in bursts, seldom waits on a full pipe.
  // The last frame handed out keeps its slot until the next one, to be
  // compared with it.
  static constexpr std::size_t kSlots = 5;
  std::mutex mutex_;
  std::condition_variable_any slot_changed_;
  std::vector<std::uint8_t> slots_[kSlots];
  bool full_[kSlots] = {};
  std::expected<std::size_t, std::error_code> got_[kSlots];
  std::size_t current_ = 0;
  std::optional<std::size_t> held_;  // the slot of the last whole frame handed out
  std::optional<std::expected<std::size_t, std::error_code>> last_;  // the end or an error, repeated

  // The conversion job, set before each run of the pool.
  const std::uint8_t* job_in_ = nullptr;
  std::uint8_t* job_out_ = nullptr;

  // Last, so that they stop before anything they use goes.
  std::optional<BandPool> pool_;
  std::jthread reader_;
};

}  // namespace cw::media::yuv
