// The capped download against the loopback HTTPS server, the audio kinds of
// real files ffmpeg makes, and the names made from outside data.
#include "cw/services/downloads.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/net/test_server.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "pictures.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// Serves "/bytes/<n>" (n bytes of "a" with their length), "/chunked/<n>"
// (n bytes without a length), "/announce/<n>" (a length of n, a body that
// never comes), "/missing" (404) and "/stall" (a few bytes, then nothing).
class Download : public ::testing::Test {
 protected:
  // The routes are set here, before a test sends its first request. The number in a path reaches
  // the handler as the pattern's first group, so "/bytes/1001" gives a body of 1001 bytes and a
  // test picks its size in the URL. The settings name the server's own CA file, without which its
  // certificate would not be accepted.
  Download() {
    settings.ca_file = server.ca_file();
    server.server().Get("/bytes/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoull(req.matches[1]), 'a'), "audio/mpeg");
      res.set_header("Content-Disposition", "attachment; filename=\"a.mp3\"");
    });
    server.server().Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t n = std::stoull(req.matches[1]);
      // The provider is called again and again with the offset reached so far and hands out at
      // most 1 MiB a time, so a large body is never held whole. 157286401 bytes take 150 full
      // pieces and one of a single byte; the call after that finds offset >= n and ends the body.
      res.set_chunked_content_provider("audio/mpeg", [n](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= n) {
          sink.done();
          return true;
        }
        const std::string piece(std::min<std::size_t>(n - offset, 1 << 20), 'a');
        return sink.write(piece.data(), piece.size());
      });
    });
    // The length goes out with the headers, ahead of the first body byte, so a client can judge
    // the size before it takes any data.
    server.server().Get("/announce/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content_provider(
          std::stoull(req.matches[1]), "audio/mpeg",
          [](std::size_t, std::size_t, httplib::DataSink& sink) { return sink.write("a", 1); });
    });
    server.server().Get("/missing",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.server().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "audio/mpeg",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // 3 of the 100 announced bytes go out, then the next call, at
                                 // offset 3, blocks until the server is released or 60 seconds
                                 // pass. Returning false then breaks the response off, so this
                                 // body can never count as complete.
                                 if (offset == 0) return sink.write("abc", 3);
                                 server.wait_released(std::chrono::seconds(60));
                                 return false;
                               });
    });
  }
  TestHttpsServer server;
  ServiceSettings settings;
};

// The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. The chunked cases carry
// no length, so there the excess can only be noticed by counting the bytes as they arrive.
TEST_F(Download, LimitsAndErrors) {
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::string error;  // empty: succeeds with `limit`'s bytes or fewer
  };
  const std::vector<Case> cases = {
      {"/bytes/1000", 1000, ""},
      {"/bytes/1001", 1000, std::string(file_too_large_message)},
      {"/chunked/1000", 1000, ""},
      {"/chunked/1001", 1000, std::string(file_too_large_message)},
      {"/chunked/157286400", music_download_limit, ""},
      {"/chunked/157286401", music_download_limit, std::string(file_too_large_message)},
      {"/missing", 1000, "download failed: the server answered 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = download_bytes(settings, server.url(c.path), c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      // The expected size is read back from the path: in "/bytes/1000" the last slash is at 6, so
      // the text from 7 on gives 1000. A path that is expected to succeed must therefore end in
      // its byte count.
      EXPECT_EQ(got->body.size(), std::stoull(c.path.substr(c.path.rfind('/') + 1)));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // An announced length over the limit is refused before the body.
  bool reported = false;
  // This route does send a length, so a report would be due as soon as a body byte was taken. That
  // makes the untouched flag proof that 200000000 was refused against the limit of 157286400 from
  // the header alone.
  const Progress progress(std::stop_token{}, [&](std::uint64_t, std::uint64_t) { reported = true; });
  auto announced =
      download_bytes(settings, server.url("/announce/200000000"), music_download_limit, progress);
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error(), file_too_large_message);
  EXPECT_FALSE(reported) << "no body byte was taken";

  // A failed connection shares the prefix of the 404 case. The rest of the text comes from the
  // transport and may vary, so just the prefix is compared.
  auto refused = download_bytes(settings, "https://127.0.0.1:1/x", 10);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("download failed: ")) << refused.error();
}

