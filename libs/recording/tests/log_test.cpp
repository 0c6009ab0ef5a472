/*
 * Checks the recorder's log at three levels: the text of one line, the events it passes to spdlog,
 * and the file it appends to in a folder. Two guards, TimeZone and StructuredEvents, swap
 * process-wide state (the TZ variable and a logger registered by name) and put it back when they
 * go out of scope, so they must outlive the calls they influence. The file tests open a log in a
 * temporary folder, write through it or its copies, then read the file back and compare lines.
 */
#include "cw/recording/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <time.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cw/core/threads.hpp"
#include "cw/testing/files.hpp"
#include "merge_fixtures.hpp"

namespace cw::recording {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // getenv's pointer may go stale once setenv runs, so the value is copied first. An empty
    // optional means TZ was not set at all, which the destructor answers with unsetenv rather than
    // an empty value.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(RecorderLog, LineFormat) {
  const double at = 1772370309042;  // 2026-03-01T13:05:09.042Z
  struct Case {
    const char* zone;
    const char* level;
    const char* component;
    const char* message;
    const char* line;
  };
  // POSIX zone strings count hours west of UTC, so "CET-1" prints +0100 and "<-0330>3:30" prints
  // -0330. Levels are padded to eight characters plus a space: "notice" gets three spaces, "error"
  // four. A newline inside a message is kept as it is.
  const Case cases[] = {
      {"CET-1", "notice", "Recorder", "Marker added at 250.5 ms",
       "2026-03-01T14:05:09.042+0100 notice   [Recorder] Marker added at 250.5 ms"},
      {"UTC0", "warning", "DisplayRecorder", "ffmpeg: x",
       "2026-03-01T13:05:09.042+0000 warning  [DisplayRecorder] ffmpeg: x"},
      {"<-0330>3:30", "error", "Recorder", "Start failed: e",
       "2026-03-01T09:35:09.042-0330 error    [Recorder] Start failed: e"},
      {"UTC0", "debug", "CameraRecorder", "two\nlines",
       "2026-03-01T13:05:09.042+0000 debug    [CameraRecorder] two\nlines"},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.zone);
    EXPECT_EQ(log_line(at, c.level, c.component, c.message), c.line);
  }
  TimeZone zone("UTC0");
  // Fractions of a millisecond are cut, not rounded: 309999.9 gives 09.999, where rounding would
  // carry into second 10.
  EXPECT_EQ(log_line(1772370309999.9, "notice", "R", "m"), "2026-03-01T13:05:09.999+0000 notice   [R] m");
}

// Puts a logger that keeps its events under the recording log's name, for one test.
class StructuredEvents {
 public:
  explicit StructuredEvents(spdlog::level::level_enum level)
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    // register_logger throws when the name is taken, so the present logger is remembered and
    // dropped before the replacement goes in. It may be null, and then the destructor only drops
    // the replacement.
    old_ = spdlog::get("cw_recording::log");
    spdlog::drop("cw_recording::log");
    auto logger = std::make_shared<spdlog::logger>("cw_recording::log", sink_);
    logger->set_level(level);
    logger->set_pattern("%n %l %v");
    spdlog::register_logger(logger);
  }
  ~StructuredEvents() {
    spdlog::drop("cw_recording::log");
    if (old_) spdlog::register_logger(old_);
  }
  std::vector<std::string> events() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> old_;
};

TEST(RecorderLog, EventsOfTheStructuredLog) {
  StructuredEvents structured(spdlog::level::debug);
  auto log = RecorderLog::without_file();
  log.debug("A", "one");
  log.notice("B", "two");
  log.warning("C", "three");
  log.error("D", "four");
  // write() reaches the file alone. This log has none, so the call leaves no trace and four events
  // are expected from five calls.
  log.write("error", "E", "only the file");
  auto events = structured.events();
  ASSERT_EQ(events.size(), 4u);
  const char* expected[] = {"cw_recording::log debug [A] one", "cw_recording::log info [B] two",
                            "cw_recording::log warning [C] three", "cw_recording::log error [D] four"};
  // last_formatted() keeps the line ending that spdlog adds, so it is trimmed before comparing.
  // spdlog has no notice level; a notice arrives as info.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(events[i].substr(0, events[i].find_last_not_of("\r\n") + 1), expected[i]);
}

