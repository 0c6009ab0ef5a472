/*
 * Checks how release versions are read and shown, then runs update checks and downloads against a
 * loopback HTTPS server. In the fixture, serve() sets the manifest and the asset,
 * check_for_update() fetches them before it returns, and the outcome is read from the process-wide
 * update status and pending install. The repaint hook adds the current status to a list, so a test
 * can also look at the steps on the way. The server's handlers read the same strings that the
 * tests write, which is why a mutex guards them. Because the status outlives a test, the fixture
 * resets it before and after.
 */
#include "settings/update/self_update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "update_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace us = update_state;
using namespace cw::studio::testing;

// A version has one to three numeric parts, and the missing ones count as zero. Leading v or V
// letters, more than one if need be, and a suffix from "-" or "+" on are dropped, so "3+build.7"
// reads as 3.0.0. The last two rows stand on either side of the 64-bit limit: 2^64 - 1 is read,
// and one more is refused instead of wrapping round to 0.
TEST(UpdateVersion, ParseTable) {
  struct Case {
    std::string_view text;
    std::optional<Version> version;
  };
  const Case cases[] = {
      {"V1.2", Version{1, 2, 0}},
      {"1.2.0", Version{1, 2, 0}},
      {"vV2.0.0-beta.1", Version{2, 0, 0}},
      {"3+build.7", Version{3, 0, 0}},
      {"1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"1..2", std::nullopt},
      {"+1", std::nullopt},
      {"1.-2", std::nullopt},
      {"1.a", std::nullopt},
      {"18446744073709551615", Version{18'446'744'073'709'551'615u, 0, 0}},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
  // The parts compare as numbers: 10 is above 9 here, while as text "1.10.0" would sort before
  // "1.9.9".
  EXPECT_GT(*parse_version("1.10.0"), *parse_version("1.9.9"));
  EXPECT_EQ(*parse_version("V1.2"), *parse_version("1.2.0"));
  // The shown text loses the prefix letters but keeps "-beta.1", which parse_version drops.
  EXPECT_EQ(release_version_text("vV2.0.0-beta.1"), "2.0.0-beta.1");
}

// Each block holds its own override of the variable, which ends at the closing brace, so no value
// carries over into the next block.
TEST(UpdateVersion, CurrentVersionFollowsTheEnvironment) {
  {
    cw::testing::ScopedEnv unset("CW_FAKE_VERSION", std::nullopt);
    EXPECT_EQ(current_version(), "0.1.70");
  }
  {
    cw::testing::ScopedEnv empty("CW_FAKE_VERSION", "");
    EXPECT_EQ(current_version(), "");
  }
  {
    cw::testing::ScopedEnv old("CW_FAKE_VERSION", "0.0.1");
    EXPECT_EQ(current_version(), "0.0.1");
  }
  {
    // The bytes 0xff and 0xfe cannot occur in UTF-8, and the answer is the same as with the
    // variable unset.
    cw::testing::ScopedEnv bad("CW_FAKE_VERSION", "\xff\xfe");
    EXPECT_EQ(current_version(), "0.1.70");
  }
}

// The top bar and the start screen badge follow different rules: a running download has the badge
// but no top bar label. A failed download shows the same label and hover text as an available
// release, so the way to the release page stays open.
TEST(UpdateState, WhatTheTopBarAndTheBadgeShow) {
  struct Case {
    UpdateStatus state;
    std::optional<std::string> label;
    std::optional<std::string> hover;
    bool badge;
  };
  const Case cases[] = {
      {us::Idle{}, std::nullopt, std::nullopt, false},
      {us::Checking{}, std::nullopt, std::nullopt, false},
      {us::Available{"0.2.0", "https://p"}, "Update v0.2.0",
       "Clipwright v0.2.0 is out: open the release page to download it", true},
      {us::Downloading{"0.2.0", 5, 10}, std::nullopt, std::nullopt, true},
      {us::Ready{"0.2.0"}, "Restart for v0.2.0",
       "Clipwright v0.2.0 is downloaded: save, quit, install it and open it again", true},
      {us::Failed{"0.2.0", "https://d", "boom"}, "Update v0.2.0",
       "Clipwright v0.2.0 is out: open the release page to download it", true},
      {us::UpToDate{}, std::nullopt, std::nullopt, false},
      {us::CheckFailed{"nope"}, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto notice = top_bar_update_notice(c.state);
    EXPECT_EQ(notice.has_value(), c.label.has_value()) << c.state.index();
    if (notice) {
      EXPECT_EQ(notice->label, *c.label);
      EXPECT_EQ(notice->hover, *c.hover);
    }
    EXPECT_EQ(start_screen_update_badge(c.state), c.badge) << c.state.index();
  }
  // A total of zero means the size is unknown, so there is no percentage to show, however much has
  // arrived.
  EXPECT_EQ(download_percent(0, 0), "");
  EXPECT_EQ(download_percent(12345, 0), "");
  // The percentage is cut, not rounded: 999 of 1000 is 99.9 and shows as 99, so 100 does not
  // appear before the last byte.
  EXPECT_EQ(download_percent(999, 1000), " 99%");
  EXPECT_EQ(download_percent(1000, 1000), " 100%");
  // Multiplying this count by 100 in 64 bits would overflow, yet the answer must still be 100.
  EXPECT_EQ(download_percent(~std::uint64_t{0}, ~std::uint64_t{0}), " 100%");
}

// Starts from a probe that passes and changes one answer at a time: the program's path, the owning
// package, or a path that cannot be found. The owner must match as a whole, since
// "clipwright-nightly" is refused although it begins with the right name.
TEST(UpdateInstallKind, OnlyThePackagedProgramOwnedByThePackage) {
  EXPECT_EQ(install_kind(debian_probe()), InstallKind::DebianPackage);
  auto elsewhere = debian_probe();
  elsewhere.executable = [] { return std::optional<fs::path>("/home/u/build/clipwright"); };
  EXPECT_EQ(install_kind(elsewhere), std::nullopt);
  auto other_owner = debian_probe();
  other_owner.package_of = [](const fs::path&) { return std::optional<std::string>("clipwright-nightly"); };
  EXPECT_EQ(install_kind(other_owner), std::nullopt);
  auto unknown = debian_probe();
  unknown.executable = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(install_kind(unknown), std::nullopt);
}

// The product's download host on loopback, with the manifests of tests/data.
class UpdateCheck : public ::testing::Test {
 protected:
  // Points the settings at the loopback server and its certificate authority. The work folder is
  // named here but not created: check_for_update makes it, while tests that call download_update
  // directly create it first.
  UpdateCheck() {
    reset_update_globals();
    settings.endpoints.host = server.url("");
    settings.endpoints.download_page = "https://example.invalid/download.html";
    settings.ca_file = server.ca_file();
    settings.probe = debian_probe();
    settings.work_folder = temp / "work";
    // Records the status as it stands at the moment of the call. With start_update_check the hook
    // may run on another thread, hence the lock.
    settings.repaint = [this] {
      std::lock_guard lock(mutex);
      seen.push_back(update_status());
    };
    // The manifest is read when the request comes, not when the route is set up, so a test can
    // call serve() again between two checks.
    server.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(manifest, "application/json");
    });
    server.server().Get("/asset", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      if (chunked) {
        // The provider runs after this handler has returned and released the lock, so it needs its
        // own copy of the bytes. The shared pointer keeps that copy alive as long as the provider
        // exists.
        auto bytes = std::make_shared<std::string>(asset);
        res.set_chunked_content_provider(
            "application/octet-stream", [bytes](std::size_t offset, httplib::DataSink& sink) {
              // A chunked body carries no length, so the end has to be signalled with done() once
              // the offset reaches the size.
              if (offset >= bytes->size()) {
                sink.done();
                return true;
              }
              // Sends at most 65,536 bytes a call. A body of 1,500,000 bytes goes out as 22 full
              // pieces and a last one of 58,208.
              const auto n = std::min<std::size_t>(65'536, bytes->size() - offset);
              return sink.write(bytes->data() + offset, n);
            });
      } else {
        res.set_content(asset, "application/octet-stream");
      }
    });
  }
  ~UpdateCheck() override { reset_update_globals(); }

  // Serves tests/data/update/`name` with the server, the asset's digest and size filled in.
  void serve(std::string_view name, std::string bytes, std::uint64_t size_in_manifest) {
    std::string text = *cw::read_file(fs::path(CW_TEST_DATA) / "update" / name);
    // The digest must be taken before the bytes are moved into the asset below.
    const std::string digest = expected_sha256(bytes);
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto replace_all = [&](std::string_view from, const std::string& to) {
      // The search goes on behind the inserted text, so a replacement that held its own
      // placeholder could not be replaced again without end.
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    };
    replace_all("{server}", server.url(""));
    replace_all("{digest}", digest);
    // The search is case-sensitive, so {digest} and {DIGEST} are separate placeholders, and a
    // manifest picks the spelling it needs.
    replace_all("{DIGEST}", upper);
    // The size comes from the caller and may differ from the real one: zero stands for an unknown
    // size, and a small number makes the body run past its announced total.
    replace_all("{size}", std::to_string(size_in_manifest));
    // Both strings change under one lock, so a request cannot see the new manifest beside the old
    // asset.
    std::lock_guard lock(mutex);
    manifest = std::move(text);
    asset = std::move(bytes);
  }
  // Returns a copy, so callers can keep pointers into it without holding the lock.
  std::vector<UpdateStatus> states() {
    std::lock_guard lock(mutex);
    return seen;
  }
  // Leaves out the opening report, which has zero bytes received, and counts the ones made while
  // data comes in.
  std::size_t downloading_reports() {
    std::size_t n = 0;
    for (const auto& s : states())
      if (auto* d = std::get_if<us::Downloading>(&s); d && d->received > 0) ++n;
    return n;
  }

  cw::testing::TempFolder temp;
  // Unsets the variable for the whole test, so a value from the developer's shell cannot change
  // which releases count as newer or the user agent the tests expect.
  cw::testing::ScopedEnv version{"CW_FAKE_VERSION", std::nullopt};
  net::testing::TestHttpsServer server;
  UpdateSettings settings;
  std::mutex mutex;
  std::string manifest;
  std::string asset;
  bool chunked = false;
  std::vector<UpdateStatus> seen;
};

TEST_F(UpdateCheck, NewerDebianReleaseDownloadsAndArms) {
  const std::string bytes = pattern_bytes(200'000);
  serve("newer_deb.json", bytes, bytes.size());
  check_for_update(settings, {});
  const auto all = states();
  // At least the opening Downloading report and the final Ready. With 200,000 bytes the download
  // stays below the first mebibyte, where the next progress report would come.
  ASSERT_GE(all.size(), 2u);
  const auto* first = std::get_if<us::Downloading>(&all.front());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->version, "2.0.0-beta.1");
  EXPECT_EQ(first->received, 0u);
  EXPECT_EQ(first->total, 200'000u);
  const auto* ready = std::get_if<us::Ready>(&all.back());
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->version, "2.0.0-beta.1");
  const auto pending = pending_install_copy();
  ASSERT_TRUE(pending);
  const auto* deb = std::get_if<pending_install::DebianPackage>(&*pending);
  ASSERT_TRUE(deb);
  EXPECT_EQ(deb->package, temp / "work" / "clipwright_amd64.deb");
  EXPECT_EQ(deb->digest, expected_sha256(bytes));
  EXPECT_EQ(*cw::read_file(deb->package), bytes);
  // Only the verified file is left; the folder is private.
  EXPECT_EQ(entry_kind(temp / "work" / "clipwright_amd64.deb.part", Links::NoFollow), EntryKind::None);
  struct stat st {};
  ASSERT_EQ(::stat((temp / "work").c_str(), &st), 0);
  // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so these must be
  // clear as well as the rights of group and others.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // One request for the manifest, with the fixed agent, before the download.
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, "/latest.json");
  EXPECT_EQ(log[0].header("user-agent"), "Clipwright/0.1.70");
  EXPECT_EQ(log[1].path, "/asset");
  EXPECT_EQ(log[1].header("user-agent"), "Clipwright/0.1.70");
}

