// Finding faces in camera pictures: the grey downscale the detector reads
// and the detector itself (OpenCV's cascade classifier with the frontal-face
// model held in the program).
//
// A FaceDetector is used by one thread at a time (the one that composes a
// session's frames); it keeps its grey buffer between calls. grey_downscale
// is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cw::vision {

// A face in pixels of the grey image the detector searched.
struct PixelFace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double score = 0.0;
};

// A face in fractions (0..1) of the picture it was found in.
struct FaceBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double score = 0.0;
  friend bool operator==(const FaceBox&, const FaceBox&) = default;
};

// The grey picture of `target_width` × `target_height` made from 4-byte
// pixels (BGRA when `bgra`, else RGBA) by a box filter with the integer
// weights 77, 150 and 29. `out` is resized and reused.
void grey_downscale(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    bool bgra, std::uint32_t target_width, std::uint32_t target_height,
                    std::vector<std::uint8_t>& out);

// The settings of the detector, as near as the cascade classifier takes them.
struct DetectorSettings {
  std::uint32_t min_face_size = 32;  // pixels
  // A face is kept when the level weight of the cascade's last stage, its
  // score, reaches this.
  double score_threshold = 2.0;
  // Each pyramid level is this much smaller than the one before (0.8: the
  // classifier's scale factor 1.25).
  double pyramid_scale = 0.8;
};

class FaceDetector {
 public:
  // The detector with the model held in the program; an error text when the
  // model does not load.
  static std::expected<FaceDetector, std::string> create(DetectorSettings settings = {});

  FaceDetector(FaceDetector&&) noexcept;
  FaceDetector& operator=(FaceDetector&&) noexcept;
  ~FaceDetector();

  // Faces in an 8-bit grey image (width × height bytes, rows from the top).
  std::vector<PixelFace> detect(std::span<const std::uint8_t> grey, std::uint32_t width,
                                std::uint32_t height);

  // The grey buffer that detect_largest_face reuses.
  std::vector<std::uint8_t>& grey_buffer() { return grey_; }

 private:
  struct Model;
  explicit FaceDetector(std::unique_ptr<Model> model, DetectorSettings settings);
  std::unique_ptr<Model> model_;
  DetectorSettings settings_;
  std::vector<std::uint8_t> grey_;
};

// The largest face in a 4-byte picture, searched at most 320 pixels wide: the
// largest area wins, then the higher score, then the later box. Nothing for
// an empty picture or one whose bytes are fewer than its size needs.
std::optional<FaceBox> detect_largest_face(FaceDetector& detector, std::span<const std::uint8_t> pixels,
                                           std::uint32_t width, std::uint32_t height, bool bgra);

}  // namespace cw::vision
