/*
 * Pins the exact texts of recording errors in two forms: to_string for people and debug_string for
 * logs and diagnosis. Both are compared in full, so rewording a message means changing the
 * expected text here.
 */
#include "cw/recording/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace cw::recording {
namespace {

TEST(RecordingError, DisplayTexts) {
  struct Case {
    RecordingError error;
    std::string text;
  };
  // The system's message and number are both part of an I/O error's text. The numbers are Linux's:
  // EACCES is 13 and EAGAIN is 11. The place need not be a path, as "thread" shows.
  const Case cases[] = {
      {RecordingError::unsupported(), "recording is not supported on this platform"},
      {RecordingError::permission_denied("inputMonitoring"), "missing permission: inputMonitoring"},
      {RecordingError::ffmpeg_not_found(),
       "ffmpeg not found. Install it (brew install ffmpeg / winget install ffmpeg) or set "
       "CW_FFMPEG=/path/to/ffmpeg"},
      {RecordingError::invalid_config("fps must be > 0"), "invalid configuration: fps must be > 0"},
      {RecordingError::output_exists("/tmp/rec"),
       "output directory already exists and is not empty: /tmp/rec"},
      {RecordingError::capture("audio writer stopped"), "capture: audio writer stopped"},
      {RecordingError::audio("stream failed"), "audio: stream failed"},
      {RecordingError::io("/tmp/no/rec", EACCES),
       "I/O error at /tmp/no/rec: Permission denied (os error 13)"},
      {RecordingError::io("thread", EAGAIN),
       "I/O error at thread: Resource temporarily unavailable (os error 11)"},
      {RecordingError::json(json::Error{"expected value", 1, 2}), "JSON: expected value at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(RecordingError, ProjectErrorDisplaysUnchanged) {
  // A wrapped project error gets no prefix of its own, unlike the capture and audio kinds above.
  auto inner = project::io_error("/p/project.json", ENOENT);
  EXPECT_EQ(RecordingError::project(inner).to_string(), project::to_string(inner));
}

TEST(RecordingError, DebugForms) {
  EXPECT_EQ(RecordingError::unsupported().debug_string(), "Unsupported");
  EXPECT_EQ(RecordingError::ffmpeg_not_found().debug_string(), "FfmpegNotFound");
  // Errors without data print as a bare name; text inside the others is quoted, with inner quotes
  // escaped.
  EXPECT_EQ(RecordingError::capture("say \"q\"").debug_string(), R"(Capture("say \"q\""))");
  EXPECT_EQ(RecordingError::output_exists("/r").debug_string(), R"(OutputExists("/r"))");
  // The number is spelled out as well: ENOENT gives code 2, the kind NotFound and the system's
  // message.
  EXPECT_EQ(
      RecordingError::io("ffmpeg", ENOENT).debug_string(),
      R"(Io { path: "ffmpeg", source: Os { code: 2, kind: NotFound, message: "No such file or directory" } })");
}

}  // namespace
}  // namespace cw::recording
