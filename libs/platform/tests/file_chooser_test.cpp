// The file chooser against a desktop portal the test serves on its own bus.
#include "cw/platform/file_chooser.hpp"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>
#include <map>
#include <mutex>

#include "cw/testing/file_chooser_portal.hpp"
#include "cw/testing/private_bus.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

using Portal = cw::testing::FileChooserPortal;

// The request most tests share: a parent window, no title, one video filter, a file and not a
// folder, and no start folder.
FileChooserRequest video_request() {
  return {"x11:2a", "", FileFilter{"Video", {"*.mov", "*.mp4", "*.m4v"}, {"video/quicktime", "video/mp4"}},
          false, std::nullopt};
}

TEST(FileChooser, ThePortalsAnswerIsThePath) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  // The portal answers with an escaped URI: %20 must come back as a space and %23 as '#', which
  // unescaped would begin a fragment.
  Portal portal(bus.address(), {"file:///home/u/My%20take%231.mp4"});
  auto chosen = choose_file(video_request(), bus.address());
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  EXPECT_EQ(*chosen, fs::path("/home/u/My take#1.mp4"));
  EXPECT_EQ(portal.parent(), "x11:2a");
  EXPECT_TRUE(portal.has_filter());
  EXPECT_FALSE(portal.directory());
}

TEST(FileChooser, CancelAndFoldersAndNoPortal) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  {
    // An empty answer stands for a cancel. The result is then a success that holds no path, not an
    // error.
    Portal portal(bus.address(), {});
    auto cancelled = choose_file(video_request(), bus.address());
    ASSERT_TRUE(cancelled) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, std::nullopt);
  }
  {
    // The portal before this one ended with its block, so this one can serve the same bus.
    Portal portal(bus.address(), {"file:///home/u/Projects"});
    FileChooserRequest folder;
    folder.directory = true;
    auto chosen = choose_file(folder, bus.address());
    ASSERT_TRUE(chosen) << chosen.error().to_string();
    EXPECT_EQ(*chosen, fs::path("/home/u/Projects"));
    EXPECT_TRUE(portal.directory());
  }
  // Both portals are gone by now. Without a fallback that is an error, unlike a cancel.
  auto none = choose_file(video_request(), bus.address());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "No file chooser is available: the desktop portal is not running.");
}

// Where no portal answers, the program's own chooser gets the same
// question; a portal that answers, even with a cancel, is never passed by.
TEST(FileChooser, TheFallbackStandsInOnlyWithoutAPortal) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  std::vector<ChooserAsk> asked;
  // Records each question and answers with a fixed path, so the test can see both whether it was
  // called and what it was given.
  const ChooserFallback own = [&](const ChooserAsk& ask, std::stop_token) -> Result<std::optional<fs::path>> {
    asked.push_back(ask);
    return std::optional<fs::path>("/home/u/own.mp4");
  };
  FileChooserRequest request = video_request();
  request.title = "Add a video";
  request.current_folder = "/home/u/Videos";
  {
    Portal portal(bus.address(), {});
    auto cancelled = choose_file(request, bus.address(), {}, own);
    ASSERT_TRUE(cancelled) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, std::nullopt);
    // Saving follows the same rule as opening: the cancel is the final answer.
    auto saved = save_file({"", "", "Demo.srt", {}}, bus.address(), {}, own);
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_TRUE(asked.empty());
  }
  // The same request as before, but now without a portal, so the fallback must be called exactly
  // once.
  auto chosen = choose_file(request, bus.address(), {}, own);
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  EXPECT_EQ(*chosen, fs::path("/home/u/own.mp4"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, ChooserAsk::Kind::OpenFile);
  EXPECT_EQ(asked[0].title, "Add a video");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  // The patterns must reach the fallback in the order of the request.
  EXPECT_EQ(asked[0].filters[0].patterns, (std::vector<std::string>{"*.mov", "*.mp4", "*.m4v"}));
  EXPECT_EQ(asked[0].start_folder, fs::path("/home/u/Videos"));

  FileChooserRequest folder;
  folder.directory = true;
  EXPECT_TRUE(choose_file(folder, bus.address(), {}, own));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].kind, ChooserAsk::Kind::OpenFolder);

  // Two filters here, where the open request has one, to show that the whole list is passed on.
  const SaveFileRequest save{
      "", "Export captions", "Demo.srt", {{"SubRip", {"*.srt"}, {}}, {"WebVTT", {"*.vtt"}, {}}}};
  EXPECT_TRUE(save_file(save, bus.address(), {}, own));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].kind, ChooserAsk::Kind::SaveFile);
  EXPECT_EQ(asked[2].current_name, "Demo.srt");
  EXPECT_EQ(asked[2].filters.size(), 2u);
  EXPECT_EQ(asked[2].title, "Export captions");
}

