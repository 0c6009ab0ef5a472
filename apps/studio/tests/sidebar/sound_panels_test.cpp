// The sound panels in the harness over an editor on a real package: the
// boost chips, the music track row, the music library panel against an
// in-test music source whose calls wait on latches, the audio panel and the
// background audio section. Texts are clicked where they are painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "cw/image/image.hpp"
#include "cw/net/http.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "editor/file_import.hpp"
#include "fixtures.hpp"
#include "look_fixture.hpp"
#include "sidebar/sound/audio_panel.hpp"
#include "sidebar/sound/boost_control.hpp"
#include "sidebar/sound/music_panel.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using services::MusicPage;
using ui::Vec2;
using ui::testing::FrameRecord;
using namespace std::chrono_literals;

constexpr double length_ms = 12000;

MusicTrack jamendo_track(std::string id, std::string name = "Song", std::uint32_t duration = 187) {
  MusicTrack t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.artist = "Ann";
  t.duration = duration;
  t.download = "https://prod-1.storage.jamendo.com/?trackid=" + t.id;
  t.image = "https://usercontent.jamendo.com/?type=album&id=" + t.id;
  t.license_url = "https://creativecommons.org/licenses/by/4.0/";
  t.share_url = "https://www.jamendo.com/track/" + t.id;
  return t;
}

// A music source whose searches and downloads wait until the test answers
// them (or the job is asked to stop); the library lives in memory.
class LatchedMusic : public services::MusicSource {
 public:
  struct Search {
    std::string text;
    std::uint32_t page = 0;
    bool instrumental = false, noncommercial = false;
    std::optional<std::expected<MusicPage, std::string>> answer;
  };
  struct Download {
    std::string what;  // the track id, or the link
    std::optional<std::expected<std::string, std::string>> answer;
    bool closed = false;  // end the job without a message
  };

  std::expected<MusicPage, std::string> search_jamendo(std::string text, std::uint32_t page, bool inst,
                                                       bool nc, const Progress& progress) override {
    std::unique_lock lock(m);
    searches.push_back(std::make_shared<Search>(Search{std::move(text), page, inst, nc, {}}));
    auto call = searches.back();
    cv.notify_all();
    if (!cv.wait(lock, progress.stop_token(), [&] { return call->answer.has_value(); }))
      return std::unexpected(std::string("stopped"));
    return *call->answer;
  }
  std::optional<fs::path> cover_folder() const override { return covers_dir; }
  std::expected<fs::path, std::string> fetch_cover(const fs::path& folder, const std::string& id,
                                                   const std::string& link, const Progress&) override {
    std::lock_guard lock(m);
    fetched.push_back(link);
    cv.notify_all();
    return folder / (id + ".jpg");
  }
  std::expected<std::string, std::string> download_jamendo_track(const MusicTrack& track, const fs::path&,
                                                                 const Progress& progress) override {
    return wait_download(track.id, progress);
  }
  std::expected<std::string, std::string> import_music_link(const std::string& link, const fs::path&,
                                                            const Progress& progress) override {
    return wait_download(link, progress);
  }
  std::expected<std::string, std::string> add_track_to_project(const MusicTrack& track,
                                                               const fs::path& folder) override {
    const std::string name = "own " + track.id.substr(track.id.find(':') + 1);
    std::ofstream(folder / name) << "own";
    return name;
  }
  std::optional<services::LibraryStamp> library_stamp() const override {
    std::lock_guard lock(m);
    return stamp;
  }
  Library load_library() const override {
    std::lock_guard lock(m);
    ++loads;
    return stored;
  }
  std::expected<void, std::string> save_library(const Library& library) override {
    std::lock_guard lock(m);
    if (refuse_saves) return std::unexpected(std::string("disk full"));
    stored = library;
    return {};
  }
  void forget_favorite_copy(const MusicTrack&) override {}
  std::expected<std::string, std::string> add_favorite_track(Library& library, const fs::path&,
                                                             const std::string& file_name,
                                                             const std::vector<MusicTrack>&,
                                                             bool add) override {
    MusicTrack t;
    t.id = "file:" + file_name;
    t.name = file_name;
    t.kind = services::TrackKind::own;
    if (add) {
      library.favorites.insert(library.favorites.begin(), t);
    } else {
      std::erase_if(library.favorites, [&](const MusicTrack& f) { return matches_file(f, file_name); });
    }
    return std::string("done");
  }
  std::optional<Credit> read_track_credit(const fs::path&, const std::string& file_name) const override {
    if (!file_name.starts_with("jamendo_")) return std::nullopt;
    return Credit{"Song", "https://www.jamendo.com/track/1", "Ann", license};
  }
  bool is_jamendo_url(std::string_view link) const override {
    const auto url = net::parse_url(link);
    return url && url->scheme == "https" &&
           (url->host == "jamendo.com" || url->host.ends_with(".jamendo.com"));
  }

