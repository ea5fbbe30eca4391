/*
 * Makes a loop device over disk.img, a file served by a Python FUSE program of the tests that runs
 * as a child process mounted in a temporary directory. The constructor checks for root, /dev/fuse
 * and fusepy in turn and stops at the first one missing, with the reason in m_strError. It then
 * starts the server and waits for disk.img, then attaches losetup to it. Writing to the mount's
 * stall_ms and unsteady files changes how the server behaves. Destruction undoes these steps in
 * reverse order.
 */
#include "StallingDisk.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "LoopDevice.h"

namespace {

const char* const PYTHON = "/usr/bin/python3";

std::string Trim(std::string str) {
  while (!str.empty() && (str.back() == '\n' || str.back() == ' ')) str.pop_back();
  return str;
}

}  // namespace

StallingDisk::StallingDisk(std::uint64_t nBytes) {
  if (!IsRoot()) {
    m_strError = "skipped: needs root for FUSE and loop devices";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    m_strError = "skipped: /dev/fuse is not available here";
    return;
  }
  // The command exits nonzero when the import fails.
  if (RunCommand(std::string(PYTHON) + " -c 'import fusepy' 2>/dev/null") != 0) {
    m_strError = "skipped: python3-fusepy is not installed (scripts/install-deps installs it)";
    return;
  }
  // StartServer sets m_strError itself when it fails.
  if (!StartServer(nBytes)) return;
  std::string strDevice;
  if (RunCommand("losetup -f --show '" + m_strMount + "/disk.img' 2>/dev/null", &strDevice) != 0 ||
      Trim(strDevice).empty()) {
    m_strError = "losetup over the stalling file failed";
    return;
  }
  m_strDevice = Trim(strDevice);
}

bool StallingDisk::StartServer(std::uint64_t nBytes) {
  char szTemplate[] = "/tmp/vodrak_stall_XXXXXX";
  if (!::mkdtemp(szTemplate)) {
    m_strError = "cannot create a mount point";
    return false;
  }
  m_strMount = szTemplate;
  const std::string strSize = std::to_string(nBytes);
  m_server = ::fork();
  // The child runs VODRAK_STALL_FS with the mount point and the size; if exec fails, _exit(127)
  // ends it without running the parent's cleanup.
  if (m_server == 0) {
    ::execl(PYTHON, PYTHON, VODRAK_STALL_FS, m_strMount.c_str(), strSize.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls every 20 ms for up to 10 s, and gives up early once waitpid reports that the child has
  // ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st {};
  while (::stat((m_strMount + "/disk.img").c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(m_server, nullptr, WNOHANG) != 0) {
      m_strError = "the FUSE program of the tests did not start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool StallingDisk::SetStallMs(int nMs) {
  std::ofstream control(m_strMount + "/stall_ms");
  control << nMs;
  // The stream is closed before its state is checked, so an error when flushing the write also
  // counts as a failure.
  control.close();
  return !control.fail();
}

bool StallingDisk::SetUnsteady(std::uint64_t nOffset, std::uint64_t nBytes) {
  std::ofstream control(m_strMount + "/unsteady");
  // Written as "offset bytes", for example "4096 512".
  control << nOffset << ' ' << nBytes;
  control.close();
  return !control.fail();
}

StallingDisk::~StallingDisk() {
  if (!m_strDevice.empty()) {
    // The stall is set to 0 first so that detaching is not slowed by stalled requests.
    SetStallMs(0);
    RunCommand("losetup -d '" + m_strDevice + "' 2>/dev/null");
  }
  if (m_server > 0) {
    // A lazy unmount goes ahead even while the mount is busy; the server is then stopped and
    // reaped.
    RunCommand("umount -l '" + m_strMount + "' 2>/dev/null");
    ::kill(m_server, SIGTERM);
    ::waitpid(m_server, nullptr, 0);
  }
  // The directory is removed only after the unmount.
  if (!m_strMount.empty()) ::rmdir(m_strMount.c_str());
}
