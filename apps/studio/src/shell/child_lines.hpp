// Reading a child's standard output line by line for the shell's jobs (the
// import's ffmpeg, the template tool), stopping it when the job is stopped.
//
// Runs on the job's thread; the child's error output is drained by the
// Process itself meanwhile, so a chatty child never stalls on it.
#pragma once

#include <functional>
#include <string_view>

#include "cw/core/process.hpp"
#include "cw/core/progress.hpp"

namespace cw::studio {

enum class LinesEnd { Ended, Cancelled };

// Hands each line of the child's standard output (without its line feed)
// to `on_line` until the output ends or a read fails, through an 8192-byte
// buffer. The stop is looked at before each line and every 100 ms while the
// child is silent; once it is requested the child is killed and reaped and
// Cancelled returned. Precondition: the child's output is a pipe.
LinesEnd read_child_lines(Process& child, const Progress& progress,
                          const std::function<void(std::string_view line)>& on_line);

}  // namespace cw::studio
