#include "editor/assistant_answers.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "cw/core/threads.hpp"
#include "cw/engine/timeline.hpp"
#include "editor/job_results.hpp"

namespace cw::studio {

namespace {

using namespace agent;

void add_line(Editor& e, ChatLine::Kind kind, std::string text, bool failed = false) {
  e.assistant.lines.push_back(ChatLine{kind, std::move(text), failed});
}

// Whether the preview's sound must be decoded again after the answer.
bool answer_changed_audio(const project::Project& before, const project::Project& now) {
  if (before.scenes.empty() || now.scenes.empty()) return true;
  const auto& a = before.scenes.front();
  const auto& b = now.scenes.front();
  return !(before.config.audio == now.config.audio && a.voice_overs == b.voice_overs && a.extras == b.extras);
}

// Hands displaced projects to the freeing thread, starting it when none runs.
void free_spent(Editor& e, std::vector<project::Project> projects) {
  if (projects.empty()) return;
  auto& spent = e.assistant.spent;
  if (!spent.to_free) {
    auto [tx, rx] = make_channel<std::vector<project::Project>>();
    auto thread = start_thread("agent-spent", [rx = std::move(rx)]() mutable {
      while (std::holds_alternative<std::vector<project::Project>>(rx.recv())) {
      }
    });
    if (!thread) return;  // freed here, as `projects` goes
    spent.thread = std::move(*thread);
    spent.to_free = std::move(tx);
  }
  (void)spent.to_free->send(std::move(projects));
}

// What after_edit clamps the playhead to with `p` as the project.
void clamp_playhead_to(Editor& e, const project::Project& p) {
  if (p.scenes.empty()) return;
  e.playhead_ms = std::min(e.playhead_ms, engine::Timeline(p.scenes.front().slices).length_ms());
}

// One drain's project events. Nothing but these events changes the project
// between two of them in one drain (the UI thread is busy draining), so the
// check for a hand edit runs before the first of them only, and the copy
// that later drains check against is taken once, after the last. A project
// that the next event replaces before anything has looked at it (a text
// line, a tool step or the usage between them do not) is not applied: the
// editor takes the last one, through after_edit, and keeps only what the
// skipped one would have left behind, its clamp of the playhead. The
// projects they displace are freed after the last one: freed meanwhile on
// the other thread, they made each after_edit of the drain ~40 % slower.
struct LiveApply {
  bool checked = false;                     // the editor's project was compared with the last applied
  bool applied = false;                     // a project was applied since the last copy
  std::optional<project::Project> pending;  // received, not applied yet
  std::vector<project::Project> displaced;

  void apply(Editor& e, AssistantJob& job, project::Project received) {
    if (job.stopped_by_hand_edit) return;
    if (!checked) {
      checked = true;
      if (!same_answer_state(e.project(), job.applied())) {
        job.stopped_by_hand_edit = true;
        job.run.stop();
        // The steps that made the dropped copy are not in the project.
        auto& lines = e.assistant.lines;
        const auto from =
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(job.reply_lines, lines.size()));
        lines.erase(
            std::remove_if(from, lines.end(),
                           [](const ChatLine& l) { return l.kind == ChatLine::Kind::ToolStep && !l.failed; }),
            lines.end());
        add_line(e, ChatLine::Kind::Notice, std::string(kStoppedByHandEdit));
        return;
      }
    }
    if (pending) {
      clamp_playhead_to(e, *pending);
      displaced.push_back(std::move(*pending));
    }
    pending = std::move(received);
  }
  // The last project received becomes the editor's: before anything that
  // reads the project, and at the drain's end.
  void flush(Editor& e, EditorTime now) {
    if (!pending) return;
    // The same path as a hand edit: the session, the lanes, the sound, the autosave.
    displaced.push_back(std::exchange(e.project(), std::move(*pending)));
    pending.reset();
    e.after_edit(now);
    applied = true;
  }
  // Before anything else that may change the project, and at the drain's end.
  void settle(Editor& e, AssistantJob& job, EditorTime now) {
    flush(e, now);
    if (applied) job.last_applied = e.project();
    applied = false;
    checked = false;
    release(e);
  }
  // At the answer's end: nothing compares with the last applied any more.
  void release(Editor& e) {
    free_spent(e, std::move(displaced));
    displaced.clear();
  }
};

void seek(Editor& e, double ms) {
  e.playhead_ms = std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, std::max(e.timeline_end_ms(), 0.0));
  if (!e.preview_audio) return;
  PreviewShared& shared = e.preview_audio->shared();
  std::lock_guard lock(shared.mutex);
  shared.position_ms = e.playhead_ms;
  shared.last_callback.reset();
}

