/*
 * Checks how a Job runs its body on another thread and passes messages back through a channel, and
 * how TaskRunner does the same for tasks with one result. The owner takes messages until is_final
 * accepts one or the channel closes; a close without a final message makes the job lost. Ending
 * the owner requests a stop and joins the thread, so bodies that wait must watch their stop token.
 */
#include "cw/core/job.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <variant>

#include "cw/core/tasks.hpp"

namespace cw {
namespace {

struct Step {
  bool final = false;
  std::string text;
};
bool is_final(const Step& s) {
  return s.final;
}

// Waits until the Progress asks to stop; no timeout, the test's stop ends it.
void wait_for_stop(const Progress& progress) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate stays false, so only a stop request ends the wait. Waiting on a stop token is
  // what needs condition_variable_any.
  cv.wait(lock, progress.stop_token(), [] { return false; });
}

TEST(Job, ItsFinalMessageEndsIt) {
  auto job = Job<Step>::start(
      "steps",
      [](Sender<Step> tx, const Progress&) {
        (void)tx.send({false, "half"});
        (void)tx.send({true, "done"});
        (void)tx.send({false, "after the end"});
      },
      is_final);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->take()->text, "half");
  // More messages may follow `half`; taking the final one is what ends the job.
  EXPECT_FALSE(job->ended());
  EXPECT_EQ(job->take()->text, "done");
  EXPECT_TRUE(job->ended());
  EXPECT_FALSE(job->lost());
  EXPECT_FALSE(job->take().has_value());  // nothing is read past the final message
}

// A body that returns early or throws closes the channel without its final
// message: the job is lost, not endlessly working.
TEST(Job, AChannelClosedWithoutItsFinalMessageIsAFailure) {
  struct Case {
    const char* name;
    std::function<void(Sender<Step>&)> body;
    std::optional<std::string> escaped;
  };
  const Case cases[] = {
      {"returns early",
       [](Sender<Step>& tx) {
         (void)tx.send({false, "half"});
       },
       std::nullopt},
      {"throws",
       [](Sender<Step>& tx) {
         (void)tx.send({false, "half"});
         throw std::runtime_error("disk gone");
       },
       "disk gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is copied into the lambda, so the thread does not depend on the row. The lambda
    // owns the sender, and the channel closes when it is destroyed.
    auto job = Job<Step>::start(
        "lost", [body = c.body](Sender<Step> tx, const Progress&) { body(tx); }, is_final);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->take()->text, "half");
    // This take waits for the channel to close, so the state checked below is settled.
    EXPECT_FALSE(job->take().has_value());
    EXPECT_TRUE(job->ended());
    EXPECT_TRUE(job->lost());
    EXPECT_EQ(job->escaped(), c.escaped);
    EXPECT_FALSE(job->try_take().has_value());
  }
}

TEST(Job, AStopEndsIt) {
  auto job = Job<Step>::start(
      "stoppable",
      [](Sender<Step> tx, const Progress& progress) {
        (void)tx.send({false, "started"});
        wait_for_stop(progress);
        (void)tx.send({true, progress.cancelled() ? "cancelled" : "finished"});
      },
      is_final);
  ASSERT_TRUE(job.has_value());
  // Taking this message first makes sure the body is already running when the stop comes.
  EXPECT_EQ(job->take()->text, "started");
  EXPECT_FALSE(job->progress().cancelled());
  job->stop();
  EXPECT_TRUE(job->progress().cancelled());
  EXPECT_EQ(job->take()->text, "cancelled");
  EXPECT_FALSE(job->lost());
}

TEST(Job, DroppingItStopsAndJoinsTheBody) {
  // A plain bool is enough, because the join at the end of the block orders the body's write
  // before the read below.
  bool body_ended = false;
  {
    auto job = Job<Step>::start("dropped", [&body_ended](Sender<Step>, const Progress& progress) {
      wait_for_stop(progress);
      body_ended = true;
    });
    ASSERT_TRUE(job.has_value());
  }
  EXPECT_TRUE(body_ended);
}

TEST(Job, AThreadThatDoesNotStartIsTheStartsError) {
  // This spawner fails in place of starting a thread, so `start` has to return its error and give
  // no job.
  Spawner refuse = [](std::string, std::function<void()>) -> std::expected<std::jthread, SysError> {
    return std::unexpected(
        SysError{"start thread", std::make_error_code(std::errc::resource_unavailable_try_again), {}});
  };
  auto job = Job<Step>::start(
      "refused", [](Sender<Step>, const Progress&) {}, {}, refuse);
  ASSERT_FALSE(job.has_value());
  EXPECT_NE(job.error().to_string().find("start thread"), std::string::npos);
}

TEST(TaskRunner, GivesTheResultOrClosesWithoutOne) {
  TaskRunner tasks;
  auto answer = tasks.run("answer", [] { return 42; });
  auto failed = tasks.run("failing", []() -> int { throw std::runtime_error("no disk"); });
  auto got = answer.recv();
  ASSERT_TRUE(received(got));
  EXPECT_EQ(*received(got), 42);
  auto none = failed.recv();
  // The task's exception does not reach the caller; the channel closes without a result.
  EXPECT_EQ(std::get<RecvError>(none), RecvError::Disconnected);
}

// The wake comes once the channel holds the answer or has closed: a frame
// it wakes finds either, never an empty channel it would have to look at again.
TEST(TaskRunner, TheWakeComesAfterTheResultOrTheClose) {
  TaskRunner tasks;
  // After acquiring, the test uses try_recv, which does not wait. A wake sent too early would
  // therefore show up as an empty channel.
  std::binary_semaphore woken(0);
  const auto wake = [&] { woken.release(); };
  auto answer = tasks.run("answer", [] { return 42; }, wake);
  woken.acquire();
  auto got = answer.try_recv();
  ASSERT_TRUE(received(got));
  EXPECT_EQ(*received(got), 42);
  auto failed = tasks.run("failing", []() -> int { throw std::runtime_error("no disk"); }, wake);
  woken.acquire();
  auto none = failed.try_recv();
  ASSERT_TRUE(std::holds_alternative<RecvError>(none));
  EXPECT_EQ(std::get<RecvError>(none), RecvError::Disconnected);
}

TEST(TaskRunner, ItsEndStopsAndJoinsTheTasks) {
  // The receiver is declared outside the block so that it outlives the runner and can read the
  // answer sent during shutdown.
  std::optional<Receiver<bool>> rx;
  {
    TaskRunner tasks;
    rx.emplace(tasks.run("waiting", [](std::stop_token stop) {
      wait_for_stop(Progress(stop));
      return stop.stop_requested();
    }));
    EXPECT_EQ(tasks.running(), 1u);
  }
  // The task has been joined by now, so its answer is already there and no waiting is needed.
  auto got = rx->try_recv();
  ASSERT_TRUE(received(got));
  EXPECT_TRUE(*received(got));
}

}  // namespace
}  // namespace cw
