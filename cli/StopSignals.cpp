#include "cli/StopSignals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "cli/Terminal.h"

namespace {

std::atomic<int> g_nCaughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

const int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};  // SIGINT last: only with bWithInterrupt
struct sigaction g_previousActions[std::size(STOP_SIGNALS)];
bool g_bInstalled[std::size(STOP_SIGNALS)];

void OnStopSignal(int nSignal) {
  const int nSavedErrno = errno;
  int nNone = 0;
  g_nCaughtSignal.compare_exchange_strong(nNone, nSignal);
  EndKeyWaits();  // a cancel question waiting for its key ends the run now
  errno = nSavedErrno;
}

std::size_t SignalCount(bool bWithInterrupt) { return std::size(STOP_SIGNALS) - (bWithInterrupt ? 0 : 1); }

}  // namespace

CStopSignalCatcher::CStopSignalCatcher(bool bWithInterrupt) : m_bWithInterrupt(bWithInterrupt) {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the run polls for the signal; its transfers need not see it
  for (std::size_t i = 0; i < SignalCount(m_bWithInterrupt); ++i) {
    // A signal the caller ignores (nohup, a background job's SIGINT) stays
    // ignored: it was never meant to reach this run.
    ::sigaction(STOP_SIGNALS[i], nullptr, &g_previousActions[i]);
    g_bInstalled[i] = g_previousActions[i].sa_handler != SIG_IGN;
    if (g_bInstalled[i]) ::sigaction(STOP_SIGNALS[i], &action, nullptr);
  }
}

CStopSignalCatcher::~CStopSignalCatcher() {
  for (std::size_t i = 0; i < SignalCount(m_bWithInterrupt); ++i)
    if (g_bInstalled[i]) ::sigaction(STOP_SIGNALS[i], &g_previousActions[i], nullptr);
}

int CaughtStopSignal() { return g_nCaughtSignal.load(); }

void EndByCaughtSignal() {
  const int nSignal = CaughtStopSignal();
  if (nSignal == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  ::sigaction(nSignal, &deflt, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, nSignal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(nSignal);
  ::_exit(128 + nSignal);  // only reached if the default action did not end the process
}
