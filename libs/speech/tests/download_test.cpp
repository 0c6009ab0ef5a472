// The model downloader against the loopback HTTPS server: which source wins,
// the failure texts, the bound on bodies without a length, cancelling, the
// partial file's name and safety, its durable steps, and progress pacing.
#include "cw/speech/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "cw/core/file_trace.hpp"
#include "cw/core/files.hpp"
#include "cw/testing/files.hpp"
#include "model_server.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using cw::testing::TempFolder;
using testing::ModelServer;
using testing::Reply;
using testing::sha256_of;

// Gives a marker text when the file cannot be read, so a comparison with the expected bytes fails
// instead of dereferencing an empty result.
std::string contents(const fs::path& path) {
  auto text = read_file(path, Links::NoFollow);
  return text ? *text : std::string("<missing>");
}

// Gives each test its own server, an empty folder and one valid body with its digest. Tests
// register replies on the server first and then call fetch, which turns server paths into full
// URLs and blocks until the download ends.
class Download : public ::testing::Test {
 protected:
  std::expected<void, SpeechError> fetch(const fs::path& dest, const std::vector<std::string>& paths,
                                         std::string_view sha256, std::uint64_t size,
                                         const Progress& job = {}) {
    // Keeps the order of the paths, since that order decides which source is tried first.
    std::vector<std::string> urls;
    for (const auto& p : paths) urls.push_back(host.server.url(p));
    return download_model_file(dest, urls, sha256, size, host.client(), job);
  }
  std::string url(const std::string& path) { return host.server.url(path); }

  ModelServer host;
  TempFolder temp;
  const std::string body = testing::model_bytes(5000, 1);
  // Has to stay declared after body: members are initialised in declaration order and this one
  // reads it.
  const std::string digest = sha256_of(body);
};

