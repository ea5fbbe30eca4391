#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "device/DeviceSeam.h"
#include "device/linux/LinuxSysfs.h"

// The back end the programs use: block devices under /dev, their description
// in /sys/block, mount points from /proc/self/mountinfo, image files held with
// an exclusive flock. Block devices named by path are found in
// device/linux/LinuxBlockDevices.cpp, image files in device/linux/LinuxImageFiles.cpp.
class LinuxDeviceSeam : public DeviceSeam {
public:
  // strSysfs is where sysfs is mounted; tests give a captured tree.
  explicit LinuxDeviceSeam(std::string strSysfs = "/sys")
      : m_bLiveSystem(strSysfs == "/sys"), m_sysfs(std::move(strSysfs)) {}

  int ListVolumes(std::vector<VolumeEntry>& volumes) override;
  int ListDiskDetails(std::map<int, DiskDetails>& details) override;
  std::unique_ptr<DiskWatcher> WatchDisks() override;

  int FindBlockDevice(const std::string& strPath, BlockDevice& device) override;
  int DescribeDisk(int nDiskNumber, DiskFacts& facts) override;
  int DisksOfFile(const std::string& strPath, std::vector<int>& disks) override;

  int OpenVolume(int nDiskNumber, const std::string& strVolume, OsHandle& hVolume) override;
  int LockVolume(OsHandle hVolume) override;
  int DismountVolume(OsHandle hVolume) override;
  int UnlockVolume(OsHandle hVolume) override;
  int DismountDisk(int nDiskNumber) override;

  int OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) override;
  int GetDiskLength(OsHandle hDisk, std::uint64_t& nBytes) override;
  int GetGeometry(OsHandle hDisk, std::uint32_t& nBytesPerSector, int& nMediaType) override;
  int ReadAt(OsHandle hDisk, std::uint64_t nOffset, void* pData, std::size_t nBytes,
             std::size_t& nDone) override;
  int WriteAt(OsHandle hDisk, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
              std::size_t& nDone) override;
  int Flush(OsHandle hDisk) override;
  int DropCache(OsHandle hDisk) override;
  int SetDirectWrites(OsHandle hDisk, bool bDirect) override;
  int RereadPartitions(OsHandle hDisk) override;

  int GetFileStatus(const std::string& strPath, FileStatus& status) override;
  int OpenFile(const std::string& strPath, FileMode mode, OsHandle& hFile) override;
  int ReadFile(OsHandle hFile, void* pData, std::size_t nBytes, std::size_t& nDone) override;
  int WriteFile(OsHandle hFile, const void* pData, std::size_t nBytes, std::size_t& nDone) override;
  int GetFileSize(OsHandle hFile, std::uint64_t& nBytes) override;
  int ReadFileAt(OsHandle hFile, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                 std::size_t& nDone) override;
  int WriteFileAt(OsHandle hFile, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
                  std::size_t& nDone) override;
  int SetFileSize(OsHandle hFile, std::uint64_t nBytes) override;
  int CommitFile(OsHandle hFile) override;
  int RenameFile(const std::string& strFrom, const std::string& strTo) override;
  int RemoveFile(const std::string& strPath) override;

  int PowerOffDisk(int nDiskNumber, std::string& strReason) override;
  RightsOutcome LastRightsOutcome() override;
  std::vector<UnmountedVolume> TakeUnmounted() override;
  void Close(OsHandle h) override;
  std::string ErrorText(int nError) override;
  unsigned PermissionRefusals() override;

private:
  // A volume opened by OpenVolume. The lock is a second, exclusive open of
  // the same device; when the program opens the volume's own disk for
  // writing, that disk's exclusive claim takes the lock's place (the kernel
  // would refuse a second exclusive claim of the same device, even ours).
  struct VolumeState {
    std::string strName;
    int nDiskNumber = -1;
    bool bPartition = false;
    int hExclusive = NO_HANDLE;
    bool bLocked = false;
    OsHandle hHolder = NO_HANDLE;  // the disk handle whose claim stands in for the lock
    bool bReleased = false;        // the partition went away with a new partition table
  };

  int OpenCounted(const std::string& strPath, int nFlags, int& fd);
  // With m_mutex held: give up the exclusive claims of our locked volumes on
  // a disk so that the disk's own exclusive open can take their place, and
  // take them back when that open failed or ended.
  std::vector<OsHandle> ReleaseVolumeLocks(int nDiskNumber);
  void RetakeVolumeLocks(const std::vector<OsHandle>& volumes);
  // With m_mutex held: lets go of our open partitions of a disk, so that the
  // kernel may replace them.
  void ReleasePartitions(int nDiskNumber);
  // Unmounts every mount point of dev and notes those that went.
  int UnmountNoted(dev_t dev);

  // udev and the devices themselves are asked only about the running
  // system, never about a captured sysfs tree.
  const bool m_bLiveSystem;
  const SysfsTree m_sysfs;
  std::mutex m_mutex;
  std::map<OsHandle, VolumeState> m_volumes;
  std::vector<UnmountedVolume> m_unmounted;  // with m_mutex held
  std::atomic<unsigned> m_nPermissionRefusals{0};
};

// Makes the Linux back end the process's system seam (SetSystemDeviceSeam):
// the programs' first act. It lives until the process ends.
void InstallLinuxDeviceSeam();
