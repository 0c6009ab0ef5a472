// The share job's body on a fixture package against the loopback backend:
// a render uploaded, a stop, an exported file, the missing cache folder and
// a refused upload, and the progress adapters.
#include "share/share_job.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/share.hpp"
#include "cw/session/preview.hpp"
#include "cw/testing/processes.hpp"
#include "session_fixture.hpp"
#include "share_backend.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

// The members at the end depend on their order: `server` and `settings` are references into
// `backend`, so `backend` must be declared before them, and it takes its folders from the base
// fixture's `temp`, which is built earlier still.
class ShareJobTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be asked
    // about here before its fixture is used.
    if (HasFatalFailure()) return;
    folder = package("Demo", session::testing::red_then_blue(0.5, 0.5), 1000);
    ASSERT_FALSE(folder.empty());
    session::join_preview_writers();
    // The backend reads this id anew at each call of `page_url()`, so its "complete" answer and
    // the tests' expectations name the same page.
    backend.project_id = project::load_project_folder(folder)->project.id;
  }

  // Runs the body on a thread of its own, as ShareJobs does, and gathers its messages.
  std::vector<ShareMsg> run(ShareRequest request, const std::function<void()>& repaint = {}) {
    // The sender moves into the thread's lambda and from there into the job's inputs, so it ends
    // with the job. That closes the channel and ends the loop below; a sender kept in this
    // function would leave `recv()` waiting for good.
    auto [tx, rx] = make_channel<ShareMsg>();
    std::jthread job([&, tx = std::move(tx)]() mutable {
      run_share_job(settings, ShareJobInputs{std::move(tx),
                                             folder,
                                             "Demo",
                                             "A demo.",
                                             {"demo"},
                                             std::move(request),
                                             stop.get_token(),
                                             repaint});
    });
    std::vector<ShareMsg> messages;
    for (;;) {
      auto m = rx.recv();
      auto* msg = received(m);
      if (msg == nullptr) break;
      messages.push_back(std::move(*msg));
    }
    return messages;
  }
  // The odd height 721 is deliberate input: the upload test expects a video 720 high, so the
  // render has to bring it down to an even size.
  static ShareRequest render_request() {
    ShareRequest r;
    r.settings.frame_rate = 30;
    r.settings.height = 721;
    r.settings.quality = 0.75;
    return r;
  }
  // Expects exactly one Done and gives it back only if it is the last message; an empty list or
  // another last message gives null. The pointer goes into `messages`, so that vector must outlive
  // it.
  static const share_msg::Done* done_of(const std::vector<ShareMsg>& messages) {
    std::size_t dones = 0;
    for (const auto& m : messages) dones += std::holds_alternative<share_msg::Done>(m);
    EXPECT_EQ(dones, 1u);
    return messages.empty() ? nullptr : std::get_if<share_msg::Done>(&messages.back());
  }
  std::size_t mp4s_in_shares() const {
    std::size_t n = 0;
    // With an error code a folder that does not exist is an empty range instead of an exception,
    // so the count is 0 before the job has made "shares".
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*settings.cache_folder / "shares", ec))
      n += e.path().extension() == ".mp4";
    return n;
  }

  testing::LoopbackShareBackend backend{temp.path()};
  net::testing::TestHttpsServer& server = backend.server;
  ShareJobSettings& settings = backend.settings;
  fs::path folder;
  std::stop_source stop;
};

TEST_F(ShareJobTest, ARenderedVideoIsUploadedAndRemoved) {
  const auto messages = run(render_request());
  const auto* done = done_of(messages);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->result) << done->result.error();
  EXPECT_EQ(done->result->page_url, backend.page_url());

  // Stage 0 rises to 1, then stage 1 starts at 0.
  std::vector<share_msg::Progress> progress;
  for (const auto& m : messages)
    if (auto* p = std::get_if<share_msg::Progress>(&m)) progress.push_back(*p);
  ASSERT_GE(progress.size(), 2u);
  // Counts the leading stage 0 messages, so `rendering` is also the index of the first message of
  // the next stage.
  std::size_t rendering = 0;
  while (rendering < progress.size() && progress[rendering].stage == 0) ++rendering;
  ASSERT_GE(rendering, 1u);
  for (std::size_t i = 1; i < rendering; ++i) EXPECT_GT(progress[i].fraction, progress[i - 1].fraction);
  EXPECT_EQ(progress[rendering - 1].fraction, 1.0f);
  ASSERT_LT(rendering, progress.size());
  EXPECT_EQ(progress[rendering].stage, 1);
  EXPECT_EQ(progress[rendering].fraction, 0.0f);

  // What arrived: H.264, 720 high, an even width.
  const fs::path copy = temp / "uploaded.mp4";
  {
    // The server's thread writes `uploaded` under this mutex.
    std::lock_guard lock(backend.mutex);
    ASSERT_TRUE(write_file_atomic(copy, backend.uploaded));
  }
  auto probed = media::testing::ffprobe_json(copy, {"-show_streams"});
  ASSERT_TRUE(probed) << probed.error();
  const json::Value& stream = probed->get("streams")->as_array().at(0);
  EXPECT_EQ(stream.get("codec_name")->as_string(), "h264");
  EXPECT_EQ(stream.get("height")->as_uint(), 720u);
  EXPECT_EQ(stream.get("width")->as_uint() % 2, 0u);
  EXPECT_EQ(mp4s_in_shares(), 0u);
}

