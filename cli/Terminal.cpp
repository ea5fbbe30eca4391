#include "cli/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

int g_ttyFd = -1;
bool g_bChecked = false;
bool g_bInteractive = false;
struct termios g_savedMode {};
struct termios g_keyMode {};
volatile std::sig_atomic_t g_bInKeyMode = 0;
int g_nKeyModeDepth = 0;
std::atomic<int> g_nInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");
std::atomic<bool> g_bKeyWaitsEnded{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// A signal may reach any thread of the process, not only the one waiting in
// ReadKey; its handler writes a byte here so that the wait wakes anyway.
int g_wakeFds[2] = {-1, -1};

const int TERMINAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction g_previousTerminalActions[std::size(TERMINAL_SIGNALS)];
struct sigaction g_previousInterruptAction;
int g_nCatcherDepth = 0;

void RestoreMode() {
  if (g_bInKeyMode) ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedMode);
}

// Gives the terminal back, then lets the signal do what it does by default.
// Ctrl-Z stops the process here; on resume key mode returns.
void OnTerminalSignal(int nSignal) {
  const int nSavedErrno = errno;
  const bool bWasInKeyMode = g_bInKeyMode;
  if (bWasInKeyMode) ::tcsetattr(g_ttyFd, TCSANOW, &g_savedMode);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  struct sigaction mine {};
  ::sigaction(nSignal, &deflt, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, nSignal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(nSignal);
  // Only a stop returns here, once the process is continued.
  ::sigaction(nSignal, &mine, nullptr);
  if (bWasInKeyMode) ::tcsetattr(g_ttyFd, TCSANOW, &g_keyMode);
  errno = nSavedErrno;
}

void WakeKeyWait() {
  if (g_wakeFds[1] < 0) return;
  const char chByte = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_wakeFds[1], &chByte, 1);  // a full pipe wakes as well
}

void DrainWakes() {
  char buffer[64];
  while (::read(g_wakeFds[0], buffer, sizeof buffer) > 0) {
  }
}

void OnInterrupt(int) {
  const int nSavedErrno = errno;
  g_nInterrupts.fetch_add(1);
  WakeKeyWait();
  errno = nSavedErrno;
}

void RestoreAtExit() {
  RestoreMode();
  g_bInKeyMode = 0;
}

// Installs action for nSignal and keeps the previous one in previous,
// unless the caller set the signal to be ignored (nohup, a background job's
// SIGINT): a signal that was never meant to reach this program stays ignored.
void CatchUnlessIgnored(int nSignal, const struct sigaction& action, struct sigaction& previous) {
  ::sigaction(nSignal, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) ::sigaction(nSignal, &action, nullptr);
}

}  // namespace

bool IsInteractive() {
  if (g_bChecked) return g_bInteractive;
  g_bChecked = true;
  if (!::isatty(STDERR_FILENO)) return false;
  g_ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (g_ttyFd < 0) return false;
  if (::tcgetattr(g_ttyFd, &g_savedMode) != 0) {
    ::close(g_ttyFd);
    g_ttyFd = -1;
    return false;
  }
  g_keyMode = g_savedMode;
  g_keyMode.c_lflag &= ~tcflag_t(ICANON | ECHO);
  g_keyMode.c_cc[VMIN] = 1;
  g_keyMode.c_cc[VTIME] = 0;
  if (::pipe2(g_wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_wakeFds[0] = g_wakeFds[1] = -1;  // a signal on the waiting thread still ends the wait
  }
  std::atexit(RestoreAtExit);
  g_bInteractive = true;
  return true;
}

CKeyMode::CKeyMode() {
  if (!IsInteractive() || g_nKeyModeDepth++ > 0) return;
  struct sigaction action {};
  action.sa_handler = OnTerminalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a question waiting for its key outlives Ctrl-Z
  for (std::size_t i = 0; i < std::size(TERMINAL_SIGNALS); ++i)
    CatchUnlessIgnored(TERMINAL_SIGNALS[i], action, g_previousTerminalActions[i]);
  g_bInKeyMode = 1;
  ::tcsetattr(g_ttyFd, TCSANOW, &g_keyMode);
}

CKeyMode::~CKeyMode() {
  if (!IsInteractive() || --g_nKeyModeDepth > 0) return;
  RestoreMode();
  g_bInKeyMode = 0;
  for (std::size_t i = 0; i < std::size(TERMINAL_SIGNALS); ++i)
    ::sigaction(TERMINAL_SIGNALS[i], &g_previousTerminalActions[i], nullptr);
}

CInterruptCatcher::CInterruptCatcher() {
  if (g_nCatcherDepth++ > 0) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting ReadKey must see the interrupt
  CatchUnlessIgnored(SIGINT, action, g_previousInterruptAction);
}

CInterruptCatcher::~CInterruptCatcher() {
  if (--g_nCatcherDepth > 0) return;
  ::sigaction(SIGINT, &g_previousInterruptAction, nullptr);
}

int TakeInterrupts() { return g_nInterrupts.exchange(0); }

std::string ReadPendingKeys() {
  std::string keys;
  if (!IsInteractive()) return keys;
  struct pollfd fd {g_ttyFd, POLLIN, 0};
  while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    char buffer[64];
    const ssize_t n = ::read(g_ttyFd, buffer, sizeof buffer);
    if (n <= 0) break;
    keys.append(buffer, std::size_t(n));
  }
  return keys;
}

int ReadKey() {
  if (!IsInteractive()) return -1;
  for (;;) {
    // Checked before every wait: a wake byte may have been drained by an
    // earlier wait, or be a stale one of an interrupt already taken.
    if (g_nInterrupts.load() > 0 || g_bKeyWaitsEnded.load()) return -1;
    struct pollfd fds[2] = {{g_ttyFd, POLLIN, 0}, {g_wakeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents & POLLIN) DrainWakes();
    if (fds[0].revents == 0) continue;
    unsigned char ch = 0;
    const ssize_t n = ::read(g_ttyFd, &ch, 1);
    if (n == 1) return ch;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;  // end of input, or the terminal hung up
  }
}

void EndKeyWaits() {
  g_bKeyWaitsEnded.store(true);
  WakeKeyWait();
}

int TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}
