#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// Percent done, speed over the last few seconds and time left of a run,
// from the bytes done as they are reported and the times they arrive. The
// times are given by the caller, so that the front end's clock is used and
// tests can give their own.
class CProgressRate {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit CProgressRate(std::chrono::milliseconds window = std::chrono::seconds(5));

  // A run of nTotalBytes begins at now; what was recorded before is dropped.
  void Begin(std::uint64_t nTotalBytes, TimePoint now);
  // nDoneBytes of the run are done at now.
  void Record(std::uint64_t nDoneBytes, TimePoint now);

  bool Started() const { return m_bStarted; }
  // 0 to 100, rounded down: 100 only once every byte is done.
  int Percent() const;
  // Bytes per second over the last window up to now; none until the run has
  // gone for a second. A stall longer than the window brings it to 0.
  std::optional<double> BytesPerSecond(TimePoint now) const;
  // Seconds left at the speed of BytesPerSecond; none while that is unknown
  // or 0.
  std::optional<std::uint64_t> SecondsLeft(TimePoint now) const;

private:
  struct CSample {
    TimePoint time;
    std::uint64_t nDone;
  };

  std::chrono::milliseconds m_window;
  bool m_bStarted = false;
  std::uint64_t m_nTotal = 0;
  std::uint64_t m_nDone = 0;
  // Thinned to one a tenth of a second, and reaching back one sample before
  // the window.
  std::deque<CSample> m_samples;
};

// "1:12", "59:59", "1:00:00": a time left as a terminal and a title show it.
std::string DurationText(std::uint64_t nSeconds);

// "42%  31.5 MB/s  1:12 left": the percent, and the speed and the time left
// once they are known; "42%  1:12 left" without the speed (a window's
// title). strLeft is the catalogue's TIME_LEFT text, whose "%s" stands for
// the time.
std::string ProgressSummary(const CProgressRate& rate, CProgressRate::TimePoint now, const std::string& strLeft,
                            bool bSpeed = true);
// TIME_LEFT from the catalogue in the interface language.
std::string TimeLeftText();
