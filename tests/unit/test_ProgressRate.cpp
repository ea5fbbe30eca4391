#include <gtest/gtest.h>

#include "imaging/run/ProgressRate.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = CProgressRate::TimePoint;

constexpr std::uint64_t MB = 1048576;
const TimePoint T0{};

// Feeds a steady transfer of nBytesPerSecond from nFrom for dur, in chunks
// every 10 ms, as the engines report them; returns the time it ends.
TimePoint Steady(CProgressRate& rate, TimePoint from, std::uint64_t& nDone, std::uint64_t nBytesPerSecond,
                 std::chrono::milliseconds dur) {
  const std::uint64_t nStart = nDone;
  for (auto passed = 10ms; passed <= dur; passed += 10ms) {
    nDone = nStart + nBytesPerSecond * static_cast<std::uint64_t>(passed.count()) / 1000;
    rate.Record(nDone, from + passed);
  }
  return from + dur;
}

TEST(ProgressRate, PercentIsRoundedDownAndReachesHundredOnlyAtTheEnd) {
  struct Case {
    std::uint64_t nDone, nTotal;
    int nPercent;
  } cases[] = {
      {0, 100, 0},
      {429, 1000, 42},
      {9999, 10000, 99},
      {10000, 10000, 100},
      // A 4 TiB disk: done times 100 would not fit 32 bits, nor the total in
      // one.
      {(std::uint64_t{1} << 42) / 2, std::uint64_t{1} << 42, 50},
      {(std::uint64_t{1} << 42) - 1, std::uint64_t{1} << 42, 99},
  };
  for (const Case& c : cases) {
    CProgressRate rate;
    rate.Begin(c.nTotal, T0);
    rate.Record(c.nDone, T0 + 1s);
    EXPECT_EQ(rate.Percent(), c.nPercent) << c.nDone << " of " << c.nTotal;
  }
}

TEST(ProgressRate, SpeedIsUnknownInTheFirstSecond) {
  CProgressRate rate;
  rate.Begin(100 * MB, T0);
  std::uint64_t nDone = 0;
  const TimePoint t = Steady(rate, T0, nDone, 10 * MB, 500ms);
  EXPECT_FALSE(rate.BytesPerSecond(t).has_value());
  EXPECT_FALSE(rate.SecondsLeft(t).has_value());
  const TimePoint later = Steady(rate, t, nDone, 10 * MB, 600ms);
  ASSERT_TRUE(rate.BytesPerSecond(later).has_value());
  EXPECT_NEAR(*rate.BytesPerSecond(later), 10.0 * MB, 0.2 * MB);
}

TEST(ProgressRate, SpeedFollowsTheLastSecondsNotTheWholeRun) {
  CProgressRate rate(5s);
  rate.Begin(1000 * MB, T0);
  std::uint64_t nDone = 0;
  TimePoint t = Steady(rate, T0, nDone, 1 * MB, 20s);
  EXPECT_NEAR(*rate.BytesPerSecond(t), 1.0 * MB, 0.05 * MB);
  t = Steady(rate, t, nDone, 30 * MB, 6s);
  EXPECT_NEAR(*rate.BytesPerSecond(t), 30.0 * MB, 0.5 * MB);
}

TEST(ProgressRate, TimeLeftIsWhatIsLeftAtTheCurrentSpeed) {
  CProgressRate rate;
  rate.Begin(100 * MB, T0);
  std::uint64_t nDone = 0;
  const TimePoint t = Steady(rate, T0, nDone, 10 * MB, 3s);
  ASSERT_TRUE(rate.SecondsLeft(t).has_value());
  EXPECT_EQ(*rate.SecondsLeft(t), 7u);
}

TEST(ProgressRate, AStallBringsTheSpeedDownWithoutNewReports) {
  CProgressRate rate(5s);
  rate.Begin(100 * MB, T0);
  std::uint64_t nDone = 0;
  const TimePoint t = Steady(rate, T0, nDone, 10 * MB, 3s);
  // Halfway through the window the speed has fallen to about half...
  EXPECT_NEAR(*rate.BytesPerSecond(t + 2500ms), 30.0 * MB / 5.5, 0.5 * MB);
  // ...and once the window holds nothing but the stall, it is 0 and no time
  // left can be told.
  EXPECT_EQ(*rate.BytesPerSecond(t + 6s), 0.0);
  EXPECT_FALSE(rate.SecondsLeft(t + 6s).has_value());
}

TEST(ProgressRate, BeginForgetsAnEarlierRun) {
  CProgressRate rate;
  rate.Begin(100 * MB, T0);
  std::uint64_t nDone = 0;
  TimePoint t = Steady(rate, T0, nDone, 50 * MB, 1500ms);
  rate.Begin(10 * MB, t);
  EXPECT_EQ(rate.Percent(), 0);
  EXPECT_FALSE(rate.BytesPerSecond(t + 500ms).has_value());
}

TEST(ProgressRate, DurationText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0:00"}, {72, "1:12"}, {3599, "59:59"}, {3600, "1:00:00"}, {90061, "25:01:01"},
  };
  for (const auto& [nSeconds, pszText] : cases) EXPECT_EQ(DurationText(nSeconds), pszText) << nSeconds;
}

TEST(ProgressRate, SummaryShowsWhatIsKnown) {
  CProgressRate rate;
  rate.Begin(100 * MB, T0);
  std::uint64_t nDone = 0;
  TimePoint t = Steady(rate, T0, nDone, 10 * MB, 500ms);
  EXPECT_EQ(ProgressSummary(rate, t, "%s left"), "5%");
  t = Steady(rate, t, nDone, 10 * MB, 2500ms);
  EXPECT_EQ(ProgressSummary(rate, t, "%s left"), "30%  10.0 MB/s  0:07 left");
  EXPECT_EQ(ProgressSummary(rate, t, "残り %s"), "30%  10.0 MB/s  残り 0:07");
  EXPECT_EQ(ProgressSummary(rate, t, "%s left", false), "30%  0:07 left");
  // A text from the settings file is text: no printf conversion is taken
  // from it, and one without a place for the time gets the time after it.
  EXPECT_EQ(ProgressSummary(rate, t, "%d %n %s"), "30%  10.0 MB/s  %d %n 0:07");
  EXPECT_EQ(ProgressSummary(rate, t, "left:"), "30%  10.0 MB/s  left: 0:07");
  EXPECT_EQ(ProgressSummary(rate, t + 6s, "%s left"), "30%  0.0 MB/s");
}

}  // namespace