  // Waits (bounded) until `n` searches were asked.
  std::shared_ptr<Search> search(std::size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, 30s, [&] { return searches.size() > n; });
    return searches.size() > n ? searches[n] : nullptr;
  }
  std::shared_ptr<Download> download(std::size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, 30s, [&] { return downloads.size() > n; });
    return downloads.size() > n ? downloads[n] : nullptr;
  }
  template <class Call, class Answer>
  void answer(const std::shared_ptr<Call>& call, Answer a) {
    std::lock_guard lock(m);
    call->answer = std::move(a);
    cv.notify_all();
  }
  void close(const std::shared_ptr<Download>& call) {
    std::lock_guard lock(m);
    call->closed = true;
    cv.notify_all();
  }
  std::size_t search_count() {
    std::lock_guard lock(m);
    return searches.size();
  }

  mutable std::mutex m;
  std::condition_variable_any cv;
  std::vector<std::shared_ptr<Search>> searches;
  std::vector<std::shared_ptr<Download>> downloads;
  std::vector<std::string> fetched;
  std::optional<fs::path> covers_dir;
  std::optional<services::LibraryStamp> stamp;
  Library stored;
  mutable int loads = 0;
  bool refuse_saves = false;
  std::optional<std::string> license = "https://creativecommons.org/licenses/by-nc/4.0/";

 private:
  std::expected<std::string, std::string> wait_download(const std::string& what, const Progress& progress) {
    std::unique_lock lock(m);
    downloads.push_back(std::make_shared<Download>(Download{what, {}, false}));
    auto call = downloads.back();
    cv.notify_all();
    progress.report(42, 100);
    if (!cv.wait(lock, progress.stop_token(), [&] { return call->answer.has_value() || call->closed; }))
      return std::unexpected(std::string("stopped"));
    if (call->closed) throw std::runtime_error("gone");
    return *call->answer;
  }
};

class SoundTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with([](project::Project& p) { p.scenes.front().slices = testing::slices_of({{0, length_ms}}); });
    music = std::make_shared<LatchedMusic>();
    e->services.music = music;
    section = [this](ui::Ui& u) { audio_panel(*e, u); };
    e->session->asset_roots = {};  // no built-in tracks unless a test gives some
    ASSERT_TRUE(fs::create_directories(e->session->folder() / "assets") ||
                fs::is_directory(e->session->folder() / "assets"));
  }
  MusicPanelState& state() { return music_state_of(*e); }
  fs::path assets() { return e->session->folder() / "assets"; }
  // Frames until `done` holds (bounded so a hang fails).
  bool frames_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < limit) {
      draw();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::string status() { return e->status ? e->status->text : std::string(); }
  // A painted row of a wrapped text that begins with `prefix`.
  static bool starts_a_text(const FrameRecord& f, std::string_view prefix) {
    for (const ui::Shape* t : f.texts())
      if (t->text.starts_with(prefix)) return true;
    return false;
  }
  // Scrolls the section so that the `nth` painted `s` is on the screen.
  // Rows out of view are not painted: it steps down until they are.
  void scroll_to(std::string_view s, int nth = 0) {
    for (scroll = 0; scroll < 1200; scroll += 300) {
      const FrameRecord f = draw();
      const ui::Shape* t = nth_text(f, s, nth);
      if (t == nullptr || t->points[0].y > 800) continue;
      if (t->points[0].y < 0) scroll -= 300;
      draw();
      return;
    }
    scroll = 0;
  }
  FrameRecord click_text(std::string_view s, int nth = 0) {
    scroll_to(s, nth);
    return LookTest::click_text(s, nth);
  }
  FrameRecord click_toggle(std::string_view label) {
    scroll_to(label);
    return LookTest::click_toggle(label);
  }
  void write_asset(const std::string& name, std::string_view bytes = "ID3") {
    std::ofstream(assets() / name, std::ios::binary) << bytes;
  }
  // A real sound of `hz` at `file`, of the kind its name says.
  static void write_tone(const fs::path& file, int hz = 440) {
    auto made = media::testing::ffmpeg(
        {"-f", "lavfi", "-i", fmt::format("sine=frequency={}:duration=0.5", hz), file.string()});
    ASSERT_TRUE(made) << made.error();
  }
  static std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> asset_names() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(assets()))
      out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }

  std::shared_ptr<LatchedMusic> music;
};

// ---- boost --------------------------------------------------------------------

TEST_F(SoundTest, BoostChipsSelectWithinHalfADecibelAndReportOnlyANewChoice) {
  struct Case {
    double stored;
    std::optional<std::size_t> chip;
  };
  for (const Case c : {Case{5.6, 1}, Case{5.4, {}}, Case{0.49, 0}, Case{24, {}}, Case{3, {}}, Case{17.6, 3}})
    EXPECT_EQ(boost_chip_for(c.stored), c.chip) << c.stored;

  double current = 6;
  std::optional<double> got;
  section = [&](ui::Ui& u) {
    if (auto v = boost_control(u, current)) got = v;
  };
  click_text("+6 dB");  // the selected chip
  EXPECT_FALSE(got);
  click_text("+12 dB");
  EXPECT_EQ(got, 12.0);
  current = 3;
  got.reset();
  click_text("Off");
  EXPECT_EQ(got, 0.0);
}

