#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

// A real disk that stalls every request: a loop device over the one file of
// a small FUSE program of the tests (stall_fs.py), which sleeps before it
// answers each read and write. Needs root, /dev/fuse and python3-fusepy;
// Error() says which is missing.
//
//   StallingDisk disk(16 << 20);
//   if (!disk.Ok()) GTEST_SKIP() << disk.Error();
//   disk.SetStallMs(1000);
//   ... vodrak-cli backup disk.Path() ...
class StallingDisk {
public:
  explicit StallingDisk(std::uint64_t nBytes);
  ~StallingDisk();
  StallingDisk(const StallingDisk&) = delete;
  StallingDisk& operator=(const StallingDisk&) = delete;

  bool Ok() const { return !m_strDevice.empty(); }
  const std::string& Error() const { return m_strError; }
  const std::string& Path() const { return m_strDevice; }  // /dev/loopN
  // Every later read and write of the disk waits this long first.
  bool SetStallMs(int nMs);
  // Every later read of these bytes returns them altered, differently on
  // each read: a failing reader.
  bool SetUnsteady(std::uint64_t nOffset, std::uint64_t nBytes);

private:
  bool StartServer(std::uint64_t nBytes);

  std::string m_strMount;
  pid_t m_server = -1;
  std::string m_strDevice;
  std::string m_strError;
};