TEST_F(UpdateCheck, OutcomesWithoutADownload) {
  struct Case {
    std::string_view manifest;
    std::optional<std::string_view> fake_version;
    // In this table 2 is Available and 6 is UpToDate.
    std::size_t state;  // index in UpdateStatus
    std::string page;
  };
  // Manifests whose version is not newer, or cannot be read, end as up to date. A newer release
  // without a usable asset is still offered, through its page, or through the general download
  // page when the manifest's page is not text. The last row reuses the first row's manifest with
  // an older own version, which turns the answer round.
  const Case cases[] = {
      {"not_newer.json", std::nullopt, 6, ""},
      {"four_parts.json", std::nullopt, 6, ""},
      {"newer_deb.json", "", 6, ""},  // an empty own version cannot be parsed
      {"upper_prefix.json", std::nullopt, 2, "https://example.invalid/releases/0.2.0"},
      {"short_digest.json", std::nullopt, 2, "https://example.invalid/releases/0.2.0"},
      {"no_assets.json", std::nullopt, 2, "https://example.invalid/releases/0.2.0"},
      {"page_number.json", std::nullopt, 2, "https://example.invalid/download.html"},
      {"not_newer.json", "0.0.1", 2, "https://example.invalid/releases/0.1.70"},
  };
  for (const auto& c : cases) {
    // Overrides the fixture's own setting for one row and gives it back at the end of the loop
    // body.
    cw::testing::ScopedEnv fake("CW_FAKE_VERSION",
                                c.fake_version ? std::optional<std::string>(*c.fake_version) : std::nullopt);
    server.clear_requests();
    serve(c.manifest, "x", 1);
    // Replaces the previous row's outcome, so a check that set nothing could not pass with it.
    set_update_status(us::Checking{});
    check_for_update(settings, {});
    const auto state = update_status();
    EXPECT_EQ(state.index(), c.state) << c.manifest;
    if (auto* a = std::get_if<us::Available>(&state)) {
      EXPECT_EQ(a->page, c.page) << c.manifest;
    }
    // The one request is the manifest's, so the asset was not fetched.
    EXPECT_EQ(server.requests().size(), 1u) << c.manifest;
    EXPECT_FALSE(pending_install_copy());
  }
  // A copy that cannot install itself never downloads.
  settings.probe.executable = [] { return std::optional<fs::path>("/usr/local/bin/clipwright"); };
  server.clear_requests();
  // The same manifest leads to a download under the Debian probe, so the program's path alone
  // makes the difference here.
  serve("newer_deb.json", "x", 1);
  check_for_update(settings, {});
  EXPECT_TRUE(std::holds_alternative<us::Available>(update_status()));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateCheck, ManifestFailures) {
  server.server().Get("/gone/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.server().Get(R"(/loop(\d+)/latest.json)",
                      [this](const httplib::Request& req, httplib::Response& res) {
                        // /loopN/ is N redirects away from the manifest.
                        const int n = std::stoi(req.matches[1]);
                        if (n == 0) {
                          std::lock_guard lock(mutex);
                          res.set_content(manifest, "application/json");
                        } else {
                          // Each step lowers N by one until /loop0 serves the manifest. From
                          // /loop6 that takes six redirects and the check gives up, while /loop5
                          // needs five and gets through.
                          res.set_redirect(server.url(fmt::format("/loop{}/latest.json", n - 1)));
                        }
                      });
  server.server().Get("/big/latest.json", [](const httplib::Request&, httplib::Response& res) {
    std::string body = R"({"tag_name": "v9.0.0"})";
    // Spaces after the object are still valid JSON, so the size is the only reason to refuse this
    // body.
    body.resize(10'485'761, ' ');  // 10 MB and one byte
    res.set_content(body, "application/json");
  });
  server.server().Get("/stall/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    // Announces 100 bytes and sends none, so the client has its headers and then waits for a body.
    res.set_content_provider(100, "application/json", [this](std::size_t, std::size_t, httplib::DataSink&) {
      server.wait_released(std::chrono::seconds(60));
      return false;
    });
  });
  struct Case {
    std::string host;
    std::string manifest;  // served at /latest.json when the host is the server's root
    std::string error_start;
  };
  const Case cases[] = {
      {server.url("/gone"), "", "Bad Status: HTTP status 404"},
      {server.url("/loop6"), "", "Too Many Redirects"},
      {server.url("/big"), "", "Too Large"},
      {server.url(""), "not_json.txt", ""},
      {server.url(""), "no_tag.json", "no tag_name in the release"},
      {server.url("/stall"), "", "Timed Out"},
  };
  // Far shorter than the 60 seconds the stalled route may hold on, so the client's own timeout
  // ends that request.
  settings.manifest_timeout = std::chrono::milliseconds(500);
  for (const auto& c : cases) {
    // Rows without a manifest use routes that answer by themselves, so whatever was served before
    // can stay.
    if (!c.manifest.empty()) serve(c.manifest, "x", 1);
    settings.endpoints.host = c.host;
    set_update_status(us::Checking{});
    check_for_update(settings, {});
    const auto state = update_status();
    const auto* failed = std::get_if<us::CheckFailed>(&state);
    ASSERT_TRUE(failed) << c.host << " " << c.manifest << " " << state.index();
    EXPECT_TRUE(failed->error.starts_with(c.error_start)) << failed->error;
    EXPECT_FALSE(failed->error.empty());
  }
  // Five redirects are followed.
  serve("not_newer.json", "x", 1);
  settings.endpoints.host = server.url("/loop5");
  check_for_update(settings, {});
  EXPECT_TRUE(std::holds_alternative<us::UpToDate>(update_status()));
}

