#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Real loop devices for integration tests, set up and torn down with the
// system's own tools (losetup, mkfs.ext4, mount). Each LoopDevice owns a
// sparse backing file and the loop device over it; destruction unmounts what
// it mounted, detaches the device and removes the file.
//
//   VODRAK_REQUIRE_ROOT();
//   LoopDevice loop(LoopOptions().Bytes(64 << 20).SectorSize(4096));
//   ASSERT_TRUE(loop.Ok()) << loop.Error();
//   loop.MakeExt4();                       // whole device
//   std::string strDir = loop.Mount();     // "" on failure
//   ... GetDeviceSeam() / DiskAccess on loop.DiskSeq() ...

bool IsRoot();

#define VODRAK_REQUIRE_ROOT()                                                             \
  do {                                                                                    \
    if (!IsRoot()) GTEST_SKIP() << "skipped: needs root to set up loop devices (losetup)"; \
  } while (0)

struct LoopOptions {
  std::uint64_t nBytes = 64 << 20;
  unsigned nSectorSize = 512;  // logical sector size (losetup -b)
  bool bReadOnly = false;      // losetup -r
  bool bPartitionScan = false; // losetup -P: partitions show as loopNpK
  std::string strBackingSuffix; // the backing file's name ends with it (no single quote)
  // MBR partitions written before the device is set up: start and length in
  // 512-byte units, type 0x83. Setting any turns on partition scanning.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions;

  LoopOptions& Bytes(std::uint64_t n) { nBytes = n; return *this; }
  LoopOptions& SectorSize(unsigned n) { nSectorSize = n; return *this; }
  LoopOptions& ReadOnly() { bReadOnly = true; return *this; }
  LoopOptions& BackingSuffix(std::string str) { strBackingSuffix = std::move(str); return *this; }
  LoopOptions& Partition(std::uint64_t nStart, std::uint64_t nCount) {
    partitions.emplace_back(nStart, nCount);
    bPartitionScan = true;
    return *this;
  }
};

class LoopDevice {
public:
  explicit LoopDevice(const LoopOptions& options = {});
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool Ok() const { return !m_strDevice.empty(); }
  const std::string& Error() const { return m_strError; }
  const std::string& Path() const { return m_strDevice; }   // /dev/loopN
  std::string Name() const;                                 // loopN
  std::string PartitionName(int nPartition) const;          // loopNpK
  // Whether the kernel made partition nPartition (it needs partition-table
  // support built in).
  bool HasPartition(int nPartition) const;
  int DiskSeq() const;                                      // -1 when unknown
  const std::string& BackingFile() const { return m_strBacking; }

  // Detaches the device now (the disk number goes with it); the backing file
  // stays until destruction. Attach sets it up again under a new number.
  void Detach();
  bool Attach();

  // On the whole device, or on partition nPartition.
  bool MakeExt4(int nPartition = 0);
  // Mounts into a fresh directory and returns it; "" on failure.
  std::string Mount(int nPartition = 0);
  // Runs "mount ARGUMENTS 'DIR'" (e.g. a bind mount) and unmounts DIR on
  // destruction; the directory must exist.
  bool MountWith(const std::string& strArguments, const std::string& strDir);
  // Whether the device (or partition) is mounted anywhere in this namespace.
  bool IsMounted(int nPartition = 0) const;

  // Reads the backing file (what the device holds, once flushed).
  std::vector<std::uint8_t> ReadBacking(std::uint64_t nOffset, std::size_t nBytes) const;
  void WriteBacking(std::uint64_t nOffset, const std::vector<std::uint8_t>& data);

private:
  void AddPartitions();
  std::string DevicePath(int nPartition) const;

  LoopOptions m_options;
  std::string m_strBacking;
  std::string m_strDevice;
  std::string m_strError;
  std::vector<std::string> m_mountDirs;
};

// Runs a shell command; returns its exit status and, when pOutput is given,
// its standard output.
int RunCommand(const std::string& strCommand, std::string* pOutput = nullptr);