TEST_F(Download, SourcesAreTriedInOrderAndEachFailureIsNamed) {
  // As long as the real body, so only the checksum can tell them apart.
  const std::string wrong = testing::model_bytes(5000, 2);
  const std::string bigger = testing::model_bytes(6000, 3);
  host.serve("/good", body);
  host.serve("/nolength", body, Reply::NoLength);
  host.serve("/missing", body, Reply::NotFound);
  host.serve("/short", testing::model_bytes(1000, 4), Reply::CutShort);
  host.serve("/wrong", wrong);
  host.serve("/wrong-nolength", wrong, Reply::NoLength);
  host.serve("/endless", body, Reply::Endless);
  host.serve("/bigger", bigger);
  host.serve("/bigger-nolength", bigger, Reply::NoLength);
  host.serve("/to-http", body, Reply::RedirectToHttp);
  struct Case {
    std::vector<std::string> paths;
    std::string digest;
    std::optional<std::vector<std::string>> failures;  // none: the file is in place
  };
  // The same digest in capitals has to be accepted, so the comparison must ignore the case of the
  // hex digits.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The expected failure names the digest of the bytes that arrived, not the one that was asked
  // for.
  const auto mismatch = [&](const char* path, const std::string& bytes) {
    return url(path) + ": checksum " + sha256_of(bytes) + " does not match";
  };
  const std::vector<Case> cases = {
      {{"/missing", "/good"}, digest, std::nullopt},
      {{"/short", "/good"}, digest, std::nullopt},
      {{"/nolength"}, digest, std::nullopt},
      {{"/good"}, upper, std::nullopt},
      {{"/wrong", "/wrong-nolength"},
       digest,
       {{mismatch("/wrong", wrong), mismatch("/wrong-nolength", wrong)}}},
      {{"/short", "/missing", "/wrong"},
       digest,
       {{url("/short") + ": cut short after 600 bytes", url("/missing") + ": HTTP status 404",
         mismatch("/wrong", wrong)}}},
      // A body longer than the listed size fails that source as soon as it
      // passes the size, with or without a length.
      {{"/endless", "/bigger-nolength", "/bigger"},
       digest,
       {{url("/endless") + ": longer than 5000 bytes", url("/bigger-nolength") + ": longer than 5000 bytes",
         url("/bigger") + ": longer than 5000 bytes"}}},
      {{"/endless", "/good"}, digest, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    const fs::path dest = temp / "ggml-base.bin";
    // The cases share one destination. Without this, a file left by an earlier success could pass
    // for the result of a later case, or break the check that a failed download leaves none.
    fs::remove(dest);
    auto got = fetch(dest, c.paths, c.digest, body.size());
    // Checked before the outcome is looked at, because the partial file must be gone after success
    // and failure alike.
    EXPECT_FALSE(fs::exists(temp / "ggml-base.part"));
    if (!c.failures) {
      ASSERT_TRUE(got) << got.error().with_causes();
      EXPECT_TRUE(contents(dest) == body);
      continue;
    }
    ASSERT_FALSE(got);
    // One heading, then one line for each source in the order tried. A success after failed
    // sources reports none of them, as the "/missing", "/good" case shows.
    std::string want = "could not download the speech model:";
    for (const auto& f : *c.failures) want += "\n" + f;
    EXPECT_EQ(got.error().with_causes(), want);
    EXPECT_FALSE(fs::exists(dest));
  }
  // A redirect to plain http is refused like any failed source.
  auto redirected = fetch(temp / "r.bin", {"/to-http"}, digest, body.size());
  ASSERT_FALSE(redirected);
  EXPECT_TRUE(
      redirected.error().text.starts_with("could not download the speech model:\n" + url("/to-http") + ": "))
      << redirected.error().text;
  EXPECT_EQ(host.requests_for("/plain"), 0u);
}

// Runs the download on a second thread, waits until the server is in the middle of a stalled reply
// and only then cancels, so the stop hits an open transfer and not a download that has yet to
// start.
TEST_F(Download, CancelWhileStreamingStopsAtOnceAndLeavesNothing) {
  host.serve("/stall", body, Reply::Stall);
  host.serve("/good", body);
  std::stop_source stop;
  const fs::path dest = temp / "model";  // no extension: "model.part"
  std::optional<std::expected<void, SpeechError>> got;
  // Declared after the variables it refers to, so when the test returns early its destructor joins
  // the thread before they are destroyed.
  std::jthread worker([&] {
    got = fetch(dest, {"/stall", "/good"}, digest, body.size(), Progress(stop.get_token()));
  });
  // Bounds the wait: if the request never reaches the server, the assertion below fails instead of
  // the loop spinning forever.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.stalled.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(host.stalled.load(), 1);
  // Shows that a partial file exists at the moment of the cancel. Without it, the later check that
  // the file is gone would also pass if none had ever been made.
  EXPECT_EQ(entry_kind(temp / "model.part", Links::NoFollow), EntryKind::File);
  stop.request_stop();
  // The worker writes got without a lock, so it may be read only after this join.
  worker.join();
  // The outer optional says that fetch returned, the inner expected that it returned an error.
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error().with_causes(), "cancelled");
  EXPECT_FALSE(fs::exists(temp / "model.part"));
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(host.requests_for("/good"), 0u) << "no further source after a cancel";
}

// Only the last extension is replaced, so "a.b.json" keeps its ".b", and files that differ only in
// their extension share one partial name.
TEST(PartialPath, ReplacesTheExtensionOrAddsOne) {
  EXPECT_EQ(partial_path("m/ggml-base.bin"), fs::path("m/ggml-base.part"));
  EXPECT_EQ(partial_path("m/onnx/speech_encoder_q4.onnx_data"), fs::path("m/onnx/speech_encoder_q4.part"));
  EXPECT_EQ(partial_path("m/model"), fs::path("m/model.part"));
  EXPECT_EQ(partial_path("m/a.b.json"), fs::path("m/a.b.part"));
}

