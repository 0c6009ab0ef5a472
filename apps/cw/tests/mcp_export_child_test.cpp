// What the server leaves when its export child ends without finishing at
// moments a real kill cannot be timed to hit (between putting the video in
// place and writing the files beside it): the child here is a small script
// that speaks `cw export --progress`'s output and dies where each case says.
// mcp_process_test.cpp kills the real child.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cw/testing/files.hpp"
#include "mcp_media.hpp"

namespace cw::tool::mcp {
namespace {

namespace fs = std::filesystem;
using cw::testing::TempFolder;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(McpExportChild, WhatAChildLeftUnfinishedGoesAndNothingEarlier) {
  constexpr const char* hidden = ".cw-0123456789abcdef.tmp.mp4";
  // Each script runs with $out the output path and $tmp the hidden file beside it.
  const struct {
    const char* name;
    const char* script;
    std::string answer;  // the error, with "@" for the output path
    std::vector<std::string> left;
    const char* video;  // the video's bytes afterwards
  } cases[] = {
      {"killed while it writes",
       "printf partial > \"$tmp\"; echo \"temporary $name\"; echo 'progress 1 9'; kill -KILL $$",
       "the export was stopped from outside (SIGKILL)",
       {"video.chapters.txt", "video.details.txt", "video.mp4"},
       "earlier video"},
      {"fails after claiming its file",
       "printf partial > \"$tmp\"; echo \"temporary $name\"; echo 'the encoder failed' >&2; exit 1",
       "the encoder failed",
       {"video.chapters.txt", "video.details.txt", "video.mp4"},
       "earlier video"},
      {"killed once its video is in place",
       "printf new > \"$tmp\"; echo \"temporary $name\"; mv \"$tmp\" \"$out\"; kill -KILL $$",
       "the export was stopped from outside (SIGKILL); the video was written to @, but not all the files "
       "beside it",
       {"video.mp4"},
       "new"},
      {"stopped after the details, before the chapters",
       "printf new > \"$tmp\"; echo \"temporary $name\"; mv \"$tmp\" \"$out\"; "
       "printf 'new details\\n' > \"$dir/.cw-00000000000000aa.tmp\"; "
       "mv \"$dir/.cw-00000000000000aa.tmp\" \"$dir/video.details.txt\"; kill -TERM $$",
       "the export was stopped from outside (SIGTERM); the video was written to @, but not all the files "
       "beside it",
       {"video.details.txt", "video.mp4"},
       "new"},
      // A line that names anything but a hidden file of the job's removes nothing.
      {"names files not its own",
       "echo 'temporary video.mp4'; echo 'temporary ../video.mp4'; echo 'temporary video.details.txt'; "
       "echo 'temporary .cw-0123456789abcdef.tmp.gif'; kill -KILL $$",
       "the export was stopped from outside (SIGKILL)",
       {"video.chapters.txt", "video.details.txt", "video.mp4"},
       "earlier video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder root;
    const fs::path program = root / "cw";
    std::ofstream(program) << "#!/bin/sh\n"
                           << "while [ \"$1\" != --out ]; do shift; done\n"
                           << "out=$2; dir=$(dirname \"$out\"); name=" << hidden << "; tmp=\"$dir/$name\"\n"
                           << c.script << "\n";
    fs::permissions(program, fs::perms::owner_all);
    const fs::path out = root / "exports";
    fs::create_directories(out);
    std::ofstream(out / "video.mp4") << "earlier video";
    std::ofstream(out / "video.details.txt") << "earlier details\n";
    std::ofstream(out / "video.chapters.txt") << "0:00 Earlier\n";

    ExportRequest request;
    request.project_folder = root / "p.clipwright";
    request.output = out / "video.mp4";
    request.program = program;
    auto exported = export_video(request, "p", CallControl{});
    ASSERT_FALSE(exported);
    std::string answer = c.answer;
    if (const auto at = answer.find('@'); at != std::string::npos)
      answer.replace(at, 1, request.output.string());
    EXPECT_EQ(exported.error(), answer);
    EXPECT_EQ(entries(out), c.left);
    EXPECT_EQ(file_text(out / "video.mp4"), c.video);
    if (fs::exists(out / "video.details.txt")) {
      EXPECT_EQ(file_text(out / "video.details.txt"),
                std::string(c.video) == "new" ? "new details\n" : "earlier details\n");
    }
  }
}

}  // namespace
}  // namespace cw::tool::mcp
