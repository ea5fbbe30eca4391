#include "cli/TerminalHost.h"

#include <cstdio>

#include "app/MessageBox.h"
#include "cli/StatusLine.h"
#include "cli/StopSignals.h"
#include "cli/Terminal.h"
#include "imaging/run/RunChannel.h"

namespace {

// Captions change after every chunk; a terminal is repainted at most this
// often, so that it never slows the run and a person can read the numbers.
// The last caption is always shown.
constexpr std::chrono::milliseconds PAINT_INTERVAL{250};
// The speed and time left are repainted at least this often, also while no
// chunk arrives: a stall shows as a falling speed.
constexpr std::chrono::seconds REFRESH_INTERVAL{1};
// How often keys and signals are looked at while the run has nothing to
// show: a cancel request is asked about within this time.
constexpr std::chrono::milliseconds SERVE_TICK{50};

}  // namespace

CTerminalHost::CTerminalHost() : m_bInteractive(IsInteractive()), m_strTimeLeft(TimeLeftText()) {
  if (m_bInteractive) m_pKeyMode = std::make_unique<CKeyMode>();
  TakeInterrupts();  // a Ctrl-C from before the run is no answer to it
}

CTerminalHost::~CTerminalHost() = default;

void CTerminalHost::SetRange(std::uint32_t) {
  if (!m_pStopSignals) m_pStopSignals = std::make_unique<CStopSignalCatcher>(!m_bInteractive);
}

void CTerminalHost::SetCaption(const std::string& strCaption) {
  m_strCaption = strCaption;
  m_bPainted = false;
  PaintWhenDue();
}

void CTerminalHost::SetDone(std::uint64_t nDoneBytes, std::uint64_t nTotalBytes) {
  if (!m_bInteractive) return;
  const auto now = std::chrono::steady_clock::now();
  if (nDoneBytes == 0) {
    m_rate.Begin(nTotalBytes, now);
  } else {
    m_rate.Record(nDoneBytes, now);
  }
  m_bPainted = false;
}

void CTerminalHost::Paint(std::chrono::steady_clock::time_point now) {
  if (m_rate.Started()) {
    StatusPaint(ProgressSummary(m_rate, now, m_strTimeLeft) + "  " + m_strCaption);
  } else {
    StatusPaint(m_strCaption);
  }
  m_bPainted = true;
  m_lastPaint = now;
}

void CTerminalHost::PaintPending() {
  if (!m_bInteractive || m_bPainted) return;
  Paint(std::chrono::steady_clock::now());
}

void CTerminalHost::PaintWhenDue() {
  if (!m_bInteractive) return;
  const auto now = std::chrono::steady_clock::now();
  const auto since = now - m_lastPaint;
  const bool bDue = m_bPainted ? m_rate.Started() && since >= REFRESH_INTERVAL : since >= PAINT_INTERVAL;
  if (bDue) Paint(now);
}

void CTerminalHost::TakeRequests(CRunChannel& channel) {
  CCancelState& cancel = channel.Cancel();
  if (CaughtStopSignal() != 0) {
    cancel.Confirm();
    return;
  }
  if (!m_bInteractive) return;
  const int nRequests = CountEscapes(ReadPendingKeys()) + TakeInterrupts();
  for (int i = 0; i < nRequests && cancel.BeginQuestion(); ++i) {
    PaintPending();  // the question refers to what was done
    // A stop signal while the question waits ends the question and the run.
    const bool bYes =
        VodrakMessageBox(cancel.Question(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES || CaughtStopSignal() != 0;
    cancel.Answer(bYes);
    if (bYes) return;
  }
}

void CTerminalHost::Serve(CRunChannel& channel) {
  while (!channel.Ended()) {
    channel.WaitPending(SERVE_TICK);
    channel.RunPending();
    TakeRequests(channel);
    PaintWhenDue();
  }
}

void CTerminalHost::Finish() {
  if (m_strCaption.empty()) return;
  if (m_bInteractive) {
    StatusFinish(m_strCaption);
  } else {
    std::fprintf(stderr, "%s\n", m_strCaption.c_str());
  }
}

int CTerminalHost::CountEscapes(const std::string& keys) {
  int nEscapes = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\x1b') continue;
    const bool bSequence = i + 1 < keys.size() && (keys[i + 1] == '[' || keys[i + 1] == 'O');
    if (!bSequence) {
      ++nEscapes;
      continue;
    }
    // Skip to the final byte of the sequence.
    i += 2;
    while (i < keys.size() && !(keys[i] >= 0x40 && keys[i] <= 0x7E)) ++i;
  }
  return nEscapes;
}