// A link planted at the partial name is removed, never written through.
TEST_F(Download, ALinkAtThePartialNameIsNotFollowed) {
  host.serve("/good", body);
  const fs::path victim = temp / "victim.txt";
  std::ofstream(victim) << "keep me";
  // "x.part" is the partial name for "x.bin", so the download meets this link when it opens its
  // partial file.
  fs::create_symlink(victim, temp / "x.part");
  auto got = fetch(temp / "x.bin", {"/good"}, digest, body.size());
  ASSERT_TRUE(got) << got.error().with_causes();
  EXPECT_TRUE(contents(victim) == "keep me") << "the link was followed";
  EXPECT_TRUE(contents(temp / "x.bin") == body);
  // Asked without following links, so that a link still lying there would count as an entry
  // itself.
  EXPECT_EQ(entry_kind(temp / "x.part", Links::NoFollow), EntryKind::None);
}

// The verified bytes are on the disk before the rename, and the rename is
// made durable by syncing the folder.
TEST_F(Download, TheFileIsFlushedBeforeItsRenameAndTheFolderSyncedAfter) {
  host.serve("/good", body);
  // Made before the recorder is set, so that creating the folder is not among the recorded steps.
  fs::create_directories(temp / "onnx");
  const fs::path dest = temp / "onnx" / "speech_encoder_q4.onnx_data";
  const fs::path part = temp / "onnx" / "speech_encoder_q4.part";
  std::vector<std::string> steps;
  file_trace::set_recorder([&](const file_trace::Event& e) {
    using file_trace::Op;
    // How many writes there are depends on the pieces in which the body arrives, so they are left
    // out to keep the list of steps fixed.
    if (e.op == Op::Write) return;
    // Indexed by the numeric value of Op, so the names must stand in the order of its enumerators.
    const char* names[] = {"create", "write", "flush", "rename", "link", "remove", "mkdir", "sync"};
    std::string step =
        names[static_cast<int>(e.op)] + std::string(" ") + e.path.lexically_relative(temp.path()).string();
    // Only a step with a second path, such as a rename, gets a second name.
    if (!e.to.empty()) step += " " + e.to.lexically_relative(temp.path()).string();
    steps.push_back(step);
  });
  auto got = fetch(dest, {"/good"}, digest, body.size());
  // Cleared before the first assertion that can return: the recorder refers to the local steps and
  // must not outlive them.
  file_trace::set_recorder({});
  ASSERT_TRUE(got) << got.error().with_causes();
  (void)part;
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "create onnx/speech_encoder_q4.part", "flush onnx/speech_encoder_q4.part",
                       "rename onnx/speech_encoder_q4.part onnx/speech_encoder_q4.onnx_data", "sync onnx"}));
}

TEST_F(Download, ProgressComesOncePerMebibyteAndAtTheEnd) {
  const std::string big = testing::model_bytes(3'500'000, 5);
  host.serve("/big", big);
  host.serve("/big-nolength", big, Reply::NoLength);
  for (const char* path : {"/big", "/big-nolength"}) {
    SCOPED_TRACE(path);
    const bool announced = std::string_view(path) == "/big";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const Progress job(std::stop_token{},
                       [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
    fs::remove(temp / "big.bin");
    auto got = fetch(temp / "big.bin", {path}, sha256_of(big), big.size(), job);
    ASSERT_TRUE(got) << got.error().with_causes();
    // 3,500,000 bytes hold three whole mebibytes (3,145,728) and a remainder, which makes three
    // paced reports and the final one.
    ASSERT_EQ(reports.size(), 4u);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
      // Measured from the previous report, with 0 before the first, so pacing may overshoot a
      // mebibyte but never fall short of it.
      EXPECT_GE(reports[i].first - last, 1'048'576u);
      // Without an announced length the total is reported as 0, meaning unknown, although the
      // caller passed the expected size.
      EXPECT_EQ(reports[i].second, announced ? big.size() : 0u);
      last = reports[i].first;
    }
    // The last report carries the real size as its total even when the server announced none.
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{big.size()}, std::uint64_t{big.size()}));
  }
}

}  // namespace
}  // namespace cw::speech
