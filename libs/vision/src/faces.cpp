/*
 * Turns a camera picture into at most one face box: the picture is averaged down to a small grey
 * image, then a cascade classifier in a separately loaded OpenCV module searches it. create must
 * succeed first, since it loads the module and opens a classifier on the embedded model, and
 * detect uses both without checking again. detect_largest_face runs the whole path through the
 * detector's own grey buffer, so two threads must not share a detector.
 */
#include "cw/vision/faces.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "opencv_module.hpp"

// The frontal-face model, embedded at build time (see CMakeLists.txt).
extern "C" const char cw_face_model_start[];
extern "C" const char cw_face_model_end[];

// The model's size is the distance between the two labels, so the zero byte after the end label is
// not counted. The closing .previous puts the assembler back in the section it was in before.
__asm__(
    ".section .rodata\n"
    ".global cw_face_model_start\n"
    ".balign 16\n"
    "cw_face_model_start:\n"
    ".incbin \"" CW_FACE_MODEL_PATH
    "\"\n"
    ".global cw_face_model_end\n"
    "cw_face_model_end:\n"
    ".byte 0\n"
    ".previous\n");

namespace cw::vision {
namespace {

// Overlapping hits that make one face. Two keep a face of the smallest sizes
// (a camera picture searched 320 pixels wide shows faces of 35 to 60 pixels),
// where the classifier's usual three miss it.
constexpr int min_neighbours = 2;

// The OpenCV module's entry points, opened once for the whole program.
struct OpenCvModule {
  CwFacesOpen open = nullptr;
  CwFacesClose close = nullptr;
  CwFacesDetect detect = nullptr;
};

// The module beside the program, else where the build made it.
std::expected<OpenCvModule, std::string> open_module() {
  std::array<char, 4096> exe{};
  // readlink adds no terminator, so the path's length is taken from n. If it fails, just the build
  // path is tried.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  std::vector<std::string> paths;
  if (n > 0)
    paths.push_back(
        (std::filesystem::path(std::string(exe.data(), static_cast<std::size_t>(n))).parent_path() /
         std::filesystem::path(CW_VISION_MODULE_PATH).filename())
            .string());
  paths.emplace_back(CW_VISION_MODULE_PATH);
  std::string why;
  for (const std::string& path : paths) {
    // A path with no file is skipped without setting why, so the final message says "is missing"
    // when neither file exists and otherwise gives the last load failure.
    if (::access(path.c_str(), F_OK) != 0) continue;
    // Local: its symbols (and OpenCV's) stay out of the program's scope.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = ::dlerror();
      why = e != nullptr ? e : path;
      continue;
    }
    OpenCvModule m;
    m.open = reinterpret_cast<CwFacesOpen>(::dlsym(handle, "cw_faces_open"));
    m.close = reinterpret_cast<CwFacesClose>(::dlsym(handle, "cw_faces_close"));
    m.detect = reinterpret_cast<CwFacesDetect>(::dlsym(handle, "cw_faces_detect"));
    if (m.open == nullptr || m.close == nullptr || m.detect == nullptr) {
      why = path + " lacks the detector's entry points";
      ::dlclose(handle);
      continue;
    }
    return m;  // kept open for the program's life
  }
  return std::unexpected("the face detector does not load: " +
                         (why.empty() ? std::string(CW_VISION_MODULE_PATH) + " is missing" : why));
}

// The first call loads the module and later calls share the result, a failure included: a failed
// load is not tried again while the program runs.
const std::expected<OpenCvModule, std::string>& module() {
  static const std::expected<OpenCvModule, std::string> m = open_module();
  return m;
}

}  // namespace

struct FaceDetector::Model {
  void* classifier = nullptr;
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model() {
    // A classifier is set after module() has succeeded, so the dereference here needs no check of
    // its own.
    if (classifier != nullptr) module()->close(classifier);
  }
};

FaceDetector::FaceDetector(std::unique_ptr<Model> model, DetectorSettings settings)
    : model_(std::move(model)), settings_(settings) {}
// Defaulted here and not in the header because unique_ptr needs the complete Model to destroy it.
// A moved-from detector holds no model, so detect must not be called on it.
FaceDetector::FaceDetector(FaceDetector&&) noexcept = default;
FaceDetector& FaceDetector::operator=(FaceDetector&&) noexcept = default;
FaceDetector::~FaceDetector() = default;

std::expected<FaceDetector, std::string> FaceDetector::create(DetectorSettings settings) {
  const auto& m = module();
  if (!m) return std::unexpected(m.error());
  auto model = std::make_unique<Model>();
  std::array<char, 512> error{};
  model->classifier =
      m->open(cw_face_model_start, static_cast<std::size_t>(cw_face_model_end - cw_face_model_start),
              error.data(), error.size());
  if (model->classifier == nullptr) return std::unexpected(std::string(error.data()));
  return FaceDetector(std::move(model), settings);
}

