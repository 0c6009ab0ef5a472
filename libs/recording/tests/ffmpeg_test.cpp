/*
 * Checks the ffmpeg helpers, first as plain text functions and then against child processes. The
 * text tests feed listings, error output and progress lines to the parsers and compare exact
 * results. The process tests spawn ffmpeg under a recorder's name, let it run or feed it, and hand
 * the process over by move to be finished, closed or killed. They need a working ffmpeg, and the
 * command line checks read /proc, so they need Linux. Log contents are compared only after the
 * process has ended, because its error output arrives while it runs.
 */
#include "cw/recording/capture/ffmpeg.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "cw/testing/files.hpp"
#include "log_reading.hpp"

namespace cw::recording {
namespace {

using testing_log::lines;

// A hand-written listing in ffmpeg's layout.
constexpr std::string_view encoders_listing =
    "Encoders:\n"
    " V..... = Video\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\r\n"
    " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
    " A....D aac                  AAC (Advanced Audio Coding) mentions libfdk\n"
    " V....D\u3000h264_vaapi\n";

TEST(FfmpegListing, NamesTheSecondWordOnly) {
  // A name must equal a whole second word, case included. "libfdk" stands only in a description
  // and "V....D" is a first word, so neither counts, while "=" does, because the legend line "
  // V..... = Video" has it second. The h264_vaapi row holds only if the ideographic space U+3000
  // separates words as a plain space does.
  const std::pair<const char*, bool> cases[] = {
      {"libx264", true},  {"h264_nvenc", true}, {"aac", true},    {"libx26", false},
      {"LIBX264", false}, {"libfdk", false},    {"H.264", false}, {"=", true},
      {"V....D", false},  {"h264_vaapi", true}, {"", false},
  };
  for (auto [name, listed] : cases) EXPECT_EQ(listing_names(encoders_listing, name), listed) << name;
  EXPECT_FALSE(listing_names("", "libx264"));
}

TEST(FfmpegListing, RealListings) {
  // These ask the installed ffmpeg, so it has to be built with libx264 and lavfi. gdigrab grabs
  // the Windows screen and is absent from a Linux build.
  EXPECT_TRUE(ffmpeg_lists(FfmpegListing::Encoders, "libx264"));
  EXPECT_TRUE(ffmpeg_lists(FfmpegListing::Filters, "scale"));
  EXPECT_TRUE(ffmpeg_lists(FfmpegListing::Devices, "lavfi"));
  EXPECT_FALSE(ffmpeg_lists(FfmpegListing::Devices, "gdigrab"));
  EXPECT_EQ(listing_option(FfmpegListing::Devices), "-devices");
}

TEST(FfmpegReason, TheLastLineThatSaysWhyWithoutTags) {
  struct Case {
    std::string_view stderr_bytes;
    std::string_view reason;
  };
  // Stacked tags come off one after another, so the second case is left with "broken frame"; a
  // bracket without an "@" is text and stays. "Conversion failed!" gives no cause, so the line
  // before it is taken instead, and if only blank lines remain the reason is empty. A byte that is
  // not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"[hls @ 0x55e1c0ee9100] Error when loading first segment '/r/c-0001.m4s'\n"
       "/r #1/c.m3u8: No such file or directory\n",
       "/r #1/c.m3u8: No such file or directory"},
      {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] [h264 @ 0x2] broken frame\r\nConversion failed!\n\n", "broken frame"},
      {"out_time_us=1000\n[tag without at] kept as it is\n", "[tag without at] kept as it is"},
      {"", ""},
      {"\n  \nConversion failed!\n", ""},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(ffmpeg_reason(c.stderr_bytes), c.reason) << c.stderr_bytes;
}

TEST(FfmpegProcesses, ChannelAudioFileNames) {
  EXPECT_EQ(channel_audio_file_name(2, "microphone", 0), "channel-2-microphone-0.m4a");
  EXPECT_EQ(channel_audio_file_name(3, "systemAudio", 12), "channel-3-systemAudio-12.m4a");
}

TEST(FfmpegProcesses, ErrorOutputLinesBecomeWarnings) {
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  // The doubled backslashes reach the shell as printf escapes; \377 is octal for the byte 0xFF,
  // which is not valid UTF-8. The last line deliberately has no newline.
  Command c("/bin/sh", {"-c", "printf 'first\\r\\n\\nbad \\377 byte\\nlast' >&2"});
  c.stderr_mode = Stdio::Pipe;
  c.stderr_lines = ffmpeg_stderr_thread("CameraRecorder", *log);
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  // The comparison below needs the unterminated "last" too, so it relies on the lines being logged
  // by the time wait() returns.
  ASSERT_TRUE(p->wait());
  EXPECT_EQ(lines(folder.path()), (std::vector<std::string>{
                                      "warning  [CameraRecorder] ffmpeg: first",
                                      "warning  [CameraRecorder] ffmpeg: ",
                                      "warning  [CameraRecorder] ffmpeg: bad \uFFFD byte",
                                      "warning  [CameraRecorder] ffmpeg: last",
                                  }));
}

TEST(FfmpegProcesses, ProgressLinesGoToTheirHandlerNotTheLog) {
  // A progress line needs a key in front of the equals sign: "=3" has no key and "frame" no equals
  // sign, so both count as messages. Digits and underscores may be part of the key, as in
  // "stream_0_0_q".
  for (auto [line, progress] : std::vector<std::pair<std::string_view, bool>>{
           {"frame=12", true},
           {"out_time_us=400000", true},
           {"stream_0_0_q=21.0", true},
           {"[x11grab @ 0x55] Stream #0: not enough frames to estimate rate", false},
           {"Finishing stream 0:0 without any data written to it.", false},
           {"=3", false},
           {"frame", false}})
    EXPECT_EQ(is_progress_line(line), progress) << line;

  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  // The line handler can run on another thread than the test, so it appends under this lock. The
  // reads after close_ffmpeg take no lock and rely on the handler not being called any more.
  std::mutex mutex;
  std::vector<std::string> seen;
  // "pipe:2" sends the progress to the error output, where it mixes with ffmpeg's messages and has
  // to be told apart line by line. The source lasts 0.2 s at 25 frames a second, which makes the 5
  // frames expected below.
  auto p = spawn_ffmpeg(
      {"-progress", "pipe:2", "-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25:d=0.2", "-f", "null", "-"},
      folder.path(), *log, "DisplayRecorder", FfmpegStdout::Discarded, FfmpegStdin::Data,
      [&](std::string_view line) {
        std::lock_guard lock(mutex);
        seen.emplace_back(line);
      });
  ASSERT_TRUE(p) << p.error().to_string();
  ASSERT_TRUE(close_ffmpeg(std::move(*p)));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "frame=5"), seen.end());
  EXPECT_EQ(seen.back(), "progress=end");
  for (const auto& line : lines(folder.path())) EXPECT_EQ(line.find("frame="), std::string::npos) << line;
}

