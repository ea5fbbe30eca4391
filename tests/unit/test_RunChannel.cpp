#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RecordingHost.h"
#include "imaging/run/RunChannel.h"

// The channel between a run and its front end: every step arrives, in order;
// captions and positions wake the front end only now and then, a box at once.
namespace {

TEST(RunChannel, CaptionsOfAFastRunArriveInOrderWithFewWakes) {
  CRecordingHost front;
  std::atomic<int> nWakes{0};
  CRunChannel channel(front, [&] { ++nWakes; });
  // A front end that keeps up: it carries out each chunk's steps at once.
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t n = 1; n <= 1000; ++n) {
    channel.SetPos(n);
    channel.SetCaption("chunk " + std::to_string(n));
    channel.RunPending();
  }

  ASSERT_EQ(front.Positions().size(), 1000u);
  EXPECT_EQ(front.Positions().back(), 1000u);
  EXPECT_EQ(front.Captions().front(), "chunk 1");
  EXPECT_EQ(front.LastCaption(), "chunk 1000");
  // One for the first step, then at most one per quiet time however slow
  // the machine, where a wake per step would be 2000.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LE(nWakes.load(), 2 + elapsed / CRunChannel::PROGRESS_WAKE);
}

TEST(RunChannel, ABoxWakesTheFrontEndAtOnceAfterQuietCaptions) {
  CRecordingHost front;
  CScriptedMessageBox boxes({IDOK});
  CRunChannel channel(front);
  channel.SetCaption("first");
  channel.RunPending();
  channel.SetCaption("quiet");
  std::thread run([&] { channel.Show("box", MB_OK); });
  // The box's step wakes the waiter long before its timeout.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(channel.WaitPending(std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  channel.RunPending();
  run.join();
  EXPECT_EQ(front.Captions(), (std::vector<std::string>{"first", "quiet"}));
  EXPECT_EQ(boxes.m_asked.size(), 1u);
}

}  // namespace
