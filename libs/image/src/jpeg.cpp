// JPEG through libjpeg-turbo. Its errors arrive by longjmp into the function
// that set the jump; those functions keep only trivially destructible locals
// and leave buffers to their callers.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

// jpeglib.h needs stdio's declarations first, and jerror.h needs jpeglib.h.
#include <jerror.h>
#include <jpeglib.h>

#include "codecs.hpp"

namespace cw::image::detail {

namespace {

const std::string kJpeg = "JPEG";

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg fills what damaged data leaves out with grey and only warns; such
// a file is damaged, and going on would decode (and for a progressive file,
// keep in memory) the whole declared size for nothing, so these warnings
// stop the decode where they are raised. Others (extra bytes between
// markers, unusual header versions) are common in sound files and pass.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      std::snprintf(errors->message, sizeof errors->message, "the data ends before the image does");
      std::longjmp(errors->jump, 1);
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      (*cinfo->err->format_message)(cinfo, errors->message);
      std::longjmp(errors->jump, 1);
    default:
      break;
  }
}

void use_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
}

// Called by libjpeg while it reads the scans.
void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= kMaxJpegScans) return;
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxJpegScans);
  std::longjmp(errors->jump, 1);
}

// Every block of a component takes at least one bit of Huffman-coded data
// in its first scan, so fewer bits than the smallest component has blocks
// cannot be a whole image. (Arithmetic coding has no such floor.)
bool too_small_for_its_size(const jpeg_decompress_struct& cinfo, std::size_t bytes) {
  if (cinfo.arith_code) return false;
  std::uint64_t fewest = UINT64_MAX;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    fewest = std::min(fewest, std::uint64_t{comp.width_in_blocks} * comp.height_in_blocks);
  }
  return std::uint64_t{bytes} * 8 < fewest;
}

enum class ReadStep { Failed, Refused, Done };

// Reads the header, asks `allocate` for the pixels, then decodes into them.
// CMYK files are decoded to their four channels in `image` and converted by the caller.
template <typename Allocate>
ReadStep read_jpeg(std::span<const std::uint8_t> bytes, JpegErrors& errors, Allocate&& allocate, Image& image,
                   bool& cmyk) {
  jpeg_decompress_struct cinfo;
  cinfo.err = &errors.base;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return ReadStep::Failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (too_small_for_its_size(cinfo, bytes.size())) {
    std::snprintf(errors.message, sizeof errors.message, "%zu bytes cannot hold a picture of %u x %u",
                  bytes.size(), cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return ReadStep::Failed;
  }
  if (!allocate(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return ReadStep::Refused;
  }
  cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != image.width || cinfo.output_height != image.height ||
      cinfo.output_components != 4) {
    std::snprintf(errors.message, sizeof errors.message, "unexpected output layout");
    jpeg_destroy_decompress(&cinfo);
    return ReadStep::Failed;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.rgba.data() + image.offset(0, cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return ReadStep::Done;
}

// A destination that grows a vector (libjpeg's memory destination leaves a
// freed pointer behind when it fails after growing).
struct VectorDestination {
  jpeg_destination_mgr base;
  std::vector<std::uint8_t>* out;
};

constexpr std::size_t kDestinationStep = 1 << 16;

void init_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(kDestinationStep);
  dest->base.next_output_byte = dest->out->data();
  dest->base.free_in_buffer = dest->out->size();
}

boolean grow_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->out->size();
  dest->out->resize(used * 2);
  dest->base.next_output_byte = dest->out->data() + used;
  dest->base.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

bool write_jpeg(const ImageView& image, int quality, JpegErrors& errors, VectorDestination& dest) {
  jpeg_compress_struct cinfo;
  cinfo.err = &errors.base;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.base.init_destination = init_destination;
  dest.base.empty_output_buffer = grow_destination;
  dest.base.term_destination = term_destination;
  cinfo.dest = &dest.base;
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto row = const_cast<JSAMPROW>(image.rgba.data() + std::size_t{cinfo.next_scanline} * image.width * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  JpegErrors errors;
  use_errors(errors);
  Image image;
  std::optional<ImageError> refused;
  auto allocate = [&](JDIMENSION width, JDIMENSION height) {
    if (auto ok = check_size(kJpeg, width, height, limits); !ok) {
      refused = ok.error();
      return false;
    }
    image = blank(width, height);
    return true;
  };
  bool cmyk = false;
  switch (read_jpeg(bytes, errors, allocate, image, cmyk)) {
    case ReadStep::Failed:
      return std::unexpected(ImageError::corrupt(kJpeg, errors.message));
    case ReadStep::Refused:
      return std::unexpected(std::move(*refused));
    case ReadStep::Done:
      break;
  }
  if (cmyk) {
    // Adobe's CMYK JPEGs (nearly all there are) store the inks inverted.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      const unsigned k = image.rgba[i + 3];
      for (int c = 0; c < 3; ++c)
        image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * k + 127) / 255);
      image.rgba[i + 3] = 255;
    }
  }
  return image;
}

}  // namespace cw::image::detail

namespace cw::image {

Result<std::vector<std::uint8_t>> encode_jpeg(ImageView image, int quality) {
  if (auto ok = detail::check_view(detail::kJpeg, image, JPEG_MAX_DIMENSION); !ok) {
    return std::unexpected(ok.error());
  }
  detail::JpegErrors errors;
  detail::use_errors(errors);
  std::vector<std::uint8_t> bytes;
  detail::VectorDestination dest{{}, &bytes};
  if (!detail::write_jpeg(image, std::clamp(quality, 1, 100), errors, dest)) {
    return std::unexpected(ImageError::encode(detail::kJpeg, errors.message));
  }
  return bytes;
}

}  // namespace cw::image
