/*
 * Sets up real loop devices by running losetup, addpart, mkfs.ext4 and mount through a shell, and
 * reads or writes the backing file directly. The constructor makes a sparse backing file, writes
 * an MBR into it when partitions are asked for, then calls Attach. Attach takes the device path
 * from what losetup prints, and Ok() depends only on that path being non-empty. Each successful
 * Mount or MountWith records its directory in m_mountDirs, so destruction can unmount those,
 * detach the device and unlink the file, in that order.
 */
#include "LoopDevice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

bool IsRoot() { return ::geteuid() == 0; }

// Reads all of the command's output before pclose, which waits for the command to end. The result
// is -1 when popen fails or the command did not exit normally (for example, it was killed by a
// signal); otherwise it is the exit code.
int RunCommand(const std::string& strCommand, std::string* pOutput) {
  FILE* pPipe = ::popen(strCommand.c_str(), "r");
  if (!pPipe) return -1;
  std::string strOutput;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0) strOutput.append(buffer, n);
  const int nStatus = ::pclose(pPipe);
  if (pOutput) *pOutput = strOutput;
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

namespace {

// Drops only trailing newlines and spaces, so losetup's "/dev/loop3\n" becomes "/dev/loop3".
std::string Trim(std::string str) {
  while (!str.empty() && (str.back() == '\n' || str.back() == ' ')) str.pop_back();
  return str;
}

// A DOS partition table with type-0x83 entries.
void WriteMbr(const std::string& strPath,
              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& partitions) {
  // At most four entries fit. Entry i starts at byte 446 + 16*i, with the type at +4, the start at
  // +8 and the count at +12, each little-endian. For example, a start of 2048 is stored as 00 08
  // 00 00.
  std::vector<std::uint8_t> sector(512, 0);
  for (std::size_t i = 0; i < partitions.size() && i < 4; ++i) {
    std::uint8_t* pEntry = sector.data() + 446 + 16 * i;
    pEntry[4] = 0x83;
    // Only the low 32 bits of start and count are kept.
    const auto nStart = static_cast<std::uint32_t>(partitions[i].first);
    const auto nCount = static_cast<std::uint32_t>(partitions[i].second);
    for (int b = 0; b < 4; ++b) {
      pEntry[8 + b] = static_cast<std::uint8_t>(nStart >> (8 * b));
      pEntry[12 + b] = static_cast<std::uint8_t>(nCount >> (8 * b));
    }
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  // Opened for both input and output, so the sized file is not truncated and only its first 512
  // bytes change.
  std::fstream file(strPath, std::ios::in | std::ios::out | std::ios::binary);
  file.write(reinterpret_cast<const char*>(sector.data()), 512);
}

}  // namespace

LoopDevice::LoopDevice(const LoopOptions& options) : m_options(options) {
  std::string strTemplate = "/tmp/vodrak_loop_XXXXXX" + options.strBackingSuffix;
  // mkstemps fills in the XXXXXX inside strTemplate itself and leaves the suffix as it is.
  const int fd = ::mkstemps(strTemplate.data(), static_cast<int>(options.strBackingSuffix.size()));
  if (fd < 0) {
    m_strError = "cannot create a backing file";
    return;
  }
  m_strBacking = strTemplate;
  // On a new, empty file, ftruncate gives a sparse file of nBytes.
  const bool bSized = ::ftruncate(fd, static_cast<off_t>(options.nBytes)) == 0;
  ::close(fd);
  if (!bSized) {
    m_strError = "cannot size the backing file";
    return;
  }
  // The MBR must be in place before Attach so that the kernel's partition scan can find it.
  if (!options.partitions.empty()) WriteMbr(m_strBacking, options.partitions);
  Attach();
}

LoopDevice::~LoopDevice() {
  // Unmounts in reverse order, so a mount made on top of an earlier one goes first; the device is
  // detached only after that.
  for (auto it = m_mountDirs.rbegin(); it != m_mountDirs.rend(); ++it) {
    RunCommand("umount -q '" + *it + "' 2>/dev/null");
    ::rmdir(it->c_str());
  }
  Detach();
  if (!m_strBacking.empty()) ::unlink(m_strBacking.c_str());
}

bool LoopDevice::Attach() {
  // Calling Attach on an attached device does nothing; once detached, it attaches again.
  if (Ok()) return true;
  std::string strCommand = "losetup -f --show";
  if (m_options.nSectorSize != 512) strCommand += " -b " + std::to_string(m_options.nSectorSize);
  if (m_options.bReadOnly) strCommand += " -r";
  if (m_options.bPartitionScan) strCommand += " -P";
  // stderr is merged into the output so that losetup's error message can go into m_strError.
  strCommand += " '" + m_strBacking + "' 2>&1";
  std::string strOutput;
  if (RunCommand(strCommand, &strOutput) != 0) {
    m_strError = "losetup failed: " + Trim(strOutput);
    return false;
  }
  // With --show, losetup prints the path of the device it picked.
  m_strDevice = Trim(strOutput);
  m_strError.clear();
  if (!m_options.partitions.empty()) AddPartitions();
  return true;
}

void LoopDevice::AddPartitions() {
  // Waits up to 25 × 20 ms = 0.5 s for the kernel to create partition 1.
  for (int i = 0; i < 25 && !HasPartition(1); ++i) ::usleep(20000);
  if (HasPartition(1)) return;
  // A kernel built without partition-table support reads no table; the
  // partitions are then declared to it one by one.
  for (std::size_t i = 0; i < m_options.partitions.size(); ++i) {
    // addpart takes the start and length in 512-byte sectors, the same units as partitions.
    RunCommand("addpart '" + m_strDevice + "' " + std::to_string(i + 1) + " " +
               std::to_string(m_options.partitions[i].first) + " " +
               std::to_string(m_options.partitions[i].second) + " 2>/dev/null");
  }
}

void LoopDevice::Detach() {
  if (!Ok()) return;
  RunCommand("losetup -d '" + m_strDevice + "' 2>/dev/null");
  // Clearing the path makes Ok() false and lets a later Attach set the device up again.
  m_strDevice.clear();
}

std::string LoopDevice::Name() const {
  const auto nSlash = m_strDevice.rfind('/');
  return nSlash == std::string::npos ? m_strDevice : m_strDevice.substr(nSlash + 1);
}

// For example, /dev/loop3 with partition 2 gives "loop3p2".
std::string LoopDevice::PartitionName(int nPartition) const {
  return Name() + "p" + std::to_string(nPartition);
}

bool LoopDevice::HasPartition(int nPartition) const {
  // Only checks that the device node exists.
  return Ok() && ::access(DevicePath(nPartition).c_str(), F_OK) == 0;
}

std::string LoopDevice::DevicePath(int nPartition) const {
  // Partition 0 means the whole device.
  return nPartition == 0 ? m_strDevice : "/dev/" + PartitionName(nPartition);
}

int LoopDevice::DiskSeq() const {
  std::ifstream in("/sys/block/" + Name() + "/diskseq");
  int nSeq = -1;
  in >> nSeq;
  // Returns -1 when the sysfs file is missing or does not hold a number.
  return in ? nSeq : -1;
}

bool LoopDevice::MakeExt4(int nPartition) {
  return RunCommand("mkfs.ext4 -q -F '" + DevicePath(nPartition) + "' >/dev/null 2>&1") == 0;
}

std::string LoopDevice::Mount(int nPartition) {
  char szTemplate[] = "/tmp/vodrak_mnt_XXXXXX";
  if (!::mkdtemp(szTemplate)) return {};
  const std::string strDir = szTemplate;
  // On failure the new directory is removed and nothing is recorded.
  if (RunCommand("mount '" + DevicePath(nPartition) + "' '" + strDir + "' 2>/dev/null") != 0) {
    ::rmdir(strDir.c_str());
    return {};
  }
  m_mountDirs.push_back(strDir);
  return strDir;
}

bool LoopDevice::MountWith(const std::string& strArguments, const std::string& strDir) {
  // The directory is neither made nor removed here; it is only recorded for unmounting.
  if (RunCommand("mount " + strArguments + " '" + strDir + "' 2>/dev/null") != 0) return false;
  m_mountDirs.push_back(strDir);
  return true;
}

bool LoopDevice::IsMounted(int nPartition) const {
  struct stat st {};
  if (::stat(DevicePath(nPartition).c_str(), &st) != 0) return false;
  // Matched against the third field of each mountinfo line, which is major:minor, for example
  // "7:3".
  const std::string strDev = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  std::ifstream in("/proc/self/mountinfo");
  std::string strLine;
  while (std::getline(in, strLine)) {
    std::istringstream fields(strLine);
    std::string strId, strParent, strMajorMinor;
    fields >> strId >> strParent >> strMajorMinor;
    if (strMajorMinor == strDev) return true;
  }
  return false;
}

std::vector<std::uint8_t> LoopDevice::ReadBacking(std::uint64_t nOffset, std::size_t nBytes) const {
  std::vector<std::uint8_t> data(nBytes);
  std::ifstream in(m_strBacking, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(nOffset));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(nBytes));
  // Shortened to the bytes actually read, so a read past the end of the file returns fewer bytes,
  // or none.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

void LoopDevice::WriteBacking(std::uint64_t nOffset, const std::vector<std::uint8_t>& data) {
  // Opened without truncation, so only the written range changes; writing past the end grows the
  // file.
  std::fstream file(m_strBacking, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(nOffset));
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
