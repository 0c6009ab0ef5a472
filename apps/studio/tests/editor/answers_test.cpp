// The assistant's answers in the editor, from an in-test worker thread
// sending over a real channel, and the transcription job's results.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <semaphore>

#include "cw/agent/conversation.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/job_results.hpp"
#include "editor_fixture.hpp"

namespace cw::studio {
namespace {

using namespace std::chrono_literals;
using testing::EditorTest;
using Clock = std::chrono::steady_clock;

// The project comes in by value, so a worker can rename its captured base again and again without
// altering it. Each result is a whole project that differs from the base in its name alone, which
// is why the tests read the name to tell which change was applied last.
project::Project renamed(project::Project p, std::string name) {
  p.name = std::move(name);
  return p;
}

class Answers : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    e = open_editor(package("answers", session::testing::plain_full_frame));
    frame(*e);
  }
  // Frames until `done` holds (the worker runs on its own thread).
  bool frames_until(const std::function<bool()>& done) {
    // Two clocks are at work: the 30 s limit is real time, for the worker's thread, while each
    // pass moves the harness's own time on by 0.02 s. The condition is looked at after a frame, so
    // at least one frame runs before this can return true.
    const auto give_up = Clock::now() + 30s;
    while (Clock::now() < give_up) {
      harness.advance(0.02);
      frame(*e);
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  bool answer_ends() {
    // The editor empties the job slot when an answer is over, whether by its last event, by a stop
    // or by a dead worker. Tests wait for this before they read the status, the lines or the undo
    // steps.
    return frames_until([&] { return !e->assistant.job; });
  }
  // A hand edit: one undo step, as the editor's commands make.
  void hand_rename(std::string name) {
    // The snapshot has to come before the name changes, or undo would have no earlier project to
    // return to.
    e->snapshot_undo();
    e->project().name = std::move(name);
    e->after_edit(harness.time());
  }
  std::string status() const { return e->status ? e->status->text : std::string(); }
  bool has_line(ChatLine::Kind kind, std::string_view text) const {
    for (const ChatLine& l : e->assistant.lines)
      if (l.kind == kind && l.text == text) return true;
    return false;
  }

  std::unique_ptr<Editor> e;
};

TEST_F(Answers, AnAnswersEditsAreOneUndoStepAndTheEndSaysSo) {
  const std::string first = e->project().name;
  // This edit gives the history a step older than the answer. The two undos below can then show
  // that the answer's three changes are one step and that the step before it is left whole.
  hand_rename("Before");
  // Taken after the hand edit, because the answer's first change is accepted only while the editor
  // still holds the project the answer started from.
  const project::Project base = e->project();
  start_assistant_answer(*e, [base](Sender<agent::AgentEvent> tx, auto) {
    for (const char* n : {"A1", "A2", "A3"}) tx.send(agent::ProjectChanged{renamed(base, n)});
    tx.send(agent::TokenUsage{10, 20, 3, 4, 0.5});
    tx.send(agent::Final{{{"assistant", json::Value("done")}}});
  });
  ASSERT_TRUE(answer_ends());
  EXPECT_EQ(e->project().name, "A3");
  EXPECT_EQ(status(), "Agent edits applied \u00b7 Ctrl+Z undoes them");
  EXPECT_EQ(e->assistant.history.size(), 1u);
  EXPECT_EQ(e->assistant.usage.output, 20u);
  EXPECT_EQ(e->assistant.snapshots.size(), 1u);
  e->undo(harness.time());
  EXPECT_EQ(e->project(), base);
  e->undo(harness.time());
  EXPECT_EQ(e->project().name, first);
}

// Each model reply's usage is read on the worker and summed by the drain.
TEST_F(Answers, TheUsageOfEachReplyAddsUp) {
  const json::Value reply =
      json::parse(R"({"model":"claude-sonnet-5-5","usage":{"input_tokens":1000,"output_tokens":500,)"
                  R"("cache_read_input_tokens":2000,"cache_creation_input_tokens":400}})")
          .value();
  start_assistant_answer(*e, [reply](Sender<agent::AgentEvent> tx, auto) {
    tx.send(agent::read_usage(reply));
    tx.send(agent::read_usage(reply));
    tx.send(agent::Final{});
  });
  ASSERT_TRUE(answer_ends());
  const agent::TokenUsage& u = e->assistant.usage;
  // Twice the reply's counts, for example 2 × 1000 input and 2 × 2000 cache read tokens. The cost
  // is a sum of doubles, 0.0084 for each reply, so it is compared with a small tolerance.
  EXPECT_EQ(u.input, 2000u);
  EXPECT_EQ(u.output, 1000u);
  EXPECT_EQ(u.cache_read, 4000u);
  EXPECT_EQ(u.cache_creation, 800u);
  EXPECT_NEAR(u.cost, 0.0168, 1e-15);
}

TEST_F(Answers, AHandEditStopsTheAnswerAndIsKept) {
  const project::Project base = e->project();
  // The worker's function holds its own share of the semaphore, so it stays valid for as long as
  // the worker may wait on it.
  auto go_on = std::make_shared<std::binary_semaphore>(0);
  std::promise<bool> stop_seen;
  auto seen = stop_seen.get_future();
  start_assistant_answer(*e, [&, base, go_on](Sender<agent::AgentEvent> tx, const Progress& progress) {
    tx.send(agent::ProjectChanged{renamed(base, "A1")});
    // Holds A2 back until the test has seen A1 on screen and renamed the project. Without the wait
    // all the changes could be applied before the hand edit, and there would be nothing to stop.
    go_on->acquire();
    tx.send(agent::ProjectChanged{renamed(base, "A2")});
    // The worker looks at its stop between its steps.
    while (!progress.cancelled()) std::this_thread::yield();
    stop_seen.set_value(true);
    // Sent after the stop was seen, so neither this nor the Final after it may have any effect on
    // the editor.
    tx.send(agent::ProjectChanged{renamed(base, "A3")});
    tx.send(agent::Final{});
  });
  ASSERT_TRUE(frames_until([&] { return e->project().name == "A1"; }));
  hand_rename("Hand");
  go_on->release();
  ASSERT_TRUE(answer_ends());
  // The editor drops the job without waiting for the worker to notice, so the worker's sight of
  // the stop is awaited separately.
  ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(e->project().name, "Hand");
  EXPECT_TRUE(has_line(ChatLine::Kind::Notice, kStoppedByHandEdit));
  EXPECT_EQ(status().find("Agent edits applied"), std::string::npos) << status();
  // The stopped answer did change the project once, to A1, yet it leaves no snapshot behind as a
  // finished answer with edits does.
  EXPECT_TRUE(e->assistant.snapshots.empty());
}

// Before the answer's first change the editor's project must still be the
// one the request was sent with.
TEST_F(Answers, AHandEditBeforeTheFirstChangeStopsTheAnswer) {
  const project::Project base = e->project();
  auto go_on = std::make_shared<std::binary_semaphore>(0);
  start_assistant_answer(*e, [base, go_on](Sender<agent::AgentEvent> tx, auto) {
    go_on->acquire();
    tx.send(agent::ProjectChanged{renamed(base, "A1")});
    tx.send(agent::Final{});
  });
  // The worker is still held at the semaphore here, so A1 is certain to meet a project named Hand
  // and not the base it was made from.
  hand_rename("Hand");
  go_on->release();
  ASSERT_TRUE(answer_ends());
  EXPECT_EQ(e->project().name, "Hand");
  EXPECT_TRUE(has_line(ChatLine::Kind::Notice, kStoppedByHandEdit));
  EXPECT_TRUE(e->assistant.snapshots.empty());
}

// Events that wait together are applied in one frame; the next frame's
// events are checked against the last of them, so an answer that pauses
// between its edits is not taken for a hand edit.
TEST_F(Answers, EditsOverSeveralFramesAreNotTakenForHandEdits) {
  const project::Project base = e->project();
  auto go_on = std::make_shared<std::binary_semaphore>(0);
  start_assistant_answer(*e, [base, go_on](Sender<agent::AgentEvent> tx, auto) {
    tx.send(agent::ProjectChanged{renamed(base, "A1")});
    tx.send(agent::ProjectChanged{renamed(base, "A2")});
    // A3 is sent only once a frame has shown A2, so it always falls in a later frame than the
    // first two changes.
    go_on->acquire();
    tx.send(agent::ProjectChanged{renamed(base, "A3")});
    tx.send(agent::Final{});
  });
  ASSERT_TRUE(frames_until([&] { return e->project().name == "A2"; }));
  go_on->release();
  ASSERT_TRUE(answer_ends());
  EXPECT_EQ(e->project().name, "A3");
  EXPECT_FALSE(has_line(ChatLine::Kind::Notice, kStoppedByHandEdit));
  EXPECT_EQ(status(), "Agent edits applied \u00b7 Ctrl+Z undoes them");
  e->undo(harness.time());
  EXPECT_EQ(e->project(), base);
}

// Edits waiting together in one frame leave the editor as applying them
// one by one would: the last project, refreshed, and the playhead clamped
// by a shorter one in between, also where a seek reads it.
TEST_F(Answers, EditsWaitingTogetherLeaveWhatOneByOneWould) {
  const project::Project base = e->project();
  // With a single slice, shortening that slice shortens the whole timeline, so the shorter project
  // ends at 1000 ms.
  ASSERT_EQ(base.scenes.front().slices.size(), 1u);
  project::Project shorter = renamed(base, "Short");
  auto& slice = shorter.scenes.front().slices.front();
  slice.source_end_ms = slice.source_start_ms + 1000;
  const double end = e->timeline_end_ms();
  // The playhead starts at 1500 ms, which must lie inside the full project but beyond the end of
  // the shorter one. Otherwise the clamp would have nothing to move.
  ASSERT_GT(end, 1500);
  struct Case {
    bool seek_between;
    double want;
  };
  // Both cases end at 1000 by different ways. Without a seek, the shorter project pulls the
  // playhead from 1500 to 1000. With one, the seek to 1200 is itself cut to 1000, as the shorter
  // project is in force at that point; measured against the full project it would stay at 1200.
  // Putting the full length back does not move the playhead again.
  for (const Case c : {Case{false, 1000}, Case{true, 1000}}) {
    e->playhead_ms = 1500;
    std::binary_semaphore all_sent{0};
    start_assistant_answer(*e, [&, c](Sender<agent::AgentEvent> tx, auto) {
      tx.send(agent::ProjectChanged{shorter});
      if (c.seek_between) tx.send(agent::Seek{1200});
      tx.send(agent::AssistantText{"trimmed and put back"});
      tx.send(agent::ProjectChanged{renamed(base, "Full")});
      tx.send(agent::Final{});
      all_sent.release();
    });
    // No frame runs until the worker has sent everything, Final included, so the next frame finds
    // all the events waiting together.
    all_sent.acquire();
    ASSERT_TRUE(answer_ends());
    EXPECT_EQ(e->project().name, "Full");
    EXPECT_EQ(e->timeline_end_ms(), end);
    EXPECT_EQ(e->playhead_ms, c.want) << c.seek_between;
    {
      // The position is shared with the audio side, so it is read under its mutex. It must follow
      // the playhead, or the sound would start from another place than the picture.
      std::lock_guard lock(e->preview_audio->shared().mutex);
      EXPECT_EQ(e->preview_audio->shared().position_ms, c.want) << c.seek_between;
    }
    EXPECT_TRUE(has_line(ChatLine::Kind::AssistantText, "trimmed and put back"));
    // Also puts the base project back for the next case, whose answer is built on it.
    e->undo(harness.time());
    EXPECT_EQ(e->project(), base);
  }
}

TEST_F(Answers, AnAnswerThatOnlyTalksLeavesTheHistoryOfEditsAlone) {
  const auto steps = e->doc.history.undo.size();
  start_assistant_answer(*e, [](Sender<agent::AgentEvent> tx, auto) {
    tx.send(agent::AssistantText{"Hello"});
    tx.send(agent::ToolStep{"read the project", true});
    // An error event adds a line but does not end the answer: the Final after it still delivers
    // the two history messages.
    tx.send(agent::Error{"the model is busy"});
    tx.send(agent::Final{{{"user", json::Value("hi")}, {"assistant", json::Value("Hello")}}});
  });
  ASSERT_TRUE(answer_ends());
  EXPECT_EQ(e->doc.history.undo.size(), steps);
  // The status line offers Ctrl+Z for the answer's edits, so it stays unset when there were none.
  EXPECT_FALSE(e->status);
  EXPECT_EQ(e->assistant.lines, (std::vector<ChatLine>{{ChatLine::Kind::AssistantText, "Hello", false},
                                                       {ChatLine::Kind::ToolStep, "read the project", true},
                                                       {ChatLine::Kind::Error, "the model is busy", false}}));
  EXPECT_EQ(e->assistant.history.size(), 2u);
}

TEST_F(Answers, AWorkerThatDiesKeepsItsLiveEditsAsOneStep) {
  const project::Project base = e->project();
  const auto steps = e->doc.history.undo.size();
  start_assistant_answer(*e, [base](Sender<agent::AgentEvent> tx, auto) {
    tx.send(agent::ProjectChanged{renamed(base, "A1")});
    // The function returns without a Final, which destroys its sender and closes the channel. That
    // is how the editor learns that the worker has died.
    tx.send(agent::ProjectChanged{renamed(base, "A2")});
  });
  ASSERT_TRUE(answer_ends());
  EXPECT_TRUE(has_line(ChatLine::Kind::Error, kAgentStoppedUnexpectedly));
  EXPECT_EQ(e->project().name, "A2");
  EXPECT_EQ(e->doc.history.undo.size(), steps + 1);
  EXPECT_EQ(status(), "Agent edits applied \u00b7 Ctrl+Z undoes them");
  e->undo(harness.time());
  EXPECT_EQ(e->project(), base);
}

// The projects an answer displaces are freed on a thread that outlives the
// answer (its end does not wait for the freeing) and serves the next one.
TEST_F(Answers, AnswersInARowEachAreTheirOwnStep) {
  const project::Project first = e->project();
  for (const char* name : {"B", "C"}) {
    // Read anew in each pass: the second answer has to build on B2, the project the first one
    // left, or its first change would count as a hand edit.
    const project::Project base = e->project();
    start_assistant_answer(*e, [base, name](Sender<agent::AgentEvent> tx, auto) {
      for (int i = 0; i < 3; ++i) tx.send(agent::ProjectChanged{renamed(base, name + std::to_string(i))});
      tx.send(agent::Final{});
    });
    ASSERT_TRUE(answer_ends());
    EXPECT_EQ(e->project().name, name + std::string("2"));
    EXPECT_TRUE(e->assistant.spent.to_free);
  }
  // The names run B0 to B2, then C0 to C2. One undo goes from C2 straight to B2 and the next to
  // the first project, so no middle name ever shows up as a step.
  e->undo(harness.time());
  EXPECT_EQ(e->project().name, "B2");
  e->undo(harness.time());
  EXPECT_EQ(e->project(), first);
}

TEST_F(Answers, SeeksAreClampedExportOpensAndASecondTranscriptionIsIgnored) {
  int starts = 0;
  // The sending end stays in this scope and sends nothing, so the adopted job keeps running
  // through all three answers and each Transcribe event finds the slot taken.
  auto [running_tx, running_rx] = make_channel<speech::TranscriptionMsg>();
  e->transcription.job = TranscriptionJob::adopt(std::move(running_rx), transcription_final);
  e->transcription.start = [&](const std::filesystem::path&) -> std::expected<TranscriptionJob, std::string> {
    ++starts;
    return std::unexpected(std::string("no"));
  };
  // A waiting export result holds the shortcuts; the assistant opens the dialog all the same.
  e->export_dialog.result = std::filesystem::path("/tmp/earlier.mp4");
  struct Case {
    double seek, want;
  };
  // The timeline is 2000 ms long, so 1e9 is cut to 2000 and -50 raised to 0, while 700 is in range
  // and kept.
  for (const Case c : {Case{1e9, 2000}, Case{-50, 0}, Case{700, 700}}) {
    start_assistant_answer(*e, [c](Sender<agent::AgentEvent> tx, auto) {
      tx.send(agent::Seek{c.seek});
      tx.send(agent::OpenExport{});
      tx.send(agent::Transcribe{"de"});
      tx.send(agent::Final{});
    });
    ASSERT_TRUE(answer_ends());
    EXPECT_EQ(e->playhead_ms, c.want) << c.seek;
    std::lock_guard lock(e->preview_audio->shared().mutex);
    EXPECT_EQ(e->preview_audio->shared().position_ms, c.want);
  }
  EXPECT_TRUE(e->export_dialog.settings_open);
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(e->transcription.job);
}

TEST_F(Answers, ATranscriptionRebuildsTheCaptionsOnlyWhenItSucceeds) {
  struct Case {
    const char* name;
    std::function<void(Sender<speech::TranscriptionMsg>&)> send;
    bool rebuilt;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"success",
       [](Sender<speech::TranscriptionMsg>& tx) {
         tx.send({speech::TranscriptionMsg::Transcribing{1, 2, 50}});
         tx.send({speech::TranscriptionMsg::Finished{std::uint64_t{0}}});
       },
       true, std::nullopt},
      {"failure",
       [](Sender<speech::TranscriptionMsg>& tx) {
         tx.send({speech::TranscriptionMsg::Finished{std::unexpected(std::string("no model"))}});
       },
       false, "no model"},
      {"a job that dies unheard", [](Sender<speech::TranscriptionMsg>&) {}, false,
       std::string(kTranscriptionStoppedUnexpectedly)},
  };
  for (const Case& c : cases) {
    // Held outside the start function so that the test plays the worker: it decides when messages
    // go out and, by resetting this, when the channel closes.
    std::optional<Sender<speech::TranscriptionMsg>> sender;
    e->transcription.start =
        [&](const std::filesystem::path& folder) -> std::expected<TranscriptionJob, std::string> {
      EXPECT_EQ(folder, e->folder);
      auto [tx, rx] = make_channel<speech::TranscriptionMsg>();
      sender.emplace(std::move(tx));
      return TranscriptionJob::adopt(std::move(rx), transcription_final);
    };
    start_transcription(*e, "fr", 1);
    ASSERT_TRUE(e->transcription.job && sender) << c.name;
    EXPECT_EQ(e->transcription.language, "fr");
    EXPECT_EQ(poll_transcription(*e), 0.15) << c.name;  // running: repaint after 150 ms
    // A marker word the rebuild drops.
    e->session->captions.words.push_back(engine::CaptionWord{});
    c.send(*sender);
    // Closing the channel is the only sign the third case gives. In the other two the result is
    // already waiting, and it must win over the closed channel.
    sender.reset();
    EXPECT_EQ(poll_transcription(*e), std::nullopt) << c.name;
    EXPECT_FALSE(e->transcription.job) << c.name;
    // A rebuild replaces the words and so loses the marker; a failed or dead job must leave the
    // captions as they were, marker included.
    EXPECT_EQ(e->session->captions.words.empty(), c.rebuilt) << c.name;
    ASSERT_TRUE(e->transcription.outcome) << c.name;
    if (c.error) {
      EXPECT_EQ(e->transcription.outcome->error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(e->transcription.outcome->has_value()) << c.name;
    }
    // Failed cases keep their marker, so it is removed here and each case starts with no words.
    e->session->captions.words.clear();
  }
}

TEST(TakeFileNames, OnlyOnePlainNameInsideTheVoiceOverFolder) {
  struct Case {
    std::string_view name;
    bool allowed;
  };
  // Only a bare file name passes. A path that climbs out, an absolute path, a subfolder and a lone
  // .. are each refused, since any of them could lead away from the folder.
  for (const Case c :
       {Case{"voiceover-1.wav", true}, Case{"../project.json", false}, Case{"/etc/passwd", false},
        Case{"a/b.wav", false}, Case{"", false}, Case{"..", false}})
    EXPECT_EQ(take_file_name_allowed(c.name, "test"), c.allowed) << c.name;
}

}  // namespace
}  // namespace cw::studio
