// The program's own chooser's view of the disk, on real folders made by
// the test: links, a named pipe, a folder its reader may not open.
#include "cw/platform/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "cw/testing/files.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;
using cw::testing::TempFolder;

void make_file(const fs::path& p, std::size_t bytes = 1) {
  std::ofstream(p) << std::string(bytes, 'x');
}

// Folders get a leading "/", which no file name can contain, so one list of strings checks order
// and kind together.
std::vector<std::string> listed_names(const FolderListing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) out.push_back((e.folder ? "/" : "") + e.name);
  return out;
}

// `body`'s text as an unprivileged user gives it: root reads every folder,
// so a folder's refusal is seen from a child that has given root up.
std::string as_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  // A failed expectation in the child would not reach the parent's test results, so the child only
  // sends text back. It leaves by _exit, which runs no destructors or exit handlers: the fixture
  // and its temporary folder belong to the parent.
  if (pid == 0) {
    ::close(fds[0]);
    std::string text = "could not give root up";
    // The group goes first: once the user id is given up, the process may no longer change its
    // group. If either call fails, the text set above is sent and the caller's comparison fails.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) text = body();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // Reads until end of file, which comes only when every write end is closed. That is why the
  // parent closes its own copy before this loop; otherwise it would wait for ever.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

class FolderListingTest : public ::testing::Test {
 protected:
  // Builds one folder with something of each kind the tests ask about. The sizes 3 and 2 tell the
  // two takes apart, and mode 0 on "locked" comes last.
  void SetUp() override {
    const fs::path& r = tmp.path();
    fs::create_directories(r / "Alpha");
    fs::create_directories(r / "beta");
    fs::create_directories(r / ".git");
    fs::create_directories(r / "locked");
    make_file(r / "Take 10.mp3", 3);
    make_file(r / "take 2.MP3", 2);
    make_file(r / "b.wav");
    make_file(r / "notes.txt");
    make_file(r / ".hidden.mp3");
    fs::create_directory_symlink(r / "Alpha", r / "link-to-alpha");
    fs::create_symlink(r / "b.wav", r / "song-link.mp3");
    // The target "gone.mp3" is never made, so this link has a name the audio filter takes but
    // leads nowhere.
    fs::create_symlink(r / "gone.mp3", r / "dangling.mp3");
    // Both pipes have telling names: one matches "*.mp3", the other looks like a folder, so only
    // the file's real type can rule them out.
    ASSERT_EQ(::mkfifo((r / "pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((r / "pipe-folder").c_str(), 0600), 0);
    ::chmod((r / "locked").c_str(), 0);
  }
  // Gives the folder its permissions back before tmp is destroyed, since an ordinary user's
  // recursive removal could not open a folder with mode 0.
  void TearDown() override { ::chmod((tmp / "locked").c_str(), 0700); }
  TempFolder tmp;
};

// Folders come before files, and each group is sorted by natural order, so "take 2.MP3" precedes
// "Take 10.mp3" despite case and digits. A link to a folder counts as a folder. Names with a
// leading dot stay out even when no filter is set.
TEST_F(FolderListingTest, OffersFoldersThenTakenFilesInReadingOrder) {
  const std::vector<FileFilter> audio{{"Audio", {"*.mp3", "*.wav"}, {}}};
  const std::vector<FileFilter> two{{"SubRip", {"*.srt"}, {}}, {"Text", {"*.txt"}, {}}};
  struct Case {
    const char* what;
    // In order: the filters, whether files are listed at all, and the largest number of entries.
    // An empty filter list takes every file.
    ListingOptions options;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> folders{"/Alpha", "/beta", "/link-to-alpha", "/locked"};
  const Case cases[] = {
      // The fifo and the broken link never show, whatever their names.
      {"audio",
       {audio, true, 100},
       {"/Alpha", "/beta", "/link-to-alpha", "/locked", "b.wav", "song-link.mp3", "take 2.MP3",
        "Take 10.mp3"}},
      {"any of two filters", {two, true, 100}, {"/Alpha", "/beta", "/link-to-alpha", "/locked", "notes.txt"}},
      {"every file",
       {{}, true, 100},
       {"/Alpha", "/beta", "/link-to-alpha", "/locked", "b.wav", "notes.txt", "song-link.mp3", "take 2.MP3",
        "Take 10.mp3"}},
      {"folders only", {audio, false, 100}, folders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = list_folder(tmp.path(), c.options);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(listed_names(*got), c.expected);
    EXPECT_FALSE(got->cut_short);
    EXPECT_EQ(got->folder, tmp.path());
  }
  // Sizes are the file's (a link's, its target's); folders have none.
  auto all = list_folder(tmp.path(), {audio, true, 100});
  ASSERT_TRUE(all);
  // The last entry is "Take 10.mp3", written with 3 bytes; the first is the folder "Alpha".
  EXPECT_EQ(all->entries.back().bytes, 3u);
  EXPECT_EQ(all->entries.front().bytes, 0u);
  EXPECT_GT(all->entries.back().modified_s, 0);

  // Without filters there are nine entries, four folders and five files, so a limit of 3 must both
  // stop the list and set cut_short.
  auto cut = list_folder(tmp.path(), {{}, true, 3});
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->cut_short);
  EXPECT_EQ(cut->entries.size(), 3u);
}

TEST_F(FolderListingTest, FoldersThatCannotBeListedSayWhy) {
  // A named pipe is refused at once, never waited on.
  auto pipe = list_folder(tmp / "pipe-folder", {});
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().to_string(), "open " + (tmp / "pipe-folder").string() + ": Not a directory");
  auto missing = list_folder(tmp / "nowhere", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "open " + (tmp / "nowhere").string() + ": No such file or directory");
  const fs::path locked = tmp / "locked";
  // The lambda's captures stay valid after the fork because the child has its own copy of the
  // parent's memory. The listing's outcome is turned into text, as only bytes cross the pipe.
  EXPECT_EQ(as_unprivileged([&] {
              auto got = list_folder(locked, {});
              return got ? std::string("listed") : got.error().to_string();
            }),
            "open " + locked.string() + ": Permission denied");
  // The stop is requested before the call, so the result does not depend on timing: a folder that
  // could be listed still gives the cancelled error.
  std::stop_source stop;
  stop.request_stop();
  auto stopped = list_folder(tmp.path(), {}, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), Error::cancelled());
}

// The kind is that of a link's target, so a broken link is Missing, just like a name that does not
// exist. A path that goes on below a plain file, "b.wav/inside", is Missing too, and a pipe is
// Other.
TEST_F(FolderListingTest, LooksThroughLinksAtWhatIsThere) {
  struct Case {
    const char* name;
    PlaceKind kind;
  };
  const Case cases[] = {{"Alpha", PlaceKind::Folder},         {"link-to-alpha", PlaceKind::Folder},
                        {"b.wav", PlaceKind::File},           {"song-link.mp3", PlaceKind::File},
                        {"dangling.mp3", PlaceKind::Missing}, {"nowhere", PlaceKind::Missing},
                        {"b.wav/inside", PlaceKind::Missing}, {"pipe.mp3", PlaceKind::Other}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(look_at(tmp / c.name), c.kind);
  }
}

// Surrounding white space, a pair of quotes and a trailing slash are dropped, and relative text is
// joined to the current folder: "../y" in "/x/z" gives "/x/y". None of this needs the paths to
// exist. A lone "~" or a leading "~/" means home and gives nothing when home is unknown, while
// "~user" is an ordinary name. A file URI is decoded, but refused when it names another host.
TEST(FolderListing, TypedAndPastedPaths) {
  struct Case {
    std::string text;
    std::string folder;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  /a/b/  ", "/x", "/h", "/a/b"},
      {"c.mp3", "/x", "/h", "/x/c.mp3"},
      {"../y", "/x/z", "/h", "/x/y"},
      {"./", "/x/z", "/h", "/x/z"},
      {"/", "/x", "/h", "/"},
      {"~", "/x", "/h", "/h"},
      {"~/Music/", "/x", "/h", "/h/Music"},
      {"~", "/x", std::nullopt, std::nullopt},
      {"~user", "/x", "/h", "/x/~user"},
      {"'/a b/c.mp3'", "/x", "/h", "/a b/c.mp3"},
      {"\"/a b\"", "/x", "/h", "/a b"},
      {"file:///a%20b/c.mp3\r\n", "/x", "/h", "/a b/c.mp3"},
      {"file://elsewhere/a", "/x", "/h", std::nullopt},
      {"", "/x", "/h", std::nullopt},
      {" \t ", "/x", "/h", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto home = c.home ? std::optional<fs::path>(*c.home) : std::nullopt;
    const auto got = typed_path(c.text, c.folder, home);
    if (c.expected)
      EXPECT_EQ(got, std::optional<fs::path>(*c.expected));
    else
      EXPECT_EQ(got, std::nullopt);
  }
}

// Runs of digits compare by value, so 9 precedes 10, and case does not decide: "a" precedes "B".
// "x01" and "x1" have equal values, yet one must still come first, or the order of a listing would
// not be fixed. Equal names give false, as a sort's comparison requires.
TEST(FolderListing, NamesInAPersonsOrderAndFilters) {
  struct Order {
    const char* a;
    const char* b;
    bool less;
  };
  const Order orders[] = {
      {"take 2", "Take 10", true},
      {"Take 10", "take 2", false},
      {"a", "B", true},
      {"B", "a", false},
      {"file9.txt", "file10.txt", true},
      {"x01", "x1", true},
      {"x1", "x01", false},
      {"Zeta", "alpha", false},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9 2", true},  // É and é alike
      {"same", "same", false},
  };
  for (const Order& o : orders) EXPECT_EQ(natural_less(o.a, o.b), o.less) << o.a << " < " << o.b;

  // A pattern must cover the whole name, so "a.mp3.txt" is refused, and "?" stands for exactly one
  // character: "take1.wav" fits, "take10.wav" does not.
  const FileFilter audio{"Audio", {"*.mp3", "take?.wav"}, {}};
  EXPECT_TRUE(filter_takes(audio, "A.MP3"));
  EXPECT_FALSE(filter_takes(audio, "a.mp3.txt"));
  EXPECT_TRUE(filter_takes(audio, "take1.wav"));
  EXPECT_FALSE(filter_takes(audio, "take10.wav"));
  // A filter that has only MIME types cannot judge by name, so it takes any name.
  EXPECT_TRUE(filter_takes({"Video", {}, {"video/mp4"}}, "anything"));
  EXPECT_TRUE(filters_take({}, "anything"));
  const std::vector<FileFilter> both{{"SubRip", {"*.srt"}, {}}, {"WebVTT", {"*.vtt"}, {}}};
  EXPECT_TRUE(filters_take(both, "a.VTT"));
  EXPECT_FALSE(filters_take(both, "a.txt"));
}

}  // namespace
}  // namespace cw::platform
