// Appends a video file to a recording and kills itself with SIGKILL right
// after its k-th file step (never when k is 0). The steps counted are those
// that change which entries the folders hold (renames, removals, new folders
// and links); the writes of a new file's bytes happen inside the work folders.
//
//   append_crash_child <recording folder> <video file> <k>
//
// Prints the number of file steps it took when it ends by itself.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "../src/join/join.hpp"
#include "cw/core/file_trace.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  ::alarm(120);  // the time limit: a hung child ends instead of holding the test
  const long k = std::atol(argv[3]);
  long steps = 0;
  cw::file_trace::set_recorder([&](const cw::file_trace::Event& e) {
    using Op = cw::file_trace::Op;
    if (e.op != Op::Rename && e.op != Op::Remove && e.op != Op::MakeFolder && e.op != Op::Link) return;
    if (++steps == k) ::raise(SIGKILL);
  });
  auto span = cw::recording::append_video_to_recording(argv[1], argv[2], cw::Progress{});
  cw::file_trace::set_recorder({});
  if (!span) {
    std::fprintf(stderr, "%s\n", span.error().to_string().c_str());
    return 1;
  }
  std::printf("%ld\n", steps);
  return 0;
}
