// The voice features' background jobs are cw::Job records (stop source,
// Progress, receiver, thread last) the editor holds; the UI thread polls
// each once per frame, and dropping one stops and joins its worker, so no
// job outlives the editor that started it.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "cw/core/job.hpp"

namespace cw::studio {

// Starts `body(tx, progress)` on a worker; the thread's failure to start is
// the job's error text ("could not start the job: …").
template <typename Msg, typename Body>
std::expected<Job<Msg>, std::string> start_voice_job(const Spawner& spawn, std::string name, Body body,
                                                     typename Job<Msg>::IsFinal is_final = {}) {
  auto job = Job<Msg>::start(name, std::move(body), std::move(is_final), spawn);
  if (!job) return std::unexpected("could not start the job: " + job.error().to_string());
  return std::move(*job);
}

}  // namespace cw::studio