// ---- track row ------------------------------------------------------------------

TEST_F(SoundTest, TrackRowPlacesItsButtonsAndReportsClicks) {
  MusicTrack own;
  own.id = "file:mine.mp3";
  own.name = "Mine";
  own.artist = "Me";
  own.kind = services::TrackKind::own;
  MusicTrack service = jamendo_track("7", std::string(120, 'x'));
  MusicTrack none = jamendo_track("8", "Short", 0);
  TrackRowState in_use{.in_use = true};
  TrackRowState downloading{.downloading = 0.42f};
  TrackRowState unknown{.downloading = -1.0f};
  TrackRowClicks clicks[4];
  const auto keep = [&](int i, TrackRowClicks c) {
    clicks[i].heart |= c.heart;
    clicks[i].chosen |= c.chosen;
  };
  section = [&](ui::Ui& u) {
    keep(0, music_track_row(u, own, {}, *state().links));
    keep(1, music_track_row(u, service, in_use, *state().links));
    keep(2, music_track_row(u, none, downloading, *state().links));
    keep(3, music_track_row(u, none, unknown, *state().links));
  };
  const FrameRecord f = draw();
  EXPECT_TRUE(f.text("Downloading\u2026 42 %"));
  EXPECT_TRUE(f.text("Downloading\u2026"));
  EXPECT_TRUE(f.text("3:07"));                  // the in-use row's duration
  EXPECT_FALSE(f.text("0:00"));                 // no duration label
  EXPECT_TRUE(f.text("Ann \u00b7 CC BY 4.0"));  // the in-use row's artist and licence
  // The long title is cut, and hovering the row shows the full credit.
  const ui::Shape* cut = nullptr;
  for (const ui::Shape* t : f.texts())
    if (t->text.starts_with("xxx") && t->text.ends_with("\u2026")) cut = t;
  ASSERT_TRUE(cut);
  harness.move_to({cut->points[0].x + 5, cut->points[0].y + 5});
  EXPECT_EQ(draw().output.tooltips.back(), "\"" + service.name + "\" by Ann \u00b7 CC BY 4.0");
  // Own track without a page: the heart sits where the link would (16 from the right edge).
  harness.move_to({420 - 16, 26});
  EXPECT_EQ(draw().output.tooltips.back(), "Add to favorites");
  click_at({420 - 16, 26});
  EXPECT_TRUE(clicks[0].heart);
  EXPECT_FALSE(clicks[0].chosen);
  click_at({200, 26});
  EXPECT_TRUE(clicks[0].chosen);
  click_at({200, 52 + 26});  // the row in use chooses nothing
  EXPECT_FALSE(clicks[1].chosen);
  clicks[0] = {};
  click_at({420 - 16, 26});  // a heart never chooses its row
  EXPECT_FALSE(clicks[0].chosen);
  harness.move_to({420 - 16, 52 + 26});
  EXPECT_EQ(draw().output.tooltips.back(), "Open on Jamendo");
}

// ---- music library panel ----------------------------------------------------------

TEST_F(SoundTest, MusicPanelLoadsOnFirstServiceViewAndPagesSearches) {
  music->covers_dir = temp / "covers";
  MusicTrack fav = jamendo_track("f1");
  MusicTrack sneaky = jamendo_track("f2");
  sneaky.image = "https://evil.example/#.jamendo.com/x.jpg";
  MusicTrack at_trick = jamendo_track("f3");
  at_trick.image = "https://jamendo.com@evil.example/x.jpg";
  music->stored.favorites = {fav, sneaky, at_trick};
  music->stamp = services::LibraryStamp{fs::file_time_type::clock::now()};

  // Library and Link views start nothing.
  draw();
  state().music_tab = MusicTab::link;
  draw();
  EXPECT_FALSE(state().started);
  EXPECT_EQ(music->search_count(), 0u);

  state().music_tab = MusicTab::jamendo;
  EXPECT_TRUE(draw().text("Loading music\u2026"));
  auto first = music->search(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->page, 1u);
  EXPECT_EQ(first->text, "");
  EXPECT_TRUE(first->instrumental);
  EXPECT_EQ(state().library.favorites.size(), 3u);
  {
    std::unique_lock lock(music->m);
    music->cv.wait_for(lock, 30s, [&] { return !music->fetched.empty(); });
    ASSERT_EQ(music->fetched.size(), 1u);  // "#" and "@" tricks are not fetched
    EXPECT_EQ(music->fetched[0], *fav.image);
  }

  // Switching a toggle starts page 1 again; the older reply never shows.
  click_toggle("Instrumental only");
  auto second = music->search(1);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->instrumental);
  music->answer(first, MusicPage{{jamendo_track("old", "Old reply")}, 9});
  music->answer(second, MusicPage{{jamendo_track("a", "Alpha"), jamendo_track("b", "Beta")}, 3});
  ASSERT_TRUE(frames_until([&] { return state().loaded_page == 1; }));
  FrameRecord f = draw();
  EXPECT_FALSE(f.text("Old reply"));
  EXPECT_TRUE(f.text("Alpha"));
  EXPECT_TRUE(f.text("Load more"));
  click_text("Load more");
  auto third = music->search(2);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->page, 2u);
  EXPECT_FALSE(draw().text("Load more"));  // hidden while a search runs
  music->answer(third, MusicPage{{jamendo_track("c", "Gamma")}, 3});
  ASSERT_TRUE(frames_until([&] { return state().loaded_page == 2; }));
  EXPECT_EQ(state().results.size(), 3u);  // page 2 appended
  EXPECT_TRUE(draw().text("Load more"));  // 2 of 3
  state().total_pages = 2;
  EXPECT_FALSE(draw().text("Load more"));  // 2 of 2

  // An empty reply with none running: "No music found."
  click_toggle("Non-commercial too");
  auto fourth = music->search(3);
  ASSERT_TRUE(fourth);
  EXPECT_TRUE(fourth->noncommercial);
  music->answer(fourth, MusicPage{{}, 0});
  ASSERT_TRUE(frames_until([&] { return !state().search_job; }));
  EXPECT_TRUE(draw().text("No music found."));
}

