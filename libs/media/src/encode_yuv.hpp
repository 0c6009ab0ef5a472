// Frames for the encoder turned from RGBA or BGRA into planar 4:2:0 here,
// on threads of our own, so that the pipe to ffmpeg carries 1.5 bytes a
// pixel instead of 4.
//
// The picture must be the one ffmpeg's scaler would have made from the same
// RGB frame (bicubic chroma, TV range), byte for byte: the same integer
// sums, the same filter taps and the same rounding, including where its x86
// vertical filter rounds differently from its C one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "yuv.hpp"

namespace cw::media::yuv {

// RGB to TV-range 4:2:0 for one frame size. Immutable once made; any number
// of threads may convert with it at once, each with its own scratch.
class FrameConverter {
 public:
  FrameConverter(Matrix matrix, std::uint32_t width, std::uint32_t height, bool bgra);

  // Y, then U, then V; chroma planes of ceil(width / 2) × ceil(height / 2).
  [[nodiscard]] std::size_t frame_bytes() const { return frame_bytes_; }
  [[nodiscard]] std::uint32_t chroma_height() const { return chroma_height_; }
  // Int16 values a band's scratch needs.
  [[nodiscard]] std::size_t scratch_size(std::uint32_t chroma_begin, std::uint32_t chroma_end) const;

  // Converts chroma rows [chroma_begin, chroma_end) and the luma rows they
  // cover from `rgb` (width × height × 4 bytes) into `out` (frame_bytes()).
  void convert(const std::uint8_t* rgb, std::uint8_t* out, std::uint32_t chroma_begin,
               std::uint32_t chroma_end, std::span<std::int16_t> scratch) const;

 private:
  // The source rows a band of chroma rows reads.
  [[nodiscard]] std::uint32_t first_source_row(std::uint32_t chroma_begin) const;
  [[nodiscard]] std::uint32_t end_source_row(std::uint32_t chroma_end) const;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t chroma_width_ = 0;
  std::uint32_t chroma_height_ = 0;
  std::size_t frame_bytes_ = 0;
  bool bgra_ = false;
  std::int32_t ry_ = 0, gy_ = 0, by_ = 0, ru_ = 0, gu_ = 0, bu_ = 0, rv_ = 0, gv_ = 0, bv_ = 0;
  // The vertical chroma filter: taps_ coefficients (12-bit) per chroma row,
  // starting at source row tap_pos_[row].
  std::size_t taps_ = 1;
  std::vector<std::int16_t> coefficients_;
  std::vector<std::int32_t> tap_pos_;
};

// Converts each frame over a few workers and writes it to ffmpeg's input on
// a thread of its own, so that the next frame converts while this one goes
// through the pipe.
//
// Threads: converters "cw-enc-N" (one band of rows each; the caller's thread
// converts the first band) and one writer "cw-enc-pipe" (the only user of
// the child's standard input while the pipeline runs). All are stopped and
// joined by the destructor. One thread at a time may call write() and
// flush().
class EncodePipeline {
 public:
  EncodePipeline(Process& child, Matrix matrix, std::uint32_t width, std::uint32_t height, bool bgra);
  ~EncodePipeline();
  EncodePipeline(const EncodePipeline&) = delete;
  EncodePipeline& operator=(const EncodePipeline&) = delete;

  // Converts the frame (the caller's bytes are no longer read once this
  // returns) and queues it for the pipe. The error is that of an earlier
  // frame's write, given once; nothing is queued after it.
  std::expected<void, ProcessError> write(std::span<const std::byte> frame);
  // Waits until every queued frame is in the pipe; the error of the last
  // write, if it failed.
  std::expected<void, ProcessError> flush();
  [[nodiscard]] std::size_t frame_bytes() const { return converter_.frame_bytes(); }

 private:
  void drain(std::stop_token stop);
  void convert_band(std::size_t band);

  Process& child_;
  FrameConverter converter_;
  std::size_t bands_ = 1;
  std::vector<std::vector<std::int16_t>> scratch_;

  // The two converted frames, one filling while the other drains.
  std::vector<std::uint8_t> slots_[2];
  std::size_t filling_ = 0;

  std::mutex pipe_mutex_;
  std::condition_variable_any pipe_changed_;
  bool queued_[2] = {false, false};
  std::size_t next_out_ = 0;
  std::optional<ProcessError> failure_;  // of the pipe, reported once
  bool failed_ = false;                  // stays set: nothing more goes to the pipe

  // The conversion job, set before each run of the pool.
  const std::uint8_t* job_in_ = nullptr;
  std::uint8_t* job_out_ = nullptr;

  // Last, so that they stop before anything they use goes.
  std::optional<BandPool> pool_;
  std::jthread writer_;
};

}  // namespace cw::media::yuv