// A report comes at each full mebibyte received. One byte less than 1,048,576 gives none, and
// three and a half mebibytes give three, with none for the remaining half.
TEST_F(UpdateCheck, ProgressComesEveryMebibyte) {
  struct Case {
    std::size_t bytes;
    std::size_t reports;
  };
  for (const Case c : {Case{1'048'575, 0}, Case{3 * 1'048'576 + 524'288, 3}}) {
    // The reports are counted over the whole list, so the first row's must go before the second
    // row runs.
    seen.clear();
    const std::string bytes = pattern_bytes(c.bytes);
    serve("newer_deb.json", bytes, bytes.size());
    check_for_update(settings, {});
    EXPECT_TRUE(std::holds_alternative<us::Ready>(update_status())) << c.bytes;
    EXPECT_EQ(downloading_reports(), c.reports) << c.bytes;
  }
}

TEST_F(UpdateCheck, NoTotalWithoutSizeOrLength) {
  chunked = true;
  const std::string bytes = pattern_bytes(1'500'000);
  // With a size of zero in the manifest and a chunked body there is no source for a total. The
  // 1,500,000 bytes pass one mebibyte, hence the single progress report below.
  serve("newer_deb.json", bytes, 0);
  check_for_update(settings, {});
  const auto all = states();
  ASSERT_EQ(downloading_reports(), 1u);
  for (const auto& s : all)
    if (auto* d = std::get_if<us::Downloading>(&s)) {
      EXPECT_EQ(d->total, 0u);
    }
  EXPECT_TRUE(std::holds_alternative<us::Ready>(all.back()));
}

TEST_F(UpdateCheck, DigestDecides) {
  std::string bytes = pattern_bytes(300'000);
  serve("newer_deb.json", bytes, bytes.size());
  // One byte flipped after the manifest was written.
  {
    std::lock_guard lock(mutex);
    // The length stays the same, so the digest is the only thing that can show the change. serve()
    // was given a copy, so the local bytes remain intact for the second half of the test.
    asset[150'000] = static_cast<char>(asset[150'000] ^ 0x01);
  }
  check_for_update(settings, {});
  auto state = update_status();
  const auto* failed = std::get_if<us::Failed>(&state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "the download does not match the release's SHA-256");
  EXPECT_EQ(failed->version, "2.0.0-beta.1");
  EXPECT_EQ(failed->page, "https://example.invalid/releases/2.0.0-beta.1");
  // Neither a part file nor a finished package may remain after a mismatch.
  EXPECT_TRUE(list_folder(temp / "work", Links::NoFollow)->empty());
  EXPECT_FALSE(pending_install_copy());
  // A digest written in upper case matches the same bytes.
  serve("upper_digest.json", bytes, 0);
  check_for_update(settings, {});
  EXPECT_TRUE(std::holds_alternative<us::Ready>(update_status()));
}

TEST_F(UpdateCheck, TheAssetComesOverHttpsOnly) {
  serve("http_asset.json", "x", 1);
  check_for_update(settings, {});
  const auto state = update_status();
  const auto* failed = std::get_if<us::Failed>(&state);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->error.starts_with("Unknown Scheme")) << failed->error;
  // The manifest's request is the only one to reach the server: the plain http address is refused
  // by its scheme.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateCheck, ABodyPastItsTotalStops) {
  const std::string bytes = pattern_bytes(3'000'000);
  // The digest is that of the full body and would match, so the size check alone has to stop this
  // download.
  serve("newer_deb.json", bytes, 1000);  // the manifest announces far less
  check_for_update(settings, {});
  const auto state = update_status();
  const auto* failed = std::get_if<us::Failed>(&state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "the download is larger than the announced 1000 bytes");
  EXPECT_TRUE(list_folder(temp / "work", Links::NoFollow)->empty());
}

TEST_F(UpdateCheck, EveryFailedDownloadLeavesNoPartFile) {
  // A server that announces a huge length and then sends a little and hangs up.
  server.server().Get("/lying", [](const httplib::Request&, httplib::Response& res) {
    // Sends 100,000 bytes, well under the limit of 1,000,000 set below. The expected "larger than
    // the limit" error can therefore come only from the announced length, not from counting what
    // arrived.
    res.set_content_provider(1'000'000'000'000'000, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               static const std::string some(100'000, 'a');
                               sink.write(some.data(), some.size());
                               return false;
                             });
  });
  server.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(2'000'000, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               static const std::string some(300'000, 'a');
                               sink.write(some.data(), some.size());
                               // Returning false breaks off the response with 300,000 of the
                               // announced 2,000,000 bytes sent.
                               return false;
                             });
  });
  server.server().Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:1/asset");
  });
  settings.unsized_download_limit = 1'000'000;
  const std::string bytes = pattern_bytes(1'500'000);
  {
    // The asset is set without serve() because these cases hand download_update a ReleaseAsset
    // directly and read no manifest.
    std::lock_guard lock(mutex);
    asset = bytes;
  }
  const std::string digest = expected_sha256(bytes);
  struct Case {
    std::string path;
    std::uint64_t size;
    bool chunked;
    std::string error;
  };
  // An announced size takes the place of the limit: the same 1,500,000 byte asset is measured
  // against 1,000,000 when its size is 0, and against 1000 when that is the size given. The
  // chunked row has no length at all, so the received bytes must be counted.
  const Case cases[] = {
      {"/asset", 0, true, "the download is larger than the limit of 1000000 bytes"},
      {"/asset", 0, false, "the download is larger than the limit of 1000000 bytes"},
      {"/asset", 1000, false, "the download is larger than the announced 1000 bytes"},
      {"/lying", 0, false, "the download is larger than the limit of 1000000 bytes"},
      {"/short", 0, false, ""},
      {"/short", 2'000'000, false, ""},
      {"/to-http", 0, false, ""},
  };
  // One folder serves all the rows, so a file left by one would also fail the emptiness check of
  // the next.
  fs::create_directory(temp / "work");
  for (const auto& c : cases) {
    chunked = c.chunked;
    const ReleaseAsset release{server.url(c.path), digest, c.size};
    auto result = download_update(release, temp / "work", "clipwright_amd64.deb", "2.0.0", settings);
    ASSERT_FALSE(result) << c.path;
    if (!c.error.empty()) {
      EXPECT_EQ(result.error(), c.error) << c.path;
    }
    EXPECT_TRUE(list_folder(temp / "work", Links::NoFollow)->empty()) << c.path << ": " << result.error();
  }
  // The default limit is a gibibyte; under it a package without any size still comes.
  settings.unsized_download_limit = kUnsizedDownloadLimit;
  EXPECT_EQ(kUnsizedDownloadLimit, 1'073'741'824u);
  // The same body and digest as in the first row, now under the default limit, so it is the limit
  // that decided there.
  chunked = true;
  const ReleaseAsset unsized{server.url("/asset"), digest, 0};
  EXPECT_TRUE(download_update(unsized, temp / "work", "clipwright_amd64.deb", "2.0.0", settings));
}