// The program's stand-in source: the Jamendo view says so before any search
// and starts none, even when the search is submitted.
// One cover job sends each cover on its way and ends with its last: every
// cover lands, and the finished job is let go.
TEST_F(SoundTest, EveryCoverOfAJobLandsAndTheJobEnds) {
  music->covers_dir = temp / "covers";
  music->stored.favorites = {jamendo_track("f1"), jamendo_track("f2"), jamendo_track("f3")};
  music->stamp = services::LibraryStamp{fs::file_time_type::clock::now()};
  state().music_tab = MusicTab::favorites;
  draw();
  ASSERT_TRUE(state().started);
  ASSERT_TRUE(frames_until([&] { return state().cover_jobs.empty(); }));
  for (const char* id : {"f1", "f2", "f3"})
    EXPECT_EQ(state().covers[id], temp / "covers" / (std::string(id) + ".jpg")) << id;
}

TEST_F(SoundTest, TheStandInMusicSourceSaysSoBeforeASearch) {
  e->services.music = services::unavailable_music_source();
  state().music_tab = MusicTab::jamendo;
  FrameRecord f = draw();
  EXPECT_TRUE(shows(f, "Jamendo music search is not available in this build yet."));
  EXPECT_FALSE(f.text("Loading music\u2026"));
  EXPECT_FALSE(state().search_job);
  harness.tap(ui::Key::Enter, body);
  draw();
  EXPECT_FALSE(state().search_job) << "no search started";
  EXPECT_FALSE(state().music_message) << "no failure after the fact";
}

TEST_F(SoundTest, MusicPanelDownloadsOneTrackAtATimeAndChecksTheName) {
  state().music_tab = MusicTab::jamendo;
  draw();
  auto search = music->search(0);
  ASSERT_TRUE(search);
  music->answer(search, MusicPage{{jamendo_track("1", "One"), jamendo_track("2", "Two")}, 1});
  ASSERT_TRUE(frames_until([&] { return state().results.size() == 2; }));
  click_text("One");
  auto one = music->download(0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->what, "1");
  click_text("Two");  // a pick during a download does nothing
  EXPECT_TRUE(frames_until([&] { return draw().text("Downloading\u2026 42 %") != nullptr; }));
  EXPECT_EQ(music->downloads.size(), 1u);

  // A name that is not a plain file in assets is refused.
  music->answer(one, std::expected<std::string, std::string>("../escape.mp3"));
  ASSERT_TRUE(frames_until([&] { return !state().pending_download; }));
  ASSERT_TRUE(state().music_message);
  EXPECT_NE(state().music_message->find("no usable file"), std::string::npos);
  EXPECT_FALSE(config().audio.background_audio_file_name);
  EXPECT_TRUE(state().library.recent.empty());

  click_text("One");
  auto again = music->download(1);
  ASSERT_TRUE(again);
  write_asset("jamendo_1.mp3");
  music->answer(again, std::expected<std::string, std::string>("jamendo_1.mp3"));
  ASSERT_TRUE(frames_until([&] { return config().audio.background_audio_file_name.has_value(); }));
  EXPECT_EQ(config().audio.background_audio_file_name, "jamendo_1.mp3");
  ASSERT_EQ(state().library.recent.size(), 1u);
  EXPECT_EQ(state().library.recent[0].id, "1");
  EXPECT_EQ(music->stored.recent.size(), 1u);  // saved

  // A job that ends without its message gives an error line, not an endless download.
  click_text("Two");
  auto gone = music->download(2);
  ASSERT_TRUE(gone);
  music->close(gone);
  ASSERT_TRUE(frames_until([&] { return !state().pending_download; }));
  EXPECT_EQ(state().music_message, "the download ended without an answer");
}