TEST_F(Download, ProgressHeadersAndUserAgent) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const Progress progress(
      std::stop_token{}, [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  auto got = download_bytes(settings, server.url("/bytes/300000"), 1 << 20, progress);
  ASSERT_TRUE(got) << got.error();
  ASSERT_FALSE(reports.empty());
  // How many reports come depends on how the body is split on its way, so the test fixes the last
  // one: done equals total at 300000. The limit of 1 << 20 (1048576) is well above that and plays
  // no part.
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{300000}, std::uint64_t{300000}));
  EXPECT_EQ(got->content_disposition, "attachment; filename=\"a.mp3\"");
  EXPECT_EQ(server.requests().back().header("user-agent"), "Clipwright");

  reports.clear();
  ASSERT_TRUE(download_bytes(settings, server.url("/chunked/300000"), 1 << 20, progress));
  EXPECT_TRUE(reports.empty()) << "no length, no progress";
}

// The stop is requested from inside the progress callback, which works because "/stall" announces
// a length; a body without one gives no reports and the stop would never be made. The error must
// be the bare "cancelled", without the "download failed: " prefix, so that callers can tell a stop
// from a fault.
TEST_F(Download, StopEndsAStalledBody) {
  // On the heap: GCC 12 at -Og warns about a stop_source on the stack here.
  const auto stop = std::make_unique<std::stop_source>();
  // Stopped once the first bytes came; the server then sends nothing more.
  const Progress progress(stop->get_token(), [&](std::uint64_t, std::uint64_t) { stop->request_stop(); });
  auto got = download_bytes(settings, server.url("/stall"), 1000, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "cancelled");
}

// What ffmpeg writes for each container, and the byte table's edges.
TEST(SniffAudioKind, RealFilesAndSignatures) {
  testing::TempFolder dir;
  struct Made {
    std::string name;
    std::string args;
    std::string kind;
  };
  // The second MP3 is written without an ID3 tag and without the Xing header, so its first bytes
  // are a plain audio frame. It covers the path where the kind has to come from the frame header,
  // while id3.mp3 is known by its tag.
  const std::vector<Made> made = {
      {"id3.mp3", "-c:a libmp3lame", "mp3"},
      {"bare.mp3", "-c:a libmp3lame -id3v2_version 0 -write_xing 0", "mp3"},
      {"a.m4a", "-c:a aac", "m4a"},
      {"a.wav", "", "wav"},
      {"a.ogg", "-c:a libvorbis", "ogg"},
      {"a.flac", "", "flac"},
      {"a.aiff", "", "aiff"},
      {"a.aac", "-c:a aac -f adts", "aac"},
  };
  for (const auto& m : made) {
    SCOPED_TRACE(m.name);
    const fs::path out = dir / m.name;
    // The command needs ffmpeg on the PATH and runs through the shell, hence the quotes round the
    // output path. The tone is generated by ffmpeg itself, so no sample files are needed.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.3 " + m.args + " -y '" +
        out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto bytes = read_file(out);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(sniff_audio_kind(*bytes), m.kind);
  }
  // Ten zero bytes bring a two-byte signature to 12, the shortest input recognised here: "ID3"
  // with 8 more bytes is 11 and gives nothing, with 9 it is 12 and gives "mp3". The zeros are made
  // by count because a plain literal would end at the first one.
  const std::string pad(10, '\0');
  EXPECT_EQ(sniff_audio_kind("ID3" + std::string(8, '\0')), std::nullopt);  // 11 bytes
  EXPECT_EQ(sniff_audio_kind("ID3" + std::string(9, '\0')), "mp3");
  EXPECT_EQ(sniff_audio_kind("\xFF\xF1" + pad), "aac");
  EXPECT_EQ(sniff_audio_kind("\xFF\xFB" + pad), "mp3");
  // FF E0 has the eleven set bits an MPEG frame header starts with, but its layer bits are 00,
  // which no MP3 frame has. The sync bits alone must not be enough.
  EXPECT_EQ(sniff_audio_kind("\xFF\xE0" + pad), std::nullopt);
  // This text is exactly 12 bytes long, so it is turned down for its content and not for being too
  // short.
  EXPECT_EQ(sniff_audio_kind("<html><body>"), std::nullopt);
}

// The function picks a name but does not reserve it: after the first answer "song.mp3" is still
// free, so the folder can be made there. Counting starts at 2, and the extension stays behind the
// number.
TEST(FileNames, UniqueNameTakesTheNextFreeNumber) {
  testing::TempFolder dir;
  EXPECT_EQ(unique_file_name(dir.path(), "song", "mp3"), "song.mp3");
  fs::create_directory(dir / "song.mp3");  // a folder takes the name too
  EXPECT_EQ(unique_file_name(dir.path(), "song", "mp3"), "song 2.mp3");
  std::ofstream(dir / "song 2.mp3") << "x";
  EXPECT_EQ(unique_file_name(dir.path(), "song", "mp3"), "song 3.mp3");
}