TEST_F(UpdateCheck, PlantedLinksAreNeverFollowed) {
  const std::string bytes = pattern_bytes(100'000);
  serve("newer_deb.json", bytes, bytes.size());
  // A link at the work folder's name: refused, its target untouched.
  fs::create_directories(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", temp / "work");
  check_for_update(settings, {});
  EXPECT_TRUE(std::holds_alternative<us::Failed>(update_status()));
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
  // Removes the link itself and leaves the folder it points to.
  fs::remove(temp / "work");
  // A link at the part file's name (and at the final name): removed, never written through.
  fs::create_directory(temp / "work");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // links are made.
  std::ofstream(temp / "victim") << "keep";
  fs::create_symlink(temp / "victim", temp / "work" / "clipwright_amd64.deb.part");
  fs::create_symlink(temp / "victim", temp / "work" / "clipwright_amd64.deb");
  check_for_update(settings, {});
  EXPECT_TRUE(std::holds_alternative<us::Ready>(update_status()));
  EXPECT_EQ(*cw::read_file(temp / "victim"), "keep");
  // Without following links, a leftover link would show as a link, so this proves that a real file
  // took its place.
  EXPECT_EQ(entry_kind(temp / "work" / "clipwright_amd64.deb", Links::NoFollow), EntryKind::File);
}

TEST_F(UpdateCheck, AStopEndsADownloadAndRemovesThePartFile) {
  server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10'000'000, "application/octet-stream",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first call delivers data, so a part file exists, and the next
                               // one blocks. The stop thus meets a download that waits for more
                               // bytes.
                               if (offset == 0) {
                                 static const std::string first(300'000, 'a');
                                 return sink.write(first.data(), first.size());
                               }
                               // Only the stop can end the wait before the test times out.
                               server.wait_released(std::chrono::seconds(600));
                               return false;
                             });
  });
  std::stop_source stop;
  const ReleaseAsset slow{server.url("/slow"), std::string(64, '0'), 10'000'000};
  fs::create_directory(temp / "work");
  std::thread stopper;
  // The stopper has to run before download_update is called, because that call blocks until the
  // stop comes.
  auto result = [&] {
    stopper = std::thread([&] {
      // Waits (bounded) until the part file holds the first buffer, then stops.
      for (int i = 0; i < 6000; ++i) {
        std::error_code ec;
        // On an error file_size returns the largest possible value, which would pass the size test
        // while the file does not exist yet. The error code must therefore be checked as well.
        if (fs::file_size(temp / "work" / "clipwright_amd64.deb.part", ec) >= 262'144 && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Reached also when the wait runs out after 6000 rounds of 10 ms, about a minute, so the
      // download is stopped in either case.
      stop.request_stop();
    });
    return download_update(slow, temp / "work", "clipwright_amd64.deb", "2.0.0", settings, stop.get_token());
  }();
  // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  stopper.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(list_folder(temp / "work", Links::NoFollow)->empty());
  const std::string bytes = pattern_bytes(1000);
  // The same folder must still be usable after a stop, and the finished package is then its only
  // entry.
  serve("newer_deb.json", bytes, bytes.size());
  check_for_update(settings, {});
  EXPECT_EQ(list_folder(temp / "work", Links::NoFollow)->size(), 1u);
  EXPECT_EQ(entry_kind(temp / "work" / "clipwright_amd64.deb", Links::NoFollow), EntryKind::File);
}

TEST_F(UpdateCheck, StartRefusesWhileBusy) {
  serve("not_newer.json", "x", 1);
  UpdateJob owner;
  // Checking and Downloading mean work under way, and Ready means a package waits to be installed.
  // In all three a new check must be refused and the status left alone.
  const UpdateStatus busy[] = {us::Checking{}, us::Downloading{"0.2.0", 1, 2}, us::Ready{"0.2.0"}};
  for (const auto& state : busy) {
    set_update_status(state);
    EXPECT_FALSE(start_update_check(owner, settings));
    EXPECT_EQ(update_status().index(), state.index());
  }
  EXPECT_TRUE(server.requests().empty());
  // An earlier failure does not block a new check.
  set_update_status(us::CheckFailed{"earlier"});
  ASSERT_TRUE(start_update_check(owner, settings));
  // The job exists only after a successful start, which the ASSERT above ensures. Joining first
  // means that the poll finds a finished job and need not be repeated.
  owner->join();
  poll_update_check(owner);
  EXPECT_TRUE(std::holds_alternative<us::UpToDate>(update_status()));
}

// A check that ends without its final message (here a probe that throws)
// is a failure with its cause, never an endless Checking.
TEST_F(UpdateCheck, ACheckThatEndsWithoutItsAnswerFailsWithItsCause) {
  serve("not_newer.json", "x", 1);
  // The exception is thrown inside the job, where the test cannot catch it, so its text has to
  // come back through the status.
  settings.probe.executable = []() -> std::optional<fs::path> { throw std::runtime_error("probe broke"); };
  set_update_status(us::CheckFailed{"earlier"});
  UpdateJob owner;
  ASSERT_TRUE(start_update_check(owner, settings));
  owner->join();
  poll_update_check(owner);
  // Kept in a local variable because get_if returns a pointer into it.
  const UpdateStatus status = update_status();
  const auto* failed = std::get_if<us::CheckFailed>(&status);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, "probe broke");
}

}  // namespace
}  // namespace cw::studio
