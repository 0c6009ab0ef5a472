/*
 * Turns planar 4:2:0 frames read from a pipe into 32-bit RGBA or BGRA pictures, with the row
 * conversion also usable by itself. A reader thread fills a ring of slots ahead of time, and
 * next() takes them in the same order, spreading the conversion over a pool of bands. The full_
 * flags, changed under the mutex, say who owns a slot: the reader while the flag is false, next()
 * while it is true. An eventfd gets the reader out of a wait on the pipe when the pipeline is
 * destroyed.
 */
#include "yuv.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <string>
#include <system_error>

#include "cw/core/sys_error.hpp"
#include "cw/core/threads.hpp"

namespace cw::media::yuv {

namespace {

// ffmpeg's YUV-to-RGB coefficients in 16.16 fixed point (they include the
// stretch of 224 video-range chroma steps to 255): V to red, U to blue, U to
// green, V to green (the last two subtracted).
struct Coefficients {
  std::int32_t rv, bu, gu, gv;
};
// 104597 / 65536 is about 1.596, which is 1.402 times 255 / 224.
constexpr Coefficients kBt601{104597, 132201, 25675, 53279};
constexpr Coefficients kBt709{117489, 138438, 13975, 34925};

std::error_code last_error() {
  return errno_code();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Gives nothing for a pixel format, range or matrix that the conversion below has no sums for. A
// missing range tag means video range for yuv420p but full range for yuvj420p.
std::optional<Format> format_of(const StreamInfo& stream) {
  if (!stream.pix_fmt) return std::nullopt;
  Format f;
  const auto& range = stream.color_range;
  bool unset_range = !range || *range == "unknown";
  if (*stream.pix_fmt == "yuv420p") {
    if (unset_range || *range == "tv") {
      f.full_range = false;
    } else if (*range == "pc") {
      f.full_range = true;
    } else {
      return std::nullopt;
    }
  } else if (*stream.pix_fmt == "yuvj420p") {
    // The format itself implies full range, so a tag that says otherwise is a contradiction and is
    // refused.
    if (!unset_range && *range != "pc") return std::nullopt;
    f.full_range = true;
    f.jpeg = true;
  } else {
    return std::nullopt;
  }
  const auto& space = stream.color_space;
  // ffmpeg takes an untagged picture as BT.601.
  if (!space || *space == "unknown" || *space == "bt470bg" || *space == "smpte170m") {
    f.matrix = Matrix::Bt601;
  } else if (*space == "bt709") {
    f.matrix = Matrix::Bt709;
  } else {
    return std::nullopt;
  }
  return f;
}

namespace {

// The upper half of a 16-bit product, as pmulhw gives it.
inline std::int16_t mulhi(std::int16_t a, std::int16_t b) {
  // The shift rounds towards minus infinity, not zero: a product of -1 gives -1.
  return static_cast<std::int16_t>((std::int32_t{a} * b) >> 16);
}

inline std::uint32_t clip16(std::int16_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int16_t>(v, 0, 255));
}

// Multipliers in 3.13, where 8192 is 1.0. A sample times 8 times such a weight carries a factor of
// 65536, which mulhi() takes off again. The two green weights are already negative, so they are
// added like the others.
struct RowWeights {
  std::int16_t cy, y_offset, crv, cbu, cgu, cgv;
};

// Every value below stays within 16 bits (samples times 8, 3.13 weights),
// so the loops are written in 16-bit steps and become vector code.
template <bool Bgra>
void rows(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height, std::uint32_t row_begin,
          std::uint32_t row_end, std::uint8_t* out, std::int16_t* scratch, RowWeights w) {
  const std::size_t cw = width / 2;
  const std::uint8_t* u_plane = frame + std::size_t{width} * height;
  const std::uint8_t* v_plane = u_plane + cw * (height / 2);
  // The scratch holds three runs of `width` values, one for each colour, so it needs 3 * width
  // entries.
  std::int16_t* __restrict r_add = scratch;
  std::int16_t* __restrict g_add = r_add + width;
  std::int16_t* __restrict b_add = g_add + width;
  for (std::uint32_t row = row_begin; row < row_end; row += 2) {
    // The chroma terms once per pair of rows, each spread over its two columns.
    const std::uint8_t* __restrict u = u_plane + (row / 2) * cw;
    const std::uint8_t* __restrict v = v_plane + (row / 2) * cw;
    for (std::size_t x = 0; x < cw; ++x) {
      // Chroma is neutral at 128, and 128 * 8 = 1024 gives 0. For V = 255 in video-range BT.601,
      // 1016 * 13075 >> 16 adds 202 to red.
      const auto cu = static_cast<std::int16_t>(u[x] * 8 - 1024);
      const auto cv = static_cast<std::int16_t>(v[x] * 8 - 1024);
      const std::int16_t r = mulhi(cv, w.crv);
      const auto g = static_cast<std::int16_t>(mulhi(cu, w.cgu) + mulhi(cv, w.cgv));
      const std::int16_t b = mulhi(cu, w.cbu);
      r_add[2 * x] = r;
      r_add[2 * x + 1] = r;
      g_add[2 * x] = g;
      g_add[2 * x + 1] = g;
      b_add[2 * x] = b;
      b_add[2 * x + 1] = b;
    }
    for (std::uint32_t k = row; k < row + 2; ++k) {
      const std::uint8_t* __restrict y = frame + std::size_t{k} * width;
      auto* __restrict px = reinterpret_cast<std::uint32_t*>(out + std::size_t{k} * width * 4);
      for (std::size_t i = 0; i < width; ++i) {
        const std::int16_t luma = mulhi(static_cast<std::int16_t>(y[i] * 8 - w.y_offset), w.cy);
        const std::uint32_t r = clip16(static_cast<std::int16_t>(luma + r_add[i]));
        const std::uint32_t g = clip16(static_cast<std::int16_t>(luma + g_add[i]));
        const std::uint32_t b = clip16(static_cast<std::int16_t>(luma + b_add[i]));
        // Byte order in memory, whatever the machine's.
        std::uint32_t word = (Bgra ? b : r) | g << 8 | (Bgra ? r : b) << 16 | 0xff000000u;
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        px[i] = word;
      }
    }
  }
}

}  // namespace

// The planes and the output are addressed from the whole frame, so separate bands can share the
// same pointers. Rows are written in pairs, so row_begin has to be even, and concurrent calls each
// need their own scratch.
void convert_rows(const Format& format, const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                  std::uint32_t row_begin, std::uint32_t row_end, std::uint8_t* out, bool bgra,
                  std::span<std::int16_t> scratch) {
  // The same sums as ffmpeg's x86 converter, so the bytes come out the same:
  // samples scaled by 8, coefficients in 3.13 fixed point, each product
  // kept as its upper 16 bits (rounded down), the sum clipped to 0 … 255.
  std::int64_t rv = kBt601.rv, bu = kBt601.bu, gu = -std::int64_t{kBt601.gu}, gv = -std::int64_t{kBt601.gv};
  if (format.matrix == Matrix::Bt709) {
    rv = kBt709.rv, bu = kBt709.bu, gu = -std::int64_t{kBt709.gu}, gv = -std::int64_t{kBt709.gv};
  }
  // Video range stretches luma 16 … 235 to 0 … 255. The weight becomes 9539, so 235 gives (1880 -
  // 128) * 9539 >> 16 = 255.
  std::int64_t y_scale = (std::int64_t{1} << 16) * 255 / 219;
  std::int16_t y_offset = 16 * 8;
  if (format.full_range) {
    // Full-range chroma needs no stretch, so the one built into the table is taken out: 104597
    // becomes 91881, about 1.402.
    rv = rv * 224 / 255, bu = bu * 224 / 255, gu = gu * 224 / 255, gv = gv * 224 / 255;
    y_scale = std::int64_t{1} << 16;
    y_offset = 0;
  }
  // Goes from 16.16 to 3.13; the added 32768 is one half, which makes the shift round to nearest.
  auto q13 = [](std::int64_t c) { return static_cast<std::int16_t>((c * 8192 + 32768) >> 16); };
  const RowWeights w{q13(y_scale), y_offset, q13(rv), q13(bu), q13(gu), q13(gv)};
  if (bgra)
    rows<true>(frame, width, height, row_begin, row_end, out, scratch.data(), w);
  else
    rows<false>(frame, width, height, row_begin, row_end, out, scratch.data(), w);
}

std::expected<std::unique_ptr<Pipeline>, std::error_code> Pipeline::start(int fd, Format format,
                                                                          std::uint32_t width,
                                                                          std::uint32_t height, bool bgra) {
  // The pipeline reads from its own duplicate, so the caller keeps ownership of `fd` and may close
  // it independently.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(last_error());
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    // Taken before close(), which may overwrite errno.
    auto e = last_error();
    ::close(own);
    return std::unexpected(e);
  }
  return std::unique_ptr<Pipeline>(new Pipeline(own, wake, format, width, height, bgra));
}

Pipeline::Pipeline(int fd, int wake_fd, Format format, std::uint32_t width, std::uint32_t height, bool bgra)
    : fd_(fd), wake_fd_(wake_fd), format_(format), width_(width), height_(height), bgra_(bgra) {
  // One full-size luma plane and two quarter-size chroma planes: 1920x1080 gives 3110400 bytes.
  frame_bytes_ = std::size_t{width} * height * 3 / 2;
  for (auto& s : slots_) s.resize(frame_bytes_);
  bands_ = BandPool::bands_for(height);
  scratch_.resize(bands_ * 3 * width);
  pool_.emplace(
      bands_, [this](std::size_t band) { convert_band(band); }, "cw-yuv-band");
  // Started after the slots, scratch and pool are set up, because the reader uses the slots at
  // once.
  auto started = start_thread("yuv-read", [this](std::stop_token stop) { read_ahead(stop); });
  if (!started) throw std::system_error(started.error().code, "start thread");
  reader_ = std::move(*started);
}

// The reader may be waiting for a free slot or for the pipe: the stop request ends the first wait,
// the eventfd write the second. The descriptors are closed only after the join, so the reader
// cannot poll a number that has been reused.
Pipeline::~Pipeline() {
  reader_.request_stop();
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  if (reader_.joinable()) reader_.join();
  pool_.reset();  // joins
  close_fd(fd_);
  close_fd(wake_fd_);
}

// Fills one frame, waiting on the pipe and the wake-up at once. A stop
// reads as the end.
std::expected<std::size_t, std::error_code> Pipeline::read_frame(std::uint8_t* into) {
  std::size_t got = 0;
  while (got < frame_bytes_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // Looked at before the pipe, so a stop wins even while data keeps arriving.
    if (fds[1].revents != 0) return got;
    if (fds[0].revents == 0) continue;
    // Asks for no more than the rest of this frame, which leaves the next frame's bytes in the
    // pipe.
    ssize_t n = ::read(fd_, into + got, frame_bytes_ - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void Pipeline::read_ahead(std::stop_token stop) {
  for (std::size_t slot = 0;; slot = (slot + 1) % kSlots) {
    {
      std::unique_lock lock(mutex_);
      // Gives false only when a stop was requested while the slot is still full.
      if (!slot_changed_.wait(lock, stop, [&] { return !full_[slot]; })) return;
    }
    // Read without the lock, so next() can take finished slots meanwhile; next() leaves this slot
    // alone until full_ is set.
    auto got = read_frame(slots_[slot].data());
    // A short frame is not the last result: the following read finds the end and stores 0. Errors
    // and the end go through a slot too, so next() gets them in order.
    bool last = !got || *got == 0;
    {
      std::lock_guard lock(mutex_);
      got_[slot] = got;
      full_[slot] = true;
    }
    slot_changed_.notify_all();
    if (last) return;
  }
}

// Splits by pairs of rows, so no two bands share a chroma row. With 1080 rows and 4 bands, band 1
// covers rows 270 to 539.
void Pipeline::convert_band(std::size_t band) {
  std::uint32_t pairs = height_ / 2;
  auto begin = static_cast<std::uint32_t>(pairs * band / bands_) * 2;
  auto end = static_cast<std::uint32_t>(pairs * (band + 1) / bands_) * 2;
  std::span<std::int16_t> scratch(scratch_.data() + band * 3 * width_, 3 * std::size_t{width_});
  convert_rows(format_, job_in_, width_, height_, begin, end, job_out_, bgra_, scratch);
}

// Returns the bytes read: a full frame, fewer for a cut-off one (not converted), or 0 at the end.
// It uses current_, held_ and last_ without the lock, so only one thread at a time may call it.
std::expected<std::size_t, std::error_code> Pipeline::next(std::span<std::uint8_t> out, bool* repeated) {
  if (repeated) *repeated = false;
  // The reader has left after the end or an error, so waiting for another slot would never finish.
  if (last_) return *last_;
  std::size_t slot = current_;
  std::expected<std::size_t, std::error_code> got;
  {
    std::unique_lock lock(mutex_);
    slot_changed_.wait(lock, [&] { return full_[slot]; });
    got = got_[slot];
  }
  const bool whole = got && *got == frame_bytes_;
  // Compared only when the caller asks. For an equal frame `out` is not written, so the caller has
  // to reuse the picture it already has.
  if (whole && repeated && held_ &&
      std::equal(slots_[slot].begin(), slots_[slot].end(), slots_[*held_].begin())) {
    *repeated = true;
  } else if (whole && out.size() >= std::size_t{width_} * height_ * 4) {
    // With an `out` that is too small this step is skipped, but the frame is still consumed and
    // its size returned.
    job_in_ = slots_[slot].data();
    job_out_ = out.data();
    pool_->run();
  }
  if (!got || *got == 0) {
    last_ = got;
    return got;
  }
  // The slot before is free now; a whole frame keeps its own until the next.
  const std::optional<std::size_t> freed = std::exchange(held_, whole ? std::optional(slot) : std::nullopt);
  {
    std::lock_guard lock(mutex_);
    // The held slot stays marked full until now, so the reader could not overwrite the frame
    // needed for the comparison above.
    if (freed) full_[*freed] = false;
    if (!whole) full_[slot] = false;
  }
  slot_changed_.notify_all();
  current_ = (current_ + 1) % kSlots;
  return got;
}

}  // namespace cw::media::yuv
