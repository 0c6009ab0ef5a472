// Records the test X server's screen with its system sound until it is
// killed.
//
//   recorder_kill_child <recording folder> <pauses>
//
// With pauses = 1 the first session is ended after a second and a half and
// the next one started. Prints "recording" once the session that is to be
// killed runs, then waits.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cw/recording/capture/recorder.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  cw::recording::RecorderOptions o;
  o.output_dir = argv[1];
  o.version = "clipwright-0.1.70";
  // A small area keeps the encoder level with the grabs on a busy machine.
  o.target = cw::recording::CaptureTarget::Area{1, cw::project::Rect{0, 0, 640, 360}};
  o.fps = 30;
  o.camera_quality = 0.85;
  o.system_audio = true;
  o.track_input = true;
  auto recorder = cw::recording::Recorder::start(o);
  if (!recorder) {
    std::fprintf(stderr, "%s\n", recorder.error().to_string().c_str());
    return 1;
  }
  if (std::strcmp(argv[2], "1") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!recorder->end_session() || !recorder->start_session()) return 1;
  }
  if (::write(STDOUT_FILENO, "recording\n", 10) != 10) return 3;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