TEST_F(SoundTest, LinkFieldEmptiesOnSuccessAndKeepsItsTextOnFailure) {
  state().music_tab = MusicTab::link;
  const FrameRecord f = draw();
  EXPECT_TRUE(f.text("https://\u2026/track.mp3"));
  state().link_text = "  https://files.example/a.mp3 ";
  click_text("Import");
  auto first = music->download(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->what, "https://files.example/a.mp3");
  music->answer(first,
                std::expected<std::string, std::string>(std::unexpected("That link opens a web page")));
  ASSERT_TRUE(frames_until([&] { return !state().pending_download; }));
  EXPECT_EQ(state().link_error, "That link opens a web page");
  EXPECT_EQ(state().link_text, "  https://files.example/a.mp3 ");
  const ui::Shape* red = draw().text("That link opens a web page");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->color, ui::active_palette()[ui::Role::danger]);

  click_text("Import");
  auto second = music->download(1);
  ASSERT_TRUE(second);
  EXPECT_FALSE(state().link_error);
  write_asset("a.mp3");
  music->answer(second, std::expected<std::string, std::string>("a.mp3"));
  ASSERT_TRUE(frames_until([&] { return state().link_text.empty(); }));
  EXPECT_EQ(config().audio.background_audio_file_name, "a.mp3");
}

TEST_F(SoundTest, OwnAndBuiltInFavouritesComeInAtOnceAndClosingStopsTheJobs) {
  MusicTrack own;
  own.id = "file:mine.mp3";
  own.name = "Mine";
  own.kind = services::TrackKind::own;
  music->stored.favorites = {own, from_library_asset("calm/brook.mp3")};
  music->stamp = services::LibraryStamp{fs::file_time_type::clock::now()};
  state().music_tab = MusicTab::favorites;
  click_text("Mine");
  EXPECT_EQ(config().audio.background_audio_file_name, "own mine.mp3");
  state().music_tab = MusicTab::favorites;
  click_text("brook");
  EXPECT_EQ(config().audio.background_audio_file_name, "calm/brook.mp3");

  // A search left waiting is stopped when the editor closes.
  state().music_tab = MusicTab::jamendo;
  click_toggle("Instrumental only");
  ASSERT_TRUE(music->search(1));
  e.reset();  // joins the jobs: a hang here fails by the test's time limit
}

TEST(MusicRecords, TheLibraryFileIsReloadedWhenItChanges) {
  const MusicTrack lib = from_library_asset("calm/brook.mp3");
  // The library file: reloaded when it appears, changes or goes away.
  auto source = std::make_shared<LatchedMusic>();
  MusicPanelState s(source);
  refresh_music_library(s);
  EXPECT_EQ(source->loads, 1);
  refresh_music_library(s);  // still missing
  EXPECT_EQ(source->loads, 1);
  source->stored.favorites = {lib};
  source->stamp = services::LibraryStamp{fs::file_time_type::clock::now()};
  refresh_music_library(s);
  EXPECT_EQ(s.library.favorites.size(), 1u);
  source->stamp.reset();
  source->stored = {};
  refresh_music_library(s);
  EXPECT_TRUE(s.library.favorites.empty());

  // A failed save keeps the lists as they were.
  source->refuse_saves = true;
  EXPECT_EQ(toggle_favorite(*source, s.library, lib), "disk full");
  EXPECT_TRUE(s.library.favorites.empty());
}

// The program's music source over the loopback server, which plays the
// backend's "jamendo" function and the music host ("localhost" on its
// port); the library lives in a data folder of the test's own.
class RealMusicTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    settings.backend_url = server.url("");
    settings.api_key = "key";
    settings.ca_file = server.ca_file();
    settings.music_domain = "localhost";
    settings.music_port = std::to_string(server.port());
    server.server().Post("/functions/v1/jamendo", [this](const httplib::Request&, httplib::Response& res) {
      const std::string tracks = track_json("11", "Alpha") + "," + track_json("12", "Beta");
      res.set_content(R"({"results":[)" + tracks + R"(],"totalPages":1})", "application/json");
    });
    server.server().Get("/track/(\\d+)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("ID3\x04") + std::string(200, 'm'), "audio/mpeg");
    });
    server.server().Get("/cover/(\\d+)", [](const httplib::Request&, httplib::Response& res) {
      const auto cover = image::encode_jpeg({8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 90)}, 90).value();
      res.set_content(std::string(cover.begin(), cover.end()), "image/jpeg");
    });
    e->services.music = services::jamendo_music_source(settings, data);
  }
  std::string track_json(std::string_view id, std::string_view name) {
    return fmt::format(
        R"({{"id":"{0}","name":"{1}","artist":"Ann","duration":95,"download":"{2}","image":"{3}",)"
        R"("licenseUrl":"https://creativecommons.org/licenses/by/4.0/","shareUrl":"https://www.jamendo.com/track/{0}"}})",
        id, name, server.url("/track/" + std::string(id), "localhost"),
        server.url("/cover/" + std::string(id), "localhost"));
  }
  net::testing::TestHttpsServer server;
  services::ServiceSettings settings;
  fs::path data = temp / "data" / "Clipwright";
  cw::testing::ScopedEnv cache{"XDG_CACHE_HOME", (temp / "cache").string()};
};

