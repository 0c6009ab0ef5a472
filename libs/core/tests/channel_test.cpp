/*
 * Tests the channel's order of delivery, its error results and how blocked senders are released.
 * Senders are copied into threads and dropped by moving them into a short-lived local, since a
 * channel counts as disconnected only once every sender is gone and its queue is empty. Threads
 * are joined before any check that relies on their sends being finished.
 */
#include "cw/core/channel.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace cw {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderThenReportsEverySenderGone) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(std::get<RecvError>(rx.try_recv()), RecvError::Empty);
  // send returns an empty optional on success and hands the value back on failure.
  EXPECT_FALSE(tx.send("a").has_value());
  {
    Sender<std::string> copy = tx;
    EXPECT_FALSE(copy.send("b").has_value());
  }
  EXPECT_TRUE(rx.has_senders());
  { auto gone = std::move(tx); }
  EXPECT_FALSE(rx.has_senders());
  // Queued values outlive their senders; only then is the channel closed.
  auto first = rx.recv();
  ASSERT_NE(received(first), nullptr);
  EXPECT_EQ(*received(first), "a");
  auto second = rx.try_recv();
  ASSERT_NE(received(second), nullptr);
  EXPECT_EQ(*received(second), "b");
  EXPECT_EQ(std::get<RecvError>(rx.recv()), RecvError::Disconnected);
  // With no sender left the wait can't succeed, so the result is Disconnected and not Timeout.
  EXPECT_EQ(std::get<RecvError>(rx.recv_for(1s)), RecvError::Disconnected);
}

TEST(Channel, DeadlineWithSendersLeftIsATimeout) {
  auto [tx, rx] = make_channel<int>();
  // tx is still alive here, which is what makes this a Timeout.
  EXPECT_EQ(std::get<RecvError>(rx.recv_for(5ms)), RecvError::Timeout);
  EXPECT_TRUE(tx.connected());
}

TEST(Channel, SendToAGoneReceiverGivesTheValueBack) {
  auto [tx, rx] = make_channel<std::string>(1);
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.connected());
  auto back = tx.send("kept");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, "kept");
}

TEST(Channel, TakingEverythingKeepsTheOrderAndSaysWhenTheSendersAreGone) {
  auto [tx, rx] = make_channel<int>(3);
  // Starts with an element already in it to show that try_recv_all appends and doesn't clear.
  std::deque<int> got{0};
  EXPECT_EQ(rx.try_recv_all(got), RecvError::Empty);
  EXPECT_EQ(got, std::deque<int>{0});
  // A full bounded channel: its sender waits until everything is taken.
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(tx.send(i).has_value());
  std::thread producer([sender = tx]() mutable { EXPECT_FALSE(sender.send(4).has_value()); });
  // Exactly 1 to 3 arrive: 4 can't enter the queue until this call has made room. The result is
  // Empty because senders remain.
  EXPECT_EQ(rx.try_recv_all(got), RecvError::Empty);
  EXPECT_EQ(got, (std::deque<int>{0, 1, 2, 3}));  // appended after what `out` held
  // Once joined, the producer has queued 4 and its copy of the sender is gone, leaving tx as the
  // last one.
  producer.join();
  { auto gone = std::move(tx); }
  // The last values and the end come together.
  std::deque<int> rest;
  EXPECT_EQ(rx.try_recv_all(rest), RecvError::Disconnected);
  EXPECT_EQ(rest, std::deque<int>{4});
  EXPECT_EQ(rx.try_recv_all(rest), RecvError::Disconnected);
  EXPECT_EQ(rest, std::deque<int>{4});
}

TEST(Channel, BoundedChannelHoldsSendersUntilRoomAndWakesThemWhenTheReceiverGoes) {
  auto [tx, rx] = make_channel<int>(1);
  EXPECT_FALSE(tx.send(1).has_value());
  // A full channel makes try_send return at once with the refused value.
  EXPECT_EQ(tx.try_send(2), std::optional<int>(2));

  std::thread producer([sender = tx]() mutable {
    for (int i = 2; i <= 100; ++i) EXPECT_FALSE(sender.send(i).has_value());
  });
  int expected = 1;
  while (expected <= 100) {
    auto got = rx.recv();
    ASSERT_NE(received(got), nullptr);
    EXPECT_EQ(*received(got), expected++);
  }
  producer.join();

  // A sender blocked on a full channel returns once the receiver is dropped.
  EXPECT_FALSE(tx.send(7).has_value());
  // 7 fills the only slot, so send(8) can end only when the receiver goes. It gets 8 back whether
  // it starts waiting before or after that.
  std::thread blocked([sender = tx]() mutable { EXPECT_EQ(sender.send(8), std::optional<int>(8)); });
  { auto gone = std::move(rx); }
  blocked.join();
}

TEST(Channel, ManyProducersOneConsumer) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::jthread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([sender = tx]() mutable {
      for (int i = 0; i < 1000; ++i) sender.send(1);
    });
  }
  { auto mine = std::move(tx); }
  // Clearing joins the threads before anything is received, which works only because sends on this
  // channel don't wait for room. It also drops their sender copies, so the loop below is sure to
  // meet the end.
  producers.clear();
  int sum = 0;
  for (;;) {
    auto got = rx.recv();
    if (!received(got)) break;
    sum += *received(got);
  }
  EXPECT_EQ(sum, 4000);
}

}  // namespace
}  // namespace cw