std::vector<std::string> command_line_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> args;
  std::string all = ss.str();
  // Arguments in /proc end with a NUL each: "a\0bc\0" gives "a" from 0 to 1, then "bc" from 2 to
  // 4, and stops at 5. If the file cannot be opened, the text is empty and so is the list.
  for (std::size_t start = 0; start < all.size();) {
    auto end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The child's command line once it has become ffmpeg: until its exec the
// child still shows this program's own, or none at all.
std::vector<std::string> ffmpeg_command_line(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto args = command_line_of(pid);
    // "-hide_banner" as the first argument marks the exec as done. After the deadline the last
    // list read is returned as it is, so callers check its size before they index it.
    if (args.size() > 1 && args[1] == "-hide_banner") return args;
    if (std::chrono::steady_clock::now() > deadline) return args;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Without a "d=" duration the test source never ends by itself, so a process running this stops
// only when told to or killed.
const std::vector<std::string> endless = {"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25",
                                          "-f", "null",  "-"};

TEST(FfmpegProcesses, CommandLinesAndQuitOnQ) {
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  using V = std::vector<std::string>;
  {
    auto p = spawn_ffmpeg(endless, folder.path(), *log, "DisplayRecorder", FfmpegStdout::Discarded,
                          FfmpegStdin::Keys);
    ASSERT_TRUE(p) << p.error().to_string();
    auto args = ffmpeg_command_line(p->pid());
    ASSERT_GE(args.size(), 5u);
    // The caller's own arguments begin at "-f", right after the fixed options. With
    // FfmpegStdin::Keys there is no "-nostdin" among them, since ffmpeg has to read its keys.
    EXPECT_EQ(V(args.begin() + 1, args.begin() + 5), (V{"-hide_banner", "-loglevel", "warning", "-f"}));
    // "q" on the interactive input ends it with 0.
    auto finished = finish_ffmpeg(std::move(*p));
    EXPECT_TRUE(finished) << finished.error().to_string();
  }
  {
    auto p = spawn_ffmpeg(endless, folder.path(), *log, "CameraRecorder", FfmpegStdout::Discarded,
                          FfmpegStdin::Data);
    ASSERT_TRUE(p);
    auto args = ffmpeg_command_line(p->pid());
    ASSERT_GE(args.size(), 6u);
    EXPECT_EQ(V(args.begin() + 1, args.begin() + 6),
              (V{"-hide_banner", "-loglevel", "warning", "-nostdin", "-f"}));
    // Without an interactive input "q" is not read: after the grace it is killed.
    auto finished = finish_ffmpeg(std::move(*p), std::chrono::milliseconds(200));
    ASSERT_FALSE(finished);
    // Signal 9 is SIGKILL, so this text shows that the process was killed and did not end by
    // itself within the 200 ms.
    EXPECT_EQ(finished.error().to_string(), "capture: CameraRecorder: ffmpeg exited with signal: 9");
  }
  auto logged = lines(folder.path());
  // The logged command holds the caller's arguments only: "-hide_banner" and the other added
  // options are left out.
  EXPECT_TRUE(testing_log::has_line_starting(
      logged,
      "debug    [DisplayRecorder] Spawning ffmpeg -f lavfi -i testsrc2=size=64x36:rate=25 -f null -"));
}

TEST(FfmpegProcesses, CloseEndsAFedProcessAndReportsItsExit) {
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  // Four grey 2x2 frames through the input; the file lands in the working folder.
  auto p = spawn_ffmpeg({"-f", "rawvideo", "-pix_fmt", "gray", "-s", "2x2", "-r", "10", "-i", "-", "-c:v",
                         "rawvideo", "-f", "nut", "out.nut"},
                        folder.path(), *log, "CameraRecorder", FfmpegStdout::Discarded, FfmpegStdin::Data);
  ASSERT_TRUE(p);
  // A gray pixel takes one byte, so a 2x2 frame takes 4 and 16 bytes make four frames.
  std::vector<std::byte> frames(16, std::byte{128});
  ASSERT_TRUE(p->write_input(frames));
  // Raw video on the input has no length of its own; ffmpeg completes the file and exits with 0
  // only once the input has ended, which closing brings about.
  EXPECT_TRUE(close_ffmpeg(std::move(*p)));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out.nut"));

  // Starting succeeds even though the input file is missing. The failure shows up only as the exit
  // code when the process is closed.
  auto bad = spawn_ffmpeg({"-i", "missing-input.wav", "-f", "null", "-"}, folder.path(), *log,
                          "MicrophoneRecorder", FfmpegStdout::Discarded, FfmpegStdin::Data);
  ASSERT_TRUE(bad);
  auto closed = close_ffmpeg(std::move(*bad));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().to_string(), "capture: MicrophoneRecorder: ffmpeg exited with exit code: 1");
  // ffmpeg's own explanation is in the log already.
  EXPECT_TRUE(testing_log::has_line_starting(lines(folder.path()),
                                             "warning  [MicrophoneRecorder] ffmpeg: missing-input.wav: "));
}

TEST(FfmpegProcesses, ReaderHandsOutTheOutput) {
  auto log = RecorderLog::without_file();
  auto reader = spawn_ffmpeg_reader({"-f", "lavfi", "-i", "color=c=red:s=2x2", "-frames:v", "1", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", "-"},
                                    ".", log, "CameraRecorder");
  ASSERT_TRUE(reader) << reader.error().to_string();
  // One byte more than the 2 x 2 x 3 = 12 bytes of an rgb24 picture, so that surplus output would
  // show as a count of 13.
  std::vector<std::byte> picture(13);
  auto got = reader->output.read(picture);
  ASSERT_TRUE(got);
  ASSERT_EQ(*got, 12u);
  EXPECT_GT(std::to_integer<int>(picture[0]), 240);  // red, through ffmpeg's colour conversion
  EXPECT_LT(std::to_integer<int>(picture[1]), 16);
  kill_ffmpeg(std::move(reader->process));
}

TEST(FfmpegProcesses, MissingWorkingFolderIsAnIoErrorAndLeavesNothing) {
  auto log = RecorderLog::without_file();
  auto p = spawn_ffmpeg(endless, "/nonexistent/recording", log, "DisplayRecorder", FfmpegStdout::Discarded,
                        FfmpegStdin::Keys);
  ASSERT_FALSE(p);
  // The missing folder is reported by the spawn itself, as error 2 (ENOENT). The text names ffmpeg
  // and not the folder, so this message alone does not mean that the program is missing.
  EXPECT_EQ(p.error().to_string(), "I/O error at ffmpeg: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace cw::recording