std::vector<PixelFace> FaceDetector::detect(std::span<const std::uint8_t> grey, std::uint32_t width,
                                            std::uint32_t height) {
  std::vector<PixelFace> faces;
  if (width == 0 || height == 0 || grey.size() < std::size_t{width} * height) return faces;
  struct Found {
    std::vector<PixelFace>& faces;
    double threshold;
  } found{faces, settings_.score_threshold};
  const int min_side = static_cast<int>(settings_.min_face_size);
  // The module wants the growth per step, the inverse of pyramid_scale: 0.8 becomes 1.25. The
  // lambda captures nothing, so it converts to a plain function pointer, and its state travels
  // through the user argument.
  const bool ok = module()->detect(
      model_->classifier, grey.data(), static_cast<int>(width), static_cast<int>(height),
      1.0 / settings_.pyramid_scale, min_neighbours, min_side,
      [](void* user, const CwFaceHit* hit) {
        auto& f = *static_cast<Found*>(user);
        // Written as a negated >= so that a NaN weight is dropped too.
        if (!(hit->weight >= f.threshold)) return;
        f.faces.push_back({hit->x, hit->y, static_cast<std::uint32_t>(hit->width),
                           static_cast<std::uint32_t>(hit->height), hit->weight});
      },
      &found);
  if (!ok) faces.clear();
  return faces;
}

void grey_downscale(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    bool bgra, std::uint32_t target_width, std::uint32_t target_height,
                    std::vector<std::uint8_t>& out) {
  // Filled before the input check, so a picture that is empty or too short gives an all-black
  // image of the target size.
  out.assign(std::size_t{target_width} * target_height, 0);
  if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * 4) return;
  const std::size_t red = bgra ? 2 : 0;
  const std::size_t blue = bgra ? 0 : 2;
  // Column spans are the same for every row.
  std::vector<std::uint32_t> c0(target_width), c1(target_width);
  // Spans meet without gaps when shrinking: width 10 to 4 gives 0-2, 2-5, 5-7 and 7-10, ends
  // excluded. When enlarging, the + 1 keeps a span from being empty, so a source column is
  // repeated. The products are 64-bit because width * j can overflow 32 bits.
  for (std::uint32_t j = 0; j < target_width; ++j) {
    c0[j] = static_cast<std::uint32_t>(std::uint64_t{width} * j / target_width);
    const auto end = static_cast<std::uint32_t>(std::uint64_t{width} * (j + 1) / target_width);
    c1[j] = std::min(std::max(c0[j] + 1, end), width);
  }
  for (std::uint32_t i = 0; i < target_height; ++i) {
    const auto r0 = static_cast<std::uint32_t>(std::uint64_t{height} * i / target_height);
    const auto r1 = std::min(
        std::max(r0 + 1, static_cast<std::uint32_t>(std::uint64_t{height} * (i + 1) / target_height)),
        height);
    for (std::uint32_t j = 0; j < target_width; ++j) {
      std::uint64_t sum = 0;
      for (std::uint32_t r = r0; r < r1; ++r) {
        const std::uint8_t* row = pixels.data() + (std::size_t{r} * width) * 4;
        for (std::uint32_t c = c0[j]; c < c1[j]; ++c) {
          const std::uint8_t* p = row + std::size_t{c} * 4;
          sum += 77u * p[red] + 150u * p[1] + 29u * p[blue];
        }
      }
      const std::uint64_t count = std::uint64_t{r1 - r0} * (c1[j] - c0[j]);
      // The weights add up to 256, so one division both averages the box and removes the
      // weighting. A single pixel of red 200, green 100, blue 50 sums to 31850 and gives 124.
      out[std::size_t{i} * target_width + j] =
          static_cast<std::uint8_t>(std::min<std::uint64_t>(sum / (256 * count), 255));
    }
  }
}

std::optional<FaceBox> detect_largest_face(FaceDetector& detector, std::span<const std::uint8_t> pixels,
                                           std::uint32_t width, std::uint32_t height, bool bgra) {
  if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * 4) return std::nullopt;
  // Pictures are never enlarged. 1280 × 720 gives s = 0.25 and a search at 320 × 180; the minimum
  // of 1 below keeps a very flat picture from rounding to zero rows.
  const double s = std::min(320.0 / width, 1.0);
  const auto tw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(s * width)));
  const auto th = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(height * s)));
  auto& grey = detector.grey_buffer();
  grey_downscale(pixels, width, height, bgra, tw, th, grey);
  const auto faces = detector.detect(grey, tw, th);
  const PixelFace* best = nullptr;
  for (const auto& f : faces) {
    const std::uint64_t area = std::uint64_t{f.width} * f.height;
    if (!best) {
      best = &f;
      continue;
    }
    const std::uint64_t best_area = std::uint64_t{best->width} * best->height;
    if (area > best_area || (area == best_area && f.score >= best->score)) best = &f;
  }
  if (!best) return std::nullopt;
  // Dividing by the searched size makes the box independent of the downscale: x = 80 in a 320 wide
  // search is 0.25 of the original picture too.
  return FaceBox{best->x / static_cast<double>(tw), best->y / static_cast<double>(th),
                 best->width / static_cast<double>(tw), best->height / static_cast<double>(th), best->score};
}

}  // namespace cw::vision