void end_answer(Editor& e, LiveApply& live, std::optional<std::vector<ModelMessage>> conversation,
                EditorTime now) {
  live.flush(e, now);
  AssistantJob& job = *e.assistant.job;
  project::Project base = std::move(job.base);
  const bool stopped = job.stopped_by_hand_edit;
  if (job.last_applied) live.displaced.push_back(std::move(*job.last_applied));
  e.assistant.job.reset();
  live.release(e);
  if (!conversation) {
    add_line(e, ChatLine::Kind::Error, std::string(kAgentStoppedUnexpectedly));
  } else {
    e.assistant.history = std::move(*conversation);
  }
  if (stopped || same_answer_state(base, e.project())) return;
  const bool reload = answer_changed_audio(base, e.project());
  e.assistant.snapshots.push_back(base);
  // One undo step for the whole answer; each of its projects has been
  // through after_edit as it came, so the step needs no other.
  e.push_undo(std::move(base));
  if (reload && e.preview_audio)
    e.preview_audio->reload(PreviewProject{e.project(), *e.session, e.session->folder()});
  e.set_status(with_platform_keys("Agent edits applied \u00b7 \u2318Z undoes them"), now);
}

bool start_answer(Editor& e, AssistantWorker worker, ClosingFlag closing,
                  std::shared_ptr<ProjectsSeen> projects_seen = nullptr) {
  e.assistant.job.reset();
  // Copied before the worker starts, so that the copy never runs while a
  // worker that ends at once frees its own copy of the project.
  project::Project base = e.project();
  auto run = Job<AgentEvent>::start(
      "agent",
      [worker = std::move(worker)](Sender<AgentEvent> tx, const Progress& progress) {
        worker(std::move(tx), progress);
      },
      [](const AgentEvent& event) { return std::holds_alternative<Final>(event); });
  if (!run) {
    add_line(e, ChatLine::Kind::Error, "The agent could not start: " + run.error().to_string());
    return false;
  }
  e.assistant.job.emplace(AssistantJob{std::move(base), std::nullopt, false, std::move(*run),
                                       std::move(closing), std::move(projects_seen),
                                       e.assistant.lines.size()});
  return true;
}

}  // namespace

bool same_answer_state(const project::Project& a, const project::Project& b) {
  return a.name == b.name && a.config == b.config && a.scenes == b.scenes;
}

bool start_assistant_answer(Editor& e, AssistantWorker worker) {
  return start_answer(e, std::move(worker), ClosingFlag{});
}

bool start_assistant_request(Editor& e, std::shared_ptr<Assistant> assistant, AssistantRequest request,
                             std::shared_ptr<std::stop_source> host_stop) {
  ClosingFlag closing;
  request.closing = closing.token();
  auto projects_seen = std::make_shared<ProjectsSeen>();
  request.projects_seen = projects_seen;
  return start_answer(
      e,
      [assistant = std::move(assistant), request = std::move(request), host_stop = std::move(host_stop)](
          Sender<AgentEvent> events, const Progress& progress) mutable {
        auto stop_host = [&host_stop] {
          if (host_stop) host_stop->request_stop();
        };
        const std::stop_callback on_stop(progress.stop_token(), stop_host);
        const std::stop_callback on_close(request.closing, stop_host);
        assistant->answer(std::move(request), std::move(events), progress);
      },
      std::move(closing), std::move(projects_seen));
}

void drain_assistant_events(Editor& e, EditorTime now) {
  LiveApply live;
  while (e.assistant.job) {
    AssistantJob& job = *e.assistant.job;
    auto got = job.run.try_take();
    if (!got) {
      if (job.run.lost())
        end_answer(e, live, std::nullopt, now);
      else
        live.settle(e, job, now);
      return;
    }
    AgentEvent& event = *got;
    // A seek clamps to the project's end and the export opens on it: the last project received first.
    if (std::holds_alternative<Seek>(event) || std::holds_alternative<OpenExport>(event)) live.flush(e, now);
    // An answer stopped by a hand edit is dropped: nothing it says after holds.
    const bool dropped = job.stopped_by_hand_edit;
    if (auto* text = std::get_if<AssistantText>(&event)) {
      if (!dropped) add_line(e, ChatLine::Kind::AssistantText, std::move(text->text));
    } else if (auto* step = std::get_if<ToolStep>(&event)) {
      if (!dropped) add_line(e, ChatLine::Kind::ToolStep, std::move(step->text), step->failed);
    } else if (auto* changed = std::get_if<ProjectChanged>(&event)) {
      live.apply(e, job, std::move(changed->project));
      job.reply_lines = e.assistant.lines.size();
      if (job.projects_seen) job.projects_seen->seen_one();
    } else if (auto* to = std::get_if<Seek>(&event)) {
      seek(e, to->timeline_ms);
    } else if (std::holds_alternative<OpenExport>(event)) {
      e.export_dialog.settings_open = true;
    } else if (auto* transcribe = std::get_if<Transcribe>(&event)) {
      live.settle(e, job, now);  // its save may touch the project
      start_transcription(e, std::move(transcribe->language), now);
    } else if (auto* usage = std::get_if<TokenUsage>(&event)) {
      // Each model reply begins with its usage.
      job.reply_lines = e.assistant.lines.size();
      UsageTotals& t = e.assistant.usage;
      t.input += usage->input;
      t.output += usage->output;
      t.cache_read += usage->cache_read;
      t.cache_creation += usage->cache_creation;
      t.cost += usage->cost;
    } else if (auto* failure = std::get_if<Error>(&event)) {
      if (!dropped) add_line(e, ChatLine::Kind::Error, std::move(failure->text));
    } else if (auto* last = std::get_if<Final>(&event)) {
      end_answer(e, live, std::move(last->conversation), now);
      return;
    }
  }
}

}  // namespace cw::studio
