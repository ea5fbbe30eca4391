/*
 * Checks RunWhileWaiting with and without a registered wait hook. CCountingHook registers itself
 * for its whole lifetime and counts Pump calls, each of which must come from the thread that built
 * it. With a hook, the work must run on another thread and its exception must reach the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/WaitHook.h"

namespace {

class CCountingHook : public CWaitHook {
public:
  // Registering in the constructor and clearing in the destructor keeps the hook registered only
  // while the object lives.
  CCountingHook() { SetWaitHook(this); }
  ~CCountingHook() override { SetWaitHook(nullptr); }
  CCountingHook(const CCountingHook&) = delete;
  CCountingHook& operator=(const CCountingHook&) = delete;
  void Pump() override {
    EXPECT_EQ(std::this_thread::get_id(), m_waiter);
    ++m_nPumps;
  }
  const std::thread::id m_waiter = std::this_thread::get_id();
  // Atomic because the waiting thread increments it while the worker reads it.
  std::atomic<int> m_nPumps{0};
};

TEST(WaitHook, WithoutAHookTheWorkRunsOnTheCallingThread) {
  std::thread::id worker;
  RunWhileWaiting([&] { worker = std::this_thread::get_id(); });
  EXPECT_EQ(worker, std::this_thread::get_id());
}

TEST(WaitHook, TheWaitingThreadPumpsWhileTheWorkRunsElsewhere) {
  CCountingHook hook;
  std::thread::id worker;
  // The work ends only once the waiting thread has pumped a few times, as a
  // window's repaints must go on while a password prompt is up.
  RunWhileWaiting([&] {
    worker = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline ends the loop after 10 seconds if no pumping happens, so the check below fails
    // instead of hanging.
    while (hook.m_nPumps < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_GE(hook.m_nPumps.load(), 3);
}

TEST(WaitHook, AnExceptionOfTheWorkComesOutToTheCaller) {
  CCountingHook hook;
  EXPECT_THROW(RunWhileWaiting([] { throw std::runtime_error("bus gone"); }), std::runtime_error);
}

}  // namespace