TEST_F(RealMusicTest, APickIsDownloadedCreditedAndKeptAsAFavourite) {
  state().music_tab = MusicTab::jamendo;
  ASSERT_TRUE(frames_until([&] { return state().loaded_page == 1 && state().cover_jobs.empty(); }));
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Alpha"));
  EXPECT_TRUE(f.text("Beta"));
  for (const char* id : {"11", "12"}) {
    ASSERT_TRUE(state().covers.contains(id)) << id;
    EXPECT_TRUE(fs::is_regular_file(state().covers[id])) << id;
  }

  click_text("Alpha");
  ASSERT_TRUE(frames_until([&] { return config().audio.background_audio_file_name.has_value(); }));
  EXPECT_EQ(config().audio.background_audio_file_name, "jamendo_11.mp3");
  EXPECT_TRUE(fs::is_regular_file(assets() / "jamendo_11.mp3"));
  ASSERT_FALSE(state().library.recent.empty());
  EXPECT_EQ(state().library.recent.front().id, "11");

  // The credit of the project's music, copied as the line to publish.
  state().music_tab = MusicTab::library;
  click_text("Copy credit");
  EXPECT_EQ(harness.clipboard(),
            "Music: \"Alpha\" by Ann (https://www.jamendo.com/track/11), licensed under CC BY 4.0 "
            "(https://creativecommons.org/licenses/by/4.0/)");

  // A favourite another holder of the same library sees.
  click_text("Add to favorites");
  auto other = services::jamendo_music_source(settings, data);
  const services::Library seen = other->load_library();
  ASSERT_EQ(seen.favorites.size(), 1u);
  EXPECT_EQ(seen.favorites[0].id, "11");
  EXPECT_EQ(seen.recent.front().id, "11");
  EXPECT_TRUE(draw().text("In favorites"));
}

// The Link tab as a person uses it: a click into the field left of
// "Import", a pasted link, then the button; the file the link serves becomes
// the project's music.
TEST_F(RealMusicTest, APastedLinkIsImportedFromTheLinkTab) {
  server.server().Get("/song.mp3", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("ID3\x04") + std::string(400, 's'), "audio/mpeg");
  });
  state().music_tab = MusicTab::link;
  const FrameRecord f = draw();
  const ui::Shape* hint = f.text("https://\u2026/track.mp3");
  const ui::Shape* button = f.text("Import");
  ASSERT_TRUE(hint) << "no link field";
  ASSERT_TRUE(button);
  EXPECT_LT(hint->points[0].x + 100, button->points[0].x) << "the field lies left of its button";
  click_at({hint->points[0].x + 40, hint->points[0].y + 5});
  const std::string link = server.url("/song.mp3", "localhost");
  harness.set_clipboard(link);
  harness.tap(ui::Key::V, body, {.ctrl = true});
  EXPECT_EQ(state().link_text, link) << "the paste did not reach the field";
  // One click on the button while the field has the focus starts the import.
  click_text("Import");
  EXPECT_TRUE(state().pending_download || config().audio.background_audio_file_name) << "no import started";
  ASSERT_TRUE(frames_until([&] { return config().audio.background_audio_file_name.has_value(); }))
      << state().link_error.value_or("") << " " << status();
  EXPECT_EQ(config().audio.background_audio_file_name, "song.mp3");
  EXPECT_TRUE(fs::is_regular_file(assets() / "song.mp3"));
  EXPECT_TRUE(state().link_text.empty());
}

// ---- audio panel ----------------------------------------------------------------------

TEST_F(SoundTest, AudioPanelEdgeCases) {
  // Detached with an empty list: the way back shows; re-linking clears the selection.
  ASSERT_TRUE(e->project().scenes.front().set_audio_clips(std::vector<project::AudioClip>{}));
  e->selection.audio_clip = "a1";
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Re-link audio to video"));
  click_text("Re-link audio to video");
  EXPECT_FALSE(e->project().scenes.front().audio_clips());
  EXPECT_FALSE(e->selection.audio_clip);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_TRUE(starts_a_text(draw(), "Audio follows the video clips."));

  // An unknown preset shows Standard; clicking it changes nothing.
  e->project().config.audio.microphone_audio_preset = "studio";
  EXPECT_EQ(microphone_mode_index("studio"), 0u);
  EXPECT_EQ(microphone_mode_index("podcast"), 2u);
  click_text("Standard");
  EXPECT_EQ(config().audio.microphone_audio_preset, "studio");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  click_text("Podcast");
  EXPECT_EQ(config().audio.microphone_audio_preset, "podcast");

  // A switch at 100 entries stays at 100.
  while (e->doc.history.undo.size() < 100) e->doc.history.undo.push_back(e->project());
  click_toggle("Mute system audio");
  EXPECT_TRUE(config().audio.mute_system_audio);
  EXPECT_EQ(e->doc.history.undo.size(), 100u);

  // The microphone volume: one undo entry per drag.
  e->doc.history.undo.clear();
  f = draw();
  const Rail rail = rail_below(f, "Microphone volume");
  harness.drag(rail.at(0.5), rail.at(0.25), 6, body);
  draw();
  EXPECT_NEAR(config().audio.volume, 0.5, 0.05);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(0);
  EXPECT_EQ(config().audio.volume, 1.0);
}

