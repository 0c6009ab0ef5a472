// Template projects opened and drawn as the editor and the export draw them
// (EGL on Mesa's llvmpipe), and exported by the export job.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "cw/core/channel.hpp"
#include "cw/export/export_job.hpp"
#include "cw/image/image.hpp"
#include "cw/media/reader.hpp"
#include "cw/render/color.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/compose.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/session.hpp"
#include "cw/testing/files.hpp"
#include "fixtures.hpp"
#include "template_plan.hpp"
#include "template_project.hpp"

namespace cw::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t W = 480, H = 270;

struct Rgb {
  int r, g, b;
};

Rgb rgb(std::string_view hex) {
  auto c = *render::parse_hex_color(hex);
  return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
}

Rgb at(const render::FrameImage& image, double x, double y) {
  auto ix = static_cast<std::size_t>(std::clamp(x, 0.0, double(image.width - 1)));
  auto iy = static_cast<std::size_t>(std::clamp(y, 0.0, double(image.height - 1)));
  const std::uint8_t* p = image.pixels.data() + (iy * image.width + ix) * 4;
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult near(Rgb got, Rgb want, int tolerance = 4) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.r << ", " << got.g << ", " << got.b << ") is not near ("
                                       << want.r << ", " << want.g << ", " << want.b << ")";
}

int brightness(Rgb c) {
  return c.r + c.g + c.b;
}

// Pixels in the headline's band of the card (the middle of the panel, where
// the centred words sit) that are far from the card's colour: the ink of
// the words. A card drawn over its words leaves none.
int headline_ink(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, const CardPlan& card,
                 Rgb card_colour) {
  const double y01 = card.kind == CardPlan::Kind::End ? 0.43 : 0.50;
  int ink = 0;
  for (auto y = std::uint32_t(std::lround((y01 - 0.03) * height)); y < std::lround((y01 + 0.03) * height);
       ++y)
    for (auto x = std::uint32_t(std::lround(0.3 * width)); x < std::lround(0.7 * width); ++x) {
      const std::uint8_t* p = pixels + (std::size_t(y) * width + x) * 4;
      if (std::abs(p[0] - card_colour.r) + std::abs(p[1] - card_colour.g) + std::abs(p[2] - card_colour.b) >
          150)
        ++ink;
    }
  return ink;
}

// Past the titles' entrance on card `index` of the plan.
double settled_on_card(const TemplatePlan& plan, std::size_t index) {
  return double(index) * plan.length_ms / double(plan.cards.size()) + 1200;
}

class TemplateProjectGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = render::create_gpu_device();
    ASSERT_TRUE(made) << "no EGL surfaceless device (Mesa): " << made.error().to_string();
    gpu = std::move(*made);
  }
  cw::testing::TempFolder temp;
  render::GpuDevice gpu;
};

TEST_F(TemplateProjectGpu, EveryTemplateShowsItsColoursAndTheWordsOverItsCards) {
  auto compositor = render::create_composite_pipeline(gpu.device, gpu.queue);
  ASSERT_TRUE(compositor) << compositor.error().to_string();
  for (const auto& r : session::builtin_templates()) {
    SCOPED_TRACE(std::string(r.key));
    auto folder = make_template_project(r, *projects_folder_for(temp / std::string(r.key)));
    ASSERT_TRUE(folder) << folder.error();
    // Its card on the start screen has a picture to show: drawn before its
    // clip was there, it is the frame a playback of the finished package
    // comes to, two seconds of frames composed before it.
    auto preview = image::decode_image_file(*folder / "QuickLook" / "Preview.png");
    ASSERT_TRUE(preview) << "no preview picture";
    auto s = session::open_project_package(*folder, gpu.device, gpu.queue);
    ASSERT_TRUE(s) << s.error().to_string();
    {
      const std::uint32_t width = session::preview_width(s->canvas), height = 540;
      const double t = session::preview_picture_time(s->timeline.length_ms());
      for (double g = std::max(t - 2000, 0.0); g < t; g += 1000.0 / 60)
        ASSERT_TRUE(session::compose_frame(*s, g, width, height));
      ASSERT_TRUE(session::render_frame(*s, *compositor, t, width, height));
      auto played = render::read_back_frame(*compositor);
      ASSERT_TRUE(played);
      ASSERT_EQ(std::pair(preview->width, preview->height), std::pair(played->width, played->height));
      EXPECT_TRUE(preview->rgba == played->pixels) << "the preview picture differs from the frame played";
    }
    // Past the titles' entrance on the first card.
    auto frame = session::compose_frame(*s, 1200, W, H);
    ASSERT_TRUE(frame) << frame.error().to_string();
    ASSERT_TRUE(render::draw_layers(*compositor, *frame));
    auto image = render::read_back_frame(*compositor);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, W);

    const GlowCircle g1 = glow_circle(r.glow_1, W, H), g2 = glow_circle(r.glow_2, W, H);
    auto lit = [&](double x, double y) {
      return std::hypot(x - g1.x, y - g1.y) < g1.radius || std::hypot(x - g2.x, y - g2.y) < g2.radius;
    };
    // The background colour where no glow reaches: a corner.
    const std::pair<double, double> corners[] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}};
    bool dark_corner = false;
    for (auto [x, y] : corners)
      if (!lit(x, y)) {
        dark_corner = true;
        EXPECT_TRUE(near(at(*image, x, y), rgb(r.background_colour))) << x << ", " << y;
      }
    EXPECT_TRUE(dark_corner);
    // The first glow is brighter at its centre than at the corner farthest from it.
    auto [fx, fy] = *std::max_element(std::begin(corners), std::end(corners), [&](auto a, auto b) {
      return std::hypot(a.first - g1.x, a.second - g1.y) < std::hypot(b.first - g1.x, b.second - g1.y);
    });
    EXPECT_GT(brightness(at(*image, g1.x, g1.y)), brightness(at(*image, fx, fy)) + 30);
    // The card's colour behind the first headline, beside its words.
    EXPECT_TRUE(near(at(*image, (panel_rect01.x + 0.015) * W, 0.5 * H), rgb(r.card_colour)));

    // Every card's headline is drawn over its card.
    const TemplatePlan plan = template_plan(r);
    for (std::size_t i = 0; i < plan.cards.size(); ++i) {
      SCOPED_TRACE("card " + std::to_string(i + 1));
      auto card = session::compose_frame(*s, settled_on_card(plan, i), W, H);
      ASSERT_TRUE(card) << card.error().to_string();
      ASSERT_TRUE(render::draw_layers(*compositor, *card));
      auto drawn = render::read_back_frame(*compositor);
      ASSERT_TRUE(drawn);
      EXPECT_GT(headline_ink(drawn->pixels.data(), W, H, plan.cards[i], rgb(r.card_colour)), 40);
      EXPECT_TRUE(near(at(*drawn, (panel_rect01.x + 0.015) * W, 0.5 * H), rgb(r.card_colour)));
    }
  }
}

