#include "imaging/run/ProgressRate.h"

#include "app/FillText.h"
#include "app/FormatText.h"
#include "app/Messages.h"
#include "imaging/run/Caption.h"

namespace {

// Samples closer than this are one: chunks arrive hundreds of times a second.
constexpr std::chrono::milliseconds SAMPLE_SPACING{100};
// Shorter than this a speed says more about buffering than about the disk.
constexpr std::chrono::seconds SHORTEST_MEASURE{1};

}  // namespace

CProgressRate::CProgressRate(std::chrono::milliseconds window) : m_window(window) {}

void CProgressRate::Begin(std::uint64_t nTotalBytes, TimePoint now) {
  m_bStarted = true;
  m_nTotal = nTotalBytes;
  m_nDone = 0;
  m_samples.clear();
  m_samples.push_back({now, 0});
}

void CProgressRate::Record(std::uint64_t nDoneBytes, TimePoint now) {
  if (!m_bStarted) Begin(nDoneBytes, now);
  m_nDone = nDoneBytes;
  if (now - m_samples.back().time >= SAMPLE_SPACING) m_samples.push_back({now, nDoneBytes});
  // The oldest sample kept is the last one at or before the window's start.
  while (m_samples.size() >= 2 && m_samples[1].time <= now - m_window) m_samples.pop_front();
}

int CProgressRate::Percent() const {
  if (m_nTotal == 0 || m_nDone >= m_nTotal) return m_bStarted ? 100 : 0;
  // Computed without a product that could wrap on a large disk.
  return static_cast<int>(static_cast<double>(m_nDone) * 100.0 / static_cast<double>(m_nTotal));
}

std::optional<double> CProgressRate::BytesPerSecond(TimePoint now) const {
  if (m_samples.empty()) return std::nullopt;
  const CSample* pAnchor = &m_samples.front();
  for (const CSample& sample : m_samples)
    if (sample.time <= now - m_window) pAnchor = &sample;
  const auto elapsed = now - pAnchor->time;
  if (elapsed < SHORTEST_MEASURE) {
    // A young run has nothing older to measure from; a run that has gone
    // longer always has an anchor at least a window old.
    return std::nullopt;
  }
  const double dSeconds = std::chrono::duration<double>(elapsed).count();
  return static_cast<double>(m_nDone - pAnchor->nDone) / dSeconds;
}

std::optional<std::uint64_t> CProgressRate::SecondsLeft(TimePoint now) const {
  const std::optional<double> dRate = BytesPerSecond(now);
  if (!dRate || *dRate <= 0.0) return std::nullopt;
  const std::uint64_t nLeft = m_nTotal > m_nDone ? m_nTotal - m_nDone : 0;
  return static_cast<std::uint64_t>(static_cast<double>(nLeft) / *dRate + 0.5);
}

std::string DurationText(std::uint64_t nSeconds) {
  const auto nHours = static_cast<unsigned long long>(nSeconds / 3600);
  const auto nMinutes = static_cast<unsigned>(nSeconds / 60 % 60);
  const auto nRest = static_cast<unsigned>(nSeconds % 60);
  if (nHours > 0) return FormatText("%llu:%02u:%02u", nHours, nMinutes, nRest);
  return FormatText("%u:%02u", nMinutes, nRest);
}

std::string ProgressSummary(const CProgressRate& rate, CProgressRate::TimePoint now, const std::string& strLeft,
                            bool bSpeed) {
  std::string strText = FormatText("%d%%", rate.Percent());
  const std::optional<double> dRate = rate.BytesPerSecond(now);
  if (!dRate) return strText;
  if (bSpeed) strText += FormatText("  %.1f MB/s", Megabytes(static_cast<std::uint64_t>(*dRate)));
  const std::optional<std::uint64_t> nLeft = rate.SecondsLeft(now);
  if (!nLeft) return strText;
  return strText + "  " + FillText(strLeft, {DurationText(*nLeft)});
}

std::string TimeLeftText() { return LoadMessage(167, "TIME_LEFT"); }