TEST_F(SoundTest, ChosenTrackRaisesTheLevelClearsPartsAndPlaysFromTheNextPart) {
  write_tone(assets() / "tune.mp3");
  project::Project& p = e->project();
  p.config.audio.background_audio_file_name = "old.mp3";
  project::MusicClip a{.id = "a", .output_start_ms = 1000, .duration_ms = 2000, .file_name = "x.mp3"};
  project::MusicClip b{.id = "b", .output_start_ms = 65000, .duration_ms = 2000};
  a.duration_ms = 2000;
  b.output_start_ms = 6000;
  ASSERT_TRUE(p.scenes.front().set_music_clips(std::vector<project::MusicClip>{a, b}));
  e->after_edit(0);
  e->playhead_ms = 4000;  // between the parts
  e->pick_file = [&](std::string_view filter, std::span<const std::string> exts) {
    EXPECT_EQ(filter, "Audio");
    EXPECT_EQ(exts.size(), 5u);
    return MediaChoice(std::optional<fs::path>(assets() / "tune.mp3"));
  };
  click_text("Add background audio\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_EQ(config().audio.background_audio_file_name, "tune.mp3");
  EXPECT_DOUBLE_EQ(config().audio.background_audio_volume, 0.3);
  auto parts = e->project().scenes.front().music_clips();
  ASSERT_TRUE(parts);
  EXPECT_FALSE((*parts)[0].file_name);
  EXPECT_DOUBLE_EQ(e->playhead_ms, 6000);
  EXPECT_TRUE(e->playing);
  EXPECT_EQ(status(), "Background music: tune (its clip starts at 0:06)");

  // A part selected: the track goes to it, the status names that track.
  e->stop_playback();
  e->playhead_ms = 1500;
  write_tone(assets() / "other.mp3", 660);
  e->selection.music_clip = "a";
  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(assets() / "other.mp3"));
  };
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Background audio \u00b7 selected part"));
  EXPECT_TRUE(f.text("Changes apply to the music part at 0:01.00 \u2013 0:03.00 only."));
  EXPECT_TRUE(f.text("None (delete this part)"));
  EXPECT_TRUE(f.text("Volume of this part"));
  EXPECT_TRUE(f.text("0.30"));  // the background level, the part having none
  click_text("Add background audio\u2026");
  settle_file_import(*e, harness.time());
  parts = e->project().scenes.front().music_clips();
  EXPECT_EQ((*parts)[0].file_name, "other.mp3");
  EXPECT_EQ(config().audio.background_audio_file_name, "tune.mp3");
  EXPECT_EQ(status(), "Background music: other");
  EXPECT_DOUBLE_EQ(e->playhead_ms, 1500);  // inside the part: left in place

  // Change all the music instead: no undo step, the whole music again.
  const std::size_t steps = e->doc.history.undo.size();
  click_text("Change all the music instead");
  EXPECT_FALSE(e->selection.music_clip);
  EXPECT_EQ(e->doc.history.undo.size(), steps);
  // Muting all background audio clears the parts' own mute.
  ASSERT_TRUE(e->project().scenes.front().set_music_clips(std::vector<project::MusicClip>{
      project::MusicClip{.id = "a", .output_start_ms = 1000, .duration_ms = 2000, .muted = true}}));
  click_toggle("Mute background audio");
  EXPECT_TRUE(config().audio.mute_background_audio);
  EXPECT_FALSE(e->project().scenes.front().music_clips()->front().muted);
}

TEST_F(SoundTest, AddedFileNeverReplacesAKeptFileOfTheSameName) {
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  write_tone(outside / "song.mp3", 660);
  write_tone(assets() / "song.mp3", 440);
  const std::string kept_bytes = bytes_of(assets() / "song.mp3");
  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(outside / "song.mp3"));
  };
  click_text("Add background audio\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_EQ(config().audio.background_audio_file_name, "song 2.mp3");
  EXPECT_EQ(bytes_of(assets() / "song.mp3"), kept_bytes);

  // A failure is said under the button, and nothing changes.
  const std::size_t steps = e->doc.history.undo.size();
  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(outside / "missing.mp3"));
  };
  click_text("Add background audio\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_TRUE(draw().text("\"missing.mp3\" could not be read: No such file or directory"));
  EXPECT_EQ(e->doc.history.undo.size(), steps);
  EXPECT_EQ(config().audio.background_audio_file_name, "song 2.mp3");
}

