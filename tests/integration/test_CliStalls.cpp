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

// The text of the last status line painted on screen ("\r" text "\x1b[K").
std::string LastStatusLine(const std::string& strScreen) {
  const std::size_t nEnd = strScreen.rfind("\x1b[K");
  if (nEnd == std::string::npos) return {};
  const std::size_t nBegin = strScreen.rfind('\r', nEnd);
  return nBegin == std::string::npos ? std::string() : strScreen.substr(nBegin + 1, nEnd - nBegin - 1);
}

// A slow disk on a terminal: the status line tells the percent, the speed
// and the time left, and keeps them up to date between chunks.
TEST(CliStalls, StatusLineTellsPercentSpeedAndTimeLeft) {
  StallingDisk disk(16 << 20);
  if (!disk.Ok()) GTEST_SKIP() << disk.Error();
  // About 1.3 MB/s: the run takes a dozen seconds.
  ASSERT_TRUE(disk.SetStallMs(100));
  const std::string strImage =
      (fs::temp_directory_path() / ("vodrak_rate_" + std::to_string(::getpid()) + ".vrk")).string();
  fs::remove(strImage);

  CCliTerminal term;
  ASSERT_TRUE(term.Start({"backup", disk.Path(), strImage, "--unprotect"}));
  ASSERT_TRUE(term.WaitFor("MB/s  ")) << term.Tail();
  ASSERT_TRUE(term.WaitFor(" left  reading (")) << term.Tail();
  const std::string strFirst = LastStatusLine(term.Screen());
  ::sleep(1);
  ASSERT_TRUE(term.WaitFor(" left  reading (")) << term.Tail();
  const std::string strLater = LastStatusLine(term.Screen());
  // The percent leads the line, and a second later the line has moved on.
  EXPECT_NE(strFirst.find("%  "), std::string::npos) << strFirst;
  EXPECT_LT(strFirst.find("%  "), strFirst.find("MB/s")) << strFirst;
  EXPECT_NE(strLater, strFirst);

  ASSERT_TRUE(term.Type("\x03"));
  ASSERT_TRUE(term.WaitFor("Do you want to quit reading")) << term.Tail();
  ASSERT_TRUE(term.Type("y"));
  ASSERT_TRUE(term.WaitFor("cancelled(")) << term.Tail();
  EXPECT_EQ(term.ExitStatus(), 3);
  fs::remove(strImage);
}

}  // namespace