TEST(RecorderLog, WritesEveryLevelEvenWithTheStructuredLogOff) {
  testing::TempFolder folder;
  StructuredEvents structured(spdlog::level::off);
  {
    auto log = RecorderLog::open(folder.path());
    ASSERT_TRUE(log.has_value());
    // Copies share one file: the calls alternate between the two objects and must still land in
    // call order.
    auto copy = *log;
    log->debug("A", "one");
    copy.notice("B", "two");
    log->warning("C", "three");
    copy.error("D", "four");
    log->write("error", "E", "five");
  }
  EXPECT_TRUE(structured.events().empty());
  auto lines = lines_of(read_all(folder / "omnirecorder.log"));
  ASSERT_EQ(lines.size(), 5u);
  const char* tails[] = {" debug    [A] one", " notice   [B] two", " warning  [C] three",
                         " error    [D] four", " error    [E] five"};
  for (std::size_t i = 0; i < 5; ++i) {
    // The time stamp with its offset takes 28 characters (10 for the date, T, 12 for the time, 5
    // for the offset), so the rest can be compared without knowing the clock.
    EXPECT_EQ(lines[i].substr(28), tails[i]) << lines[i];
  }
}

TEST(RecorderLog, AppendsToAnExistingFile) {
  testing::TempFolder folder;
  { std::ofstream(folder / "omnirecorder.log") << "earlier line\n"; }
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log.has_value());
  log->notice("Recorder", "later");
  // The log is still open here, so a line has to be in the file by the time notice() returns, not
  // only after closing.
  auto lines = lines_of(read_all(folder / "omnirecorder.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
}

TEST(RecorderLog, AnExceptionThatEndsAThreadIsLoggedAsAnError) {
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log.has_value());
  {
    auto thread = start_thread(
        "cw-camera-reader", [] { throw std::runtime_error("no frames"); }, log->on_escape("CameraRecorder"));
    ASSERT_TRUE(thread.has_value());
  }
  auto lines = lines_of(read_all(folder / "omnirecorder.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" error    [CameraRecorder] Thread ended by an exception: no frames"),
            std::string::npos)
      << lines[0];
}

TEST(RecorderLog, OpenFailsWithTheSystemError) {
  auto log = RecorderLog::open("/nonexistent-folder/rec");
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error(), std::errc::no_such_file_or_directory);
}

TEST(RecorderLog, OpenRefusesANamedPipeWithoutWaiting) {
  testing::TempFolder folder;
  const auto pipe = folder / RecorderLog::file_name;
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Without a reader, and with one that never reads.
  for (bool reader : {false, true}) {
    // A non-blocking open for reading returns at once even with no writer, and gives the pipe its
    // reader for the second round.
    int held = reader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::optional<std::error_code> got;
    EXPECT_TRUE(fixtures::ends_within(
        std::chrono::seconds(30),
        [&] {
          // A plain open for writing would block until a reader appears. If that happens, the last
          // callback opens both ends of the pipe, which releases the stuck call so the test can
          // fail instead of hanging.
          auto log = RecorderLog::open(folder.path());
          got = log ? std::error_code() : log.error();
        },
        [&] { ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK)); }))
        << "the open waited on the pipe";
    if (held >= 0) ::close(held);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::errc::invalid_argument) << got->message();
  }
}

TEST(RecorderLog, WithoutFileWritesNothing) {
  auto log = RecorderLog::without_file();
  EXPECT_FALSE(log.has_file());
  log.error("CameraRecorder", "no file to write");  // must not crash
}

TEST(RecorderLog, LinesOfManyThreadsNeverInterleave) {
  testing::TempFolder folder;
  constexpr int threads = 8;
  constexpr int per_thread = 200;
  {
    auto log = RecorderLog::open(folder.path());
    ASSERT_TRUE(log.has_value());
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      // Each worker writes through its own copy of the log. The jthreads join when the vector is
      // destroyed, so all 1600 lines are written before the file is read.
      workers.emplace_back([log = *log, t] {
        std::string long_tail(3000, static_cast<char>('a' + t));
        for (int i = 0; i < per_thread; ++i)
          log.write("notice", "T" + std::to_string(t), std::to_string(i) + long_tail);
      });
    }
  }
  auto lines = lines_of(read_all(folder / "omnirecorder.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
  std::set<std::string> seen;
  for (const auto& line : lines) {
    auto open = line.find(" [T");
    ASSERT_NE(open, std::string::npos) << line.substr(0, 80);
    // Reads a single digit after " [T", so `threads` must not exceed 10.
    int t = line[open + 3] - '0';
    auto message = line.substr(line.find("] ") + 2);
    auto tail_start = message.find_first_not_of("0123456789");
    ASSERT_EQ(message.substr(tail_start), std::string(3000, static_cast<char>('a' + t)));
    // The time stamp is left out of the key. What remains is thread, number and tail, for example
    // "[T3] 17ddd…", so a line written twice would shrink the set below the line count.
    seen.insert(line.substr(open));
  }
  EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
}  // namespace cw::recording