TEST_F(ShareJobTest, AStopDuringTheRenderIsCancelledAlone) {
  // The first message (a frame drawn) brings the stop.
  const auto messages = run(render_request(), [this] { stop.request_stop(); });
  const auto* done = done_of(messages);
  ASSERT_NE(done, nullptr);
  ASSERT_FALSE(done->result);
  EXPECT_EQ(done->result.error(), "cancelled");
  // The stop came before the job spoke to the backend: not even "create" was asked for.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(cw::testing::children_named("ffmpeg"), 0);
  EXPECT_EQ(mp4s_in_shares(), 0u);
}

TEST_F(ShareJobTest, AnExportedFileIsUploadedAsItIsAndKept) {
  const fs::path exported = temp / "Demo.mp4";
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=1", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", exported.string()}));
  ShareRequest request;
  request.output_path = exported;
  const auto messages = run(request);
  const auto* done = done_of(messages);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->result) << done->result.error();
  // Nothing is rendered for a finished file, so no message may carry stage 0.
  for (const auto& m : messages) {
    if (auto* p = std::get_if<share_msg::Progress>(&m)) {
      EXPECT_EQ(p->stage, 1);
    }
  }
  EXPECT_TRUE(fs::is_regular_file(exported));
  std::lock_guard lock(backend.mutex);
  EXPECT_TRUE(backend.uploaded == *read_file(exported));
}

TEST_F(ShareJobTest, NoCacheFolderAndARefusedUpload) {
  // Without a cache folder a render has nowhere to go, and the job must fail before its first
  // request.
  settings.cache_folder.reset();
  const auto without_cache = run(render_request());
  const auto* none = done_of(without_cache);
  ASSERT_NE(none, nullptr);
  ASSERT_FALSE(none->result);
  EXPECT_EQ(none->result.error(), "no cache folder");
  EXPECT_TRUE(server.requests().empty());

  settings.cache_folder = temp / "cache" / "Clipwright";
  backend.upload_status = 403;
  const auto messages = run(render_request());
  const auto* refused = done_of(messages);
  ASSERT_NE(refused, nullptr);
  ASSERT_FALSE(refused->result);
  EXPECT_EQ(refused->result.error(), "The upload was refused (403). Try sharing again.");
  EXPECT_EQ(mp4s_in_shares(), 0u);
  // Masked to the permission bits, the folder must be 0700: open to its owner and to nobody else.
  EXPECT_EQ(fs::status(*settings.cache_folder / "shares").permissions() & fs::perms::all,
            fs::perms::owner_all);
}

TEST(ShareProgress, TheScaledAdapterHoldsItsRange) {
  // Starting at 7 shows that the first row's 0 was really stored. The product is cut, not rounded:
  // 0.9999 × 500 = 499.95 gives 499. Below zero it stays at 0, and 1e30 × 500, too large for 64
  // bits, gives the largest value.
  std::atomic<std::uint64_t> out{7};
  const auto scaled = scaled_progress(500, out);
  const std::pair<double, std::uint64_t> rows[] = {
      {0.0, 0},   {0.5, 250}, {0.9999, 499},
      {1.0, 500}, {-0.5, 0},  {1e30, std::numeric_limits<std::uint64_t>::max()}};
  for (const auto& [fraction, stored] : rows) {
    scaled(fraction);
    EXPECT_EQ(out.load(), stored) << fraction;
  }
}

}  // namespace
}  // namespace cw::studio
