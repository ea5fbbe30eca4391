// vodrak-cli on a terminal while the disk stalls every request: the caption
// keeps up with the data, Ctrl-C is answered at once, and a confirmed cancel
// ends the run once the request in flight returned.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "StallingDisk.h"
#include "tests/CliTerminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Every read of the disk waits STALL_MS per request of the FUSE program
// (128 KiB): a read of the engine takes a few seconds. The bounds below are
// far under that and far over what the program needs.
constexpr int STALL_MS = 1000;

TEST(CliStalls, CaptionAndCtrlCAreAnsweredWhileTheDiskStalls) {
  StallingDisk disk(16 << 20);
  if (!disk.Ok()) GTEST_SKIP() << disk.Error();
  ASSERT_TRUE(disk.SetStallMs(STALL_MS));
  const std::string strImage =
      (fs::temp_directory_path() / ("vodrak_stall_" + std::to_string(::getpid()) + ".vrk")).string();
  fs::remove(strImage);

  CCliTerminal term;
  ASSERT_TRUE(term.Start({"backup", disk.Path(), strImage, "--unprotect"}));
  // The first chunk of the second block is shown as soon as that block
  // arrived; the last one of it (0.5 MB) must follow before the third block
  // does, though no chunk comes in between.
  ASSERT_TRUE(term.WaitFor("reading (0.3MB/16.0MB)")) << term.Tail();
  const auto blockArrived = Clock::now();
  ASSERT_TRUE(term.WaitFor("reading (0.5MB/16.0MB)")) << term.Tail();
  EXPECT_LT(MsSince(blockArrived), STALL_MS) << term.Tail();

  ASSERT_TRUE(term.Type("\x03"));
  const auto interrupted = Clock::now();
  ASSERT_TRUE(term.WaitFor("Do you want to quit reading")) << term.Tail();
  EXPECT_LT(MsSince(interrupted), STALL_MS / 2) << term.Tail();

  ASSERT_TRUE(term.Type("y"));
  const auto confirmed = Clock::now();
  ASSERT_TRUE(term.WaitFor("cancelled(")) << term.Tail();
  EXPECT_EQ(term.ExitStatus(), 3);
  // The read in flight (two stalled requests), then nothing more.
  EXPECT_LT(MsSince(confirmed), 3 * STALL_MS) << term.Tail();
  fs::remove(strImage);
}

}  // namespace
