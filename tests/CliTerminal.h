#pragma once
// Running the real vodrak-cli on a pseudo-terminal, as a user at a terminal
// sees it: keys typed in, the screen read back.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class CCliTerminal {
public:
  CCliTerminal() = default;
  CCliTerminal(const CCliTerminal&) = delete;
  CCliTerminal& operator=(const CCliTerminal&) = delete;
  ~CCliTerminal() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) ::close(m_master);
  }

  // Starts vodrak-cli with args, the terminal its controlling terminal, and
  // the signals of ignored set to be ignored, as a shell's trap or nohup does.
  bool Start(const std::vector<std::string>& args, const std::vector<int>& ignored = {}) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return false;
    const std::string strSlave = ::ptsname(m_master);
    ::tcgetattr(m_master, &m_before);
    std::vector<std::string> all = {VODRAK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(nSignal, SIG_DFL);
      for (const int nSignal : ignored) ::signal(nSignal, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setsid();
      const int fd = ::open(strSlave.c_str(), O_RDWR);  // becomes the controlling terminal
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::unsetenv("LANG");
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_MESSAGES");
      ::execv(VODRAK_CLI_PATH, argv.data());
      ::_exit(127);
    }
    return m_pid > 0;
  }

  // Reads the terminal until strWanted appears in what arrived since the
  // last call; false after ten seconds without it.
  bool WaitFor(const std::string& strWanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto at = m_strScreen.find(strWanted, m_nSeen); at != std::string::npos) {
        m_nSeen = at + strWanted.size();
        return true;
      }
      struct pollfd fd {m_master, POLLIN, 0};
      if (::poll(&fd, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_strScreen.append(buffer, std::size_t(n));
      }
    }
    return false;
  }

  bool Type(const char* pszKeys) {
    return ::write(m_master, pszKeys, std::strlen(pszKeys)) == ssize_t(std::strlen(pszKeys));
  }

  // Waits until the program is gone; its exit status, -1 when a signal
  // ended it.
  int ExitStatus() {
    const int nStatus = WaitStatus();
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  }
  // Waits until the program is gone; the signal that ended it, 0 when it
  // exited.
  int EndingSignal() {
    const int nStatus = WaitStatus();
    return WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
  }
  pid_t Pid() const { return m_pid; }

  std::string Tail() const { return m_strScreen.substr(m_strScreen.size() > 600 ? m_strScreen.size() - 600 : 0); }

  const std::string& Screen() const { return m_strScreen; }
  // The terminal's mode before the program started.
  const struct termios& ModeBefore() const { return m_before; }
  int Master() const { return m_master; }

private:
  int WaitStatus() {
    if (m_pid > 0) {
      WaitFor("\x01never");  // drain the output until the program is gone
      ::waitpid(m_pid, &m_nStatus, 0);
      m_pid = -1;
    }
    return m_nStatus;
  }

  int m_master = -1;
  pid_t m_pid = -1;
  int m_nStatus = 0;
  struct termios m_before {};
  std::string m_strScreen;
  std::size_t m_nSeen = 0;
};
