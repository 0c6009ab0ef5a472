// The export job as the export and memory benchmarks run it: the bench's
// settings (30 fps, quality 0.75, 1080 high), no details answer, on a
// thread of its own as the program runs it (its device is current there).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "cw/core/channel.hpp"
#include "cw/export/export_job.hpp"

namespace cw::bench {

struct ExportRun {
  std::uint64_t frames = 0;          // the last progress reported
  std::optional<std::string> error;  // the job's failure
};

// Exports `package` to `output` and waits for the job to end.
inline ExportRun run_bench_export(const std::filesystem::path& package, const std::filesystem::path& output) {
  exporter::ExportSettings settings;
  settings.project_folder = package;
  settings.output_path = output;
  settings.frame_rate = 30;
  settings.quality = 0.75;
  settings.height = 1080;
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  { auto none = std::move(details_tx); }
  auto [tx, rx] = make_channel<exporter::ExportMsg>();
  std::jthread job(
      [input = exporter::ExportJobInput{std::move(settings), Progress{},
                                        std::move(details_rx), std::move(tx)}]() mutable {
        exporter::run_export_job(std::move(input));
      });
  job.join();
  ExportRun run;
  for (;;) {
    auto m = rx.try_recv();
    auto* msg = received(m);
    if (!msg) break;
    if (auto* p = std::get_if<exporter::ExportMsg::Progress>(&msg->value)) run.frames = p->frames_done;
    if (auto* done = std::get_if<exporter::ExportMsg::Finished>(&msg->value); done && !done->result)
      run.error = done->result.error();
  }
  return run;
}

}  // namespace cw::bench
