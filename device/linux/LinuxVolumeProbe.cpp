#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "device/FullTransfer.h"
#include "device/linux/LinuxUdev.h"
#include "device/linux/PosixRequest.h"

// Each volume is probed by a process of its own, not a thread: the kernel
// lets a process end only once its reads of a block device have returned,
// and a device that does not answer must hold up neither the list nor the
// end of the program. The probers are grandchildren, so nobody has to wait
// for them, in a process group of their own: those still at work when the
// time is up are ended, so that they queue no more reads on a device that
// an operation is about to use.

namespace {

std::string TagValue(blkid_probe probe, const char* pszName) {
  const char* pszValue = nullptr;
  if (blkid_probe_lookup_value(probe, pszName, &pszValue, nullptr) != 0 || !pszValue) return {};
  return pszValue;
}

// A device whose first sector takes longer than this gets no reads ahead:
// on a card that stalls, they would still be queued in front of the
// operation that follows when the probe's time is up.
constexpr std::chrono::milliseconds PROMPT_ANSWER{10};

// Sector 0, which libblkid reads too, taken without read-ahead.
bool AnswersPromptly(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  char sector[4096];
  const auto start = std::chrono::steady_clock::now();
  std::size_t nDone = 0;
  const int nError = ReadFully(sizeof sector, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::pread(fd, sector + nAt, nAsk, static_cast<off_t>(nAt)), nMoved);
  });
  return nError == 0 && nDone > 0 && std::chrono::steady_clock::now() - start < PROMPT_ANSWER;
}

// libblkid reads the first and the last 512 KiB of a volume whole (where ZFS
// keeps its labels), but only after dozens of small reads inside those two
// areas, each a request of its own since it turns the device's read-ahead
// off. Asking for both areas first, in large requests, leaves the small
// reads to the cache: on a card reader that answers every request late,
// they were most of the time it takes to name a card.
void ReadEndsAhead(int fd) {
  constexpr off_t END_AREA = 512 * 1024;
  std::uint64_t nSize = 0;
  if (::ioctl(fd, BLKGETSIZE64, &nSize) != 0) return;
  const off_t nBytes = static_cast<off_t>(nSize);
  ::posix_fadvise(fd, 0, std::min(nBytes, END_AREA), POSIX_FADV_WILLNEED);
  const off_t nLastStart = std::max(END_AREA, nBytes - END_AREA);
  if (nBytes > nLastStart) ::posix_fadvise(fd, nLastStart, nBytes - nLastStart, POSIX_FADV_WILLNEED);
}

void ProbeDevice(int fd, std::string& strLabel, std::string& strType) {
  blkid_probe probe = blkid_new_probe();
  if (!probe) return;
  if (blkid_probe_set_device(probe, fd, 0, 0) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    if (blkid_do_safeprobe(probe) == 0) {
      strLabel = TagValue(probe, "LABEL");
      strType = TagValue(probe, "TYPE");
    }
  }
  blkid_free_probe(probe);
}

// "name\0label\0type\0": written at once, and short, so that the records of
// probers writing to one pipe never mix.
std::string Probe(const std::string& strName) {
  std::string strLabel, strType;
  // Opened as libblkid opens a device itself.
  const int fd = ::open(("/dev/" + strName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    if (AnswersPromptly(fd)) ReadEndsAhead(fd);
    ProbeDevice(fd, strLabel, strType);
    ::close(fd);
  }
  std::string strRecord = strName;
  strRecord += '\0' + strLabel + '\0' + strType + '\0';
  return strRecord;
}

void WriteAll(int fd, const std::string& strData) {
  std::size_t nDone = 0;
  WriteFully(strData.size(), nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::write(fd, strData.data() + nAt, nAsk), nMoved);
  });
}

// Starts the probers in the process group of a child that ends at once;
// the child is left unreaped, so that its number, which names the group,
// is not given to another process before the group is ended.
pid_t StartProbers(const std::vector<std::string>& names, int fdWrite) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setpgid(0, 0);
  for (const std::string& strName : names) {
    if (::fork() != 0) continue;
    WriteAll(fdWrite, Probe(strName));
    ::_exit(0);
  }
  ::_exit(0);
}

std::vector<VolumeLabel> ParseRecords(const std::string& strData) {
  std::vector<VolumeLabel> volumes;
  std::vector<std::string> fields;
  std::size_t nStart = 0;
  for (std::size_t nEnd; (nEnd = strData.find('\0', nStart)) != std::string::npos; nStart = nEnd + 1) {
    fields.push_back(strData.substr(nStart, nEnd - nStart));
    if (fields.size() < 3) continue;
    volumes.push_back({fields[0], fields[1], fields[2]});
    fields.clear();
  }
  return volumes;
}

}  // namespace

std::vector<VolumeLabel> ProbeVolumes(const std::vector<std::string>& names, std::chrono::milliseconds nBudget) {
  if (names.empty()) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t child = StartProbers(names, fds[1]);
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return {};
  }
  std::string strData;
  bool bAllEnded = false;
  const auto deadline = std::chrono::steady_clock::now() + nBudget;
  // Until every prober wrote and ended (end of file), or the time is up.
  for (;;) {
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (nLeft <= 0) break;
    pollfd waiting{fds[0], POLLIN, 0};
    const int nReady = ::poll(&waiting, 1, static_cast<int>(nLeft));
    if (nReady < 0 && errno == EINTR) continue;
    if (nReady <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    bAllEnded = n == 0;
    if (n <= 0) break;
    strData.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!bAllEnded) ::kill(-child, SIGKILL);
  int nStatus = 0;
  while (::waitpid(child, &nStatus, 0) < 0 && errno == EINTR) {
  }
  return ParseRecords(strData);
}