// A chosen file that is no sound (empty, or noise under a sound's name) is
// refused: the line under the button names it, nothing is copied into
// assets, and the track and the undo history stay as they were. A real
// sound chosen next is taken and the line goes.
TEST_F(SoundTest, AFileThatIsNoSoundIsRefusedUnderTheButtonAndNothingIsCopied) {
  write_tone(assets() / "kept.wav");
  e->project().config.audio.background_audio_file_name = "kept.wav";
  e->after_edit(0);
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "empty.wav", std::ios::binary).flush();
  std::string noise(32 * 1024, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(outside / "noise.mp3", std::ios::binary) << noise;
  const std::vector<std::string> before = asset_names();
  const std::size_t steps = e->doc.history.undo.size();

  struct Case {
    const char* file;
    std::string said;
  };
  const Case cases[] = {
      {"empty.wav", "\"empty.wav\" is not a sound file the program can play: the file is empty"},
      {"noise.mp3", "\"noise.mp3\" is not a sound file the program can play"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e->pick_file = [&](std::string_view, std::span<const std::string>) {
      return MediaChoice(std::optional<fs::path>(outside / c.file));
    };
    click_text("Add background audio\u2026");
    settle_file_import(*e, harness.time());
    const FrameRecord f = draw();
    // The line may wrap in the sidebar: read with its breaks as spaces.
    const ui::Shape* line = nullptr;
    for (const ui::Shape* t : f.texts()) {
      std::string text = t->text;
      std::ranges::replace(text, '\n', ' ');
      if (text == c.said) line = t;
    }
    const ui::Shape* button = f.text("Add background audio\u2026");
    EXPECT_NE(line, nullptr) << "no refusal under the button";
    EXPECT_EQ(state().own_file_message, c.said);
    ASSERT_NE(button, nullptr);
    if (line != nullptr) {
      EXPECT_GT(line->points[0].y, button->points[0].y) << "the line is under the button";
    }
    EXPECT_EQ(asset_names(), before);
    EXPECT_EQ(config().audio.background_audio_file_name, "kept.wav");
    EXPECT_EQ(e->doc.history.undo.size(), steps);
    EXPECT_TRUE(draw().text("Playing your track \"kept\"."));
  }

  write_tone(outside / "good.wav", 660);
  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(outside / "good.wav"));
  };
  click_text("Add background audio\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_EQ(config().audio.background_audio_file_name, "good.wav");
  EXPECT_FALSE(starts_a_text(draw(), "\"noise.mp3\""));
}

TEST_F(SoundTest, CreditFavouritesTabsAndTheLibraryFolders) {
  // A service track with its credit: the row, the licence warning, the copy.
  write_asset("jamendo_5.mp3");
  e->project().config.audio.background_audio_file_name = "jamendo_5.mp3";
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("\"Song\" by Ann"));
  EXPECT_TRUE(f.text("CC BY-NC 4.0"));
  EXPECT_TRUE(f.text("on Jamendo"));
  EXPECT_TRUE(f.text("Copy credit"));
  EXPECT_TRUE(f.text("Favorites"));
  click_text("Copy credit");
  click_text("Add to favorites");
  EXPECT_EQ(state().library.favorites.size(), 1u);
  EXPECT_TRUE(draw().text("In favorites"));
  // Own file without a credit: the hint.
  music->license.reset();
  write_asset("my take.mp3");
  e->project().config.audio.background_audio_file_name = "my take.mp3";
  EXPECT_TRUE(draw().text("Playing your track \"my take\"."));

  MusicTrack x = jamendo_track("x"), y = jamendo_track("y");
  state().library.favorites = {x, y, jamendo_track("z")};
  EXPECT_TRUE(draw().text("Favorites (3)"));

  // No built-in tracks here: the hint says "on this computer".
  EXPECT_TRUE(starts_a_text(draw(), "No music library on this computer yet."));
  EXPECT_EQ(names_in_folder(std::vector<std::string>{"calm/a.mp3", "calmer/b.mp3", "calm/sub/c.mp3", "calm"},
                            "calm"),
            (std::vector<std::string>{"calm/a.mp3", "calm/sub/c.mp3"}));

  // The folder rows: a heart toggles the favourite and chooses nothing; a row chooses.
  const std::vector<std::string> names{"calm/a.mp3", "calm/b.mp3"};
  std::optional<std::string> chosen;
  std::optional<std::string> current = "calm/b-9F3Ea1.mp3";  // counts as b by its key
  section = [&](ui::Ui& u) { (void)library_folder_rows(u, names, "calm", current, state(), chosen); };
  f = draw();
  const ui::Shape* a = f.text("a");
  ASSERT_TRUE(a);
  const float row_y = a->points[0].y + 6;
  // Built-in favourites are found by their id, never by a file's name.
  const auto favorite_a = [&] {
    return std::ranges::any_of(state().library.favorites, [](const MusicTrack& t) {
      return t.id == services::library_track_id("calm/a.mp3");
    });
  };
  click_at({420 - 14, row_y});
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(favorite_a());
  EXPECT_FALSE(find_favorite(state().library, "calm/a.mp3"));
  click_at({420 - 14, row_y});
  EXPECT_FALSE(favorite_a());
  click_text("a");
  EXPECT_EQ(chosen, "calm/a.mp3");
  chosen.reset();
  click_text("b");  // checked: nothing
  EXPECT_FALSE(chosen);
}

}  // namespace
}  // namespace cw::studio