std::expected<fs::path, std::string> export_project(const fs::path& folder, const fs::path& out,
                                                    double frame_rate) {
  exporter::ExportSettings settings;
  settings.project_folder = folder;
  settings.output_path = out;
  settings.frame_rate = frame_rate;
  settings.height = 180;
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  { auto dropped = std::move(details_tx); }  // the composed details, no wait
  auto [tx, rx] = make_channel<exporter::ExportMsg>();
  exporter::run_export_job({settings, Progress{}, std::move(details_rx), std::move(tx)});
  std::optional<std::expected<fs::path, std::string>> result;
  for (;;) {
    auto m = rx.try_recv();
    auto* msg = std::get_if<exporter::ExportMsg>(&m);
    if (!msg) break;
    if (auto* f = std::get_if<exporter::ExportMsg::Finished>(&msg->value)) result = f->result;
  }
  if (!result) return std::unexpected(std::string("the export job sent no result"));
  return *result;
}

// The export job makes its own device on this thread.
TEST(TemplateProjectExport, QuickTipExportsToMp4) {
  cw::testing::TempFolder temp;
  auto folder =
      make_template_project(*session::builtin_template("quick-tip"), *projects_folder_for(temp / "projects"));
  ASSERT_TRUE(folder) << folder.error();
  const fs::path out = temp / "Quick tip.mp4";
  auto exported = export_project(*folder, out, 4);
  ASSERT_TRUE(exported) << exported.error();
  auto probe = media::testing::ffprobe_json(out, {"-show_streams", "-show_format"});
  ASSERT_TRUE(probe) << probe.error();
  const json::Value* streams = probe->as_object().find("streams");
  ASSERT_TRUE(streams && streams->is_array() && !streams->as_array().empty());
  const auto& video = streams->as_array()[0].as_object();
  EXPECT_EQ(video.find("codec_name")->as_string(), "h264");
  EXPECT_EQ(video.find("width")->as_uint(), 320u);
  EXPECT_EQ(video.find("height")->as_uint(), 180u);
  const auto& format = probe->as_object().find("format")->as_object();
  EXPECT_NEAR(std::stod(format.find("duration")->as_string()), 15.0, 0.3);
}

// In the exported video too, each template's first headline shows over its card.
TEST(TemplateProjectExport, EveryTemplateExportsItsWordsOverItsCards) {
  cw::testing::TempFolder temp;
  for (const auto& r : session::builtin_templates()) {
    SCOPED_TRACE(std::string(r.key));
    auto folder = make_template_project(r, *projects_folder_for(temp / std::string(r.key)));
    ASSERT_TRUE(folder) << folder.error();
    const fs::path out = temp / (std::string(r.key) + ".mp4");
    auto exported = export_project(*folder, out, 2);
    ASSERT_TRUE(exported) << exported.error();
    const TemplatePlan plan = template_plan(r);
    media::ReaderOptions options;
    options.start_ms = settled_on_card(plan, 0);
    options.fps = 2;
    auto reader = media::FrameReader::open(out, media::Origin::Imported, options);
    ASSERT_TRUE(reader) << reader.error().to_string();
    auto frame = reader->next();
    ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error().to_string());
    const media::DecodedFrame& f = **frame;
    ASSERT_EQ(f.width, 320u);
    EXPECT_GT(headline_ink(f.pixels->data(), f.width, f.height, plan.cards[0], rgb(r.card_colour)), 15);
  }
}

}  // namespace
}  // namespace cw::tool