// Two stores of one stem: each gets its own name, nothing is replaced and
// no temporary file remains.
TEST(FileNames, NewFilesNeverReplaceOneAnother) {
  testing::TempFolder dir;
  std::ofstream(dir / "song.mp3") << "old";
  auto first = write_new_file(dir.path(), "song", "mp3", "one");
  auto second = write_new_file(dir.path(), "song", "mp3", "two");
  // Both results are checked before they are dereferenced below. Unlike unique_file_name,
  // write_new_file stores the bytes under the name it returns, so the second call finds "song
  // 2.mp3" taken and moves on to 3.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "song 2.mp3");
  EXPECT_EQ(*second, "song 3.mp3");
  EXPECT_EQ(read_file(dir / "song.mp3").value_or(""), "old");
  EXPECT_EQ(read_file(dir / "song 3.mp3").value_or(""), "two");
  // The three entries are the old file and the two new ones; a temporary file left behind would
  // make it four.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// "song.mp3" and "song.wav" once shared the temporary "song.part".
TEST(FileNames, WriteViaPartUsesNoSharedTemporary) {
  testing::TempFolder dir;
  std::ofstream(dir / "song.part") << "another job's";
  ASSERT_TRUE(write_file_via_part(dir / "song.mp3", "mp3 bytes"));
  ASSERT_TRUE(write_file_via_part(dir / "song.wav", "wav bytes"));
  EXPECT_EQ(read_file(dir / "song.part").value_or(""), "another job's");
  EXPECT_EQ(read_file(dir / "song.mp3").value_or(""), "mp3 bytes");
  // The three entries are the foreign song.part and the two songs, so the temporary files are gone
  // and the other job's file was neither used nor removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
  // A missing parent folder is not created; the write fails and its message names the path, so a
  // user can see which folder is meant.
  auto failed = write_file_via_part(dir / "no-folder" / "x.mp3", "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("no-folder"), std::string::npos) << failed.error();
}

// Names made from a remote id: ids as services send them stay as they are;
// a long one is cut within a file name's length, its hash telling it apart.
TEST(FileNames, IdStemsAreBoundedAndKeepApart) {
  EXPECT_EQ(id_file_stem("1234567"), "1234567");
  EXPECT_EQ(id_file_stem("a/b"), "ab");
  EXPECT_EQ(id_file_stem(std::string(80, 'x')), std::string(80, 'x'));
  const std::string wide = "\U00020000";  // a letter of four bytes
  // The first two ids differ only in their last letter, far beyond any cut, so their stems can
  // differ only if the hash covers the whole id. 81 letters is one more than the longest id kept
  // whole above. The fourth has just 80 letters but 320 bytes, so counting letters alone would let
  // it through too long.
  std::string ids[] = {std::string(5000, 'L'), std::string(5000, 'L') + "M", std::string(81, 'x'), ""};
  for (int i = 0; i < 80; ++i) ids[3] += wide;
  std::set<std::string> stems;
  for (const auto& id : ids) {
    const std::string stem = id_file_stem(id);
    EXPECT_LE(stem.size(), id_file_stem_bytes) << id.size();
    // With letters of four bytes a cut at a fixed byte could fall inside one; the cut has to land
    // between letters for the stem to stay valid UTF-8.
    EXPECT_TRUE(unicode::is_valid_utf8(stem)) << stem;
    // A cut stem ends in a dash and eight characters of hash, which puts the dash nine from the
    // end.
    EXPECT_EQ(stem[stem.size() - 9], '-') << stem;
    stems.insert(stem);
  }
  EXPECT_EQ(stems.size(), 4u);
}

TEST(FileNames, SanitizeAndPercentDecode) {
  const std::string hundred(100, 'x');
  // Dropped characters go before the length is cut to 80: from 50 dots and 80 letters all 80
  // letters remain, where cutting first would leave 30. Removing the emoji keeps both spaces round
  // it, so inner spaces are not merged, while dots and spaces at the ends are trimmed.
  const std::vector<std::pair<std::string, std::string>> stems = {
      {"Café Noël", "Café Noël"},
      {"夜の歌 (live)", "夜の歌 (live)"},
      {"a/b:c.d", "abcd"},
      {"song 🎵 mix", "song  mix"},
      {hundred, std::string(80, 'x')},
      {"....", ""},
      {"  ..spaced.. ", "spaced"},
      {std::string(50, '.') + std::string(80, 'y'), std::string(80, 'y')},
      {"it's, fine - ok_1", "it's, fine - ok_1"},
  };
  for (const auto& [in, out] : stems) EXPECT_EQ(sanitize_file_stem(in), out) << in;

  // An escape needs two hex digits, else its percent sign stays as it is. "%+1" checks that the
  // digits are not read by a number parser that takes a sign: the percent stays and the plus
  // becomes a space. A decoded byte that is not valid UTF-8, as from "%FF", turns into the
  // replacement character U+FFFD.
  const std::vector<std::pair<std::string, std::string>> decoded = {
      {"My%20Song+Mix", "My Song Mix"}, {"%zz", "%zz"}, {"a%4", "a%4"}, {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},          {"%+1", "% 1"}, {"%", "%"},     {"%4a", "J"},
  };
  for (const auto& [in, out] : decoded) EXPECT_EQ(percent_decode(in), out) << in;
}

// Covers: a whole cached picture is used as it is, one that a crash could
// have left empty or cut short (or no picture) is fetched again, a link at
// the name is replaced (never followed), and a cover over 2 MiB or one that
// is no picture is not stored.
TEST_F(Download, CoverCache) {
  testing::TempFolder dir;
  testing::TempFolder elsewhere;
  const std::string picture = small_jpeg();
  // These handlers refer to the local picture, so no request may reach them once the test body has
  // ended. The numbered route pads the JPEG with zero bytes to an exact size, which keeps it
  // recognisable as a picture while its size meets the limit.
  server.server().Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(picture, "image/jpeg");
  });
  server.server().Get("/picture/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string padded = picture;
    padded.resize(std::stoull(req.matches[1]), '\0');
    res.set_content(padded, "image/jpeg");
  });
  ASSERT_TRUE(write_file_atomic(dir / "cached.jpg", picture));
  // The URL given here would yield ten letters, not a picture, so success together with an empty
  // request log shows that the cached file was used.
  auto cached = fetch_cover(settings, dir.path(), "cached", server.url("/bytes/10"));
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(read_file(*cached).value_or(""), picture);
  EXPECT_TRUE(server.requests().empty());
  for (const auto& broken : broken_pictures(picture)) {
    ASSERT_TRUE(write_file_atomic(dir / "broken.jpg", broken));
    // The log is emptied for each broken picture so that the count of 1 below belongs to this
    // round alone.
    server.clear_requests();
    auto again = fetch_cover(settings, dir.path(), "broken", server.url("/picture"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(server.requests().size(), 1u) << broken.size() << " bytes";
    EXPECT_EQ(read_file(*again).value_or(""), picture);
  }

  std::ofstream(elsewhere / "target") << "outside";
  fs::create_symlink(elsewhere / "target", dir / "linked.jpg");
  auto fetched = fetch_cover(settings, dir.path(), "linked", server.url("/picture"));
  ASSERT_TRUE(fetched) << fetched.error();
  // The check must not follow links: if the link were still there, following it would also report
  // a regular file.
  EXPECT_EQ(entry_kind(dir / "linked.jpg", Links::NoFollow), EntryKind::File);
  EXPECT_EQ(read_file(dir / "linked.jpg").value_or(""), picture);
  EXPECT_EQ(read_file(elsewhere / "target").value_or(""), "outside");

  // 2 MiB is 2097152 bytes: one more is refused and leaves no file, and exactly that many is
  // stored by the "exact" call below.
  auto large = fetch_cover(settings, dir.path(), "large", server.url("/picture/2097153"));
  ASSERT_FALSE(large);
  EXPECT_EQ(entry_kind(dir / "large.jpg", Links::NoFollow), EntryKind::None);
  ASSERT_TRUE(fetch_cover(settings, dir.path(), "exact", server.url("/picture/2097152")));
  auto text = fetch_cover(settings, dir.path(), "text", server.url("/bytes/10"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "the cover is not a picture");
  EXPECT_EQ(entry_kind(dir / "text.jpg", Links::NoFollow), EntryKind::None);
}

TEST(CacheFolder, FollowsXdgAndMakesPrivateFolders) {
  testing::TempFolder dir;
  const testing::ScopedEnv cache_home("XDG_CACHE_HOME", dir.path().string());
  EXPECT_EQ(cover_dir(), dir / "Clipwright" / "jamendo");
  ASSERT_TRUE(make_private_folder(*cover_dir()));
  struct stat st {};
  ASSERT_EQ(::stat(cover_dir()->c_str(), &st), 0);
  // The mask 0777 removes the file type bits from st_mode, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder another made first (the picker's job does) is made private too.
  const fs::path other = dir / "Clipwright" / "unsplash";
  // The mode of a new folder depends on the process's umask, so it is set to 0755 explicitly; the
  // change to 0700 then has a known starting point.
  fs::create_directories(other);
  ::chmod(other.c_str(), 0755);
  ASSERT_TRUE(make_private_folder(other));
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Where a regular file holds the name, the call reports failure instead of accepting a path that
  // is no folder.
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(make_private_folder(dir / "file"));
}

}  // namespace
}  // namespace cw::services