TEST(FileChooser, SaveOffersTheNameAndFilters) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const SaveFileRequest request{"x11:2b", "", "Demo.srt", {{"SubRip", {"*.srt"}, {}}, {"WebVTT", {"*.vtt"}, {}}}};
  {
    // The answer differs from the offered name in both stem and extension; it must be returned as
    // it is, with no ".srt" put back.
    Portal portal(bus.address(), {"file:///home/u/Demo%20cut.vtt"});
    auto chosen = save_file(request, bus.address());
    ASSERT_TRUE(chosen) << chosen.error().to_string();
    EXPECT_EQ(*chosen, fs::path("/home/u/Demo cut.vtt"));
    EXPECT_EQ(portal.method(), "SaveFile");
    EXPECT_EQ(portal.current_name(), "Demo.srt");
    EXPECT_EQ(portal.filter_names(), (std::vector<std::string>{"SubRip", "WebVTT"}));
  }
  {
    Portal portal(bus.address(), {});
    auto cancelled = save_file(request, bus.address());
    ASSERT_TRUE(cancelled) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, std::nullopt);
  }
  // No portal and no fallback, so saving fails too.
  EXPECT_FALSE(save_file(request, bus.address()));
}

TEST(FileChooser, OnlyLocalFileUris) {
  // An empty host and localhost both mean this machine, and another host or scheme is refused. So
  // are an escaped null byte, an escape cut short ("%2") and a query part.
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"file:///a/b%20c.mp4", fs::path("/a/b c.mp4")},
      {"file://localhost/a.mp4", fs::path("/a.mp4")},
      {"file://host/a.mp4", std::nullopt},
      {"https://x/a.mp4", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a?b", std::nullopt},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(path_of_file_uri(uri), want) << uri;
}

TEST(FileChooser, UriListsKeepOnlyLocalFiles) {
  // Mixes CRLF and bare LF line ends. The comment, the web address, the file on another host and
  // the path with a null byte must drop out, and the two local files keep their order.
  const std::string list =
      "# a comment\r\nfile:///a/one.mp4\r\nhttps://x/two.mp4\r\nfile://elsewhere/three.mp4\r\n"
      "file:///b/f%C3%BCnf.mov\nfile:///c/nul%00.mp4\r\n";
  EXPECT_EQ(paths_of_uri_list(list), (std::vector<fs::path>{"/a/one.mp4", "/b/f\xc3\xbcnf.mov"}));
  EXPECT_TRUE(paths_of_uri_list(std::string((1 << 20) + 1, 'x')).empty());
  // The text is 13 bytes long, so a limit of 13 just admits it. At 12 the whole list is refused,
  // not cut to fit.
  EXPECT_EQ(paths_of_uri_list("file:///a.mp4", 13), std::vector<fs::path>{"/a.mp4"});
  EXPECT_TRUE(paths_of_uri_list("file:///a.mp4", 12).empty());
}

}  // namespace
}  // namespace cw::platform
