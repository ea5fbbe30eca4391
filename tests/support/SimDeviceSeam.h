#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"
#include "device/linux/LinuxDeviceSeam.h"

// A back end for tests: disks held in memory, volumes with a mounted state,
// faults scripted per disk, volume or image file, and a record of every
// request. Image files are real files (tests use temporary ones) with
// scripted faults on top. Install it with SetDeviceSeam for the process.

constexpr std::uint64_t SIM_NEVER = std::numeric_limits<std::uint64_t>::max();

// One volume of a simulated disk: a partition, or the whole disk.
struct SimVolume {
  std::string strName;
  int nPartitionNumber = 0;  // 0 whole disk, -1 optical
  // Where a partition lies on its disk, in bytes; a whole disk (0 bytes
  // here) lists as the disk's whole length.
  std::uint64_t nStartByte = 0;
  std::uint64_t nBytes = 0;
  bool bMounted = false;
  bool bLocked = false;      // by a lock request of the program
  // Faults.
  int nOpenError = 0;        // OpenVolume refused with this error
  int nLockRefusals = 0;     // the next N lock requests are refused (EBUSY)
  int nDismountError = 0;    // every dismount refused with this error
  int nUnlockError = 0;      // every unlock refused with this error
};

// One simulated disk; it shows only the volumes added to it. Unwritten bytes read as nFillByte, or as
// SimPatternByte(offset) when bPattern is set.
struct SimDisk {
  int nDiskNumber = 0;
  std::string strName;
  std::uint64_t nBytes = 0;  // what the length request reports
  std::uint32_t nBytesPerSector = 512;
  int nMediaType = RemovableMedia;
  int nDriveType = DRIVE_REMOVABLE;
  std::uint8_t nFillByte = 0;
  bool bPattern = false;
  std::string strModel;
  DiskDetails details;  // what the disk list tells of it beyond the size
  std::deque<SimVolume> volumes;

  // Faults. Offsets are byte offsets on the disk.
  int nOpenError = 0;              // OpenDisk refused with this error
  int nLengthError = 0;            // length (partition information) refused
  int nGeometryError = 0;          // geometry refused
  bool bWriteProtected = false;    // opens for writing; every write fails EROFS, storing nothing
  std::uint64_t nReadFailAt = SIM_NEVER;   // a read covering this byte fails
  int nReadError = EIO;
  std::uint64_t nWriteFailAt = SIM_NEVER;  // a write covering this byte stops there and fails
  int nWriteError = EIO;
  std::size_t nMaxWriteBytes = 0;  // non-zero: a longer write fails EIO whole, as on a bridge refusing it
  std::uint64_t nShortReadAt = SIM_NEVER;  // the first read across this byte stops there
  // A failing reader: every read gives the bytes from nUnsteadyAt on, for
  // nUnsteadyBytes, altered, and altered differently on each read.
  std::uint64_t nUnsteadyAt = SIM_NEVER;
  std::uint64_t nUnsteadyBytes = 0;
  unsigned nUnsteadyReads = 0;
  std::uint64_t nEndsAt = SIM_NEVER;       // the medium ends here: reads stop, writes fail ENOSPC
  std::uint64_t nVanishAt = SIM_NEVER;     // a transfer covering this byte makes the disk vanish
  bool bVanished = false;                  // gone: every request fails ENODEV
  int nFlushError = 0;
  int nDropCacheError = 0;
  int nDirectError = 0;            // SetDirectWrites refused with this error
  bool bDirectWritesFail = false;  // the switch is taken, but every direct write fails EINVAL
  int nRereadError = 0;
  // Powering the drive off: refused with this error and these words, or
  // done, after which the disk is gone as if its card were taken out.
  int nPowerOffError = 0;
  std::string strPowerOffReason;
  // A stalling device: every open, read, write and flush of the disk takes
  // this long before it is answered (other requests go on meanwhile).
  int nStallMs = 0;
};

// Faults of the image file at one path, applied to each open of that path.
struct SimFileFaults {
  int nOnDisk = -1;        // the disk whose file system holds the file; -1 none
  int nOpenError = 0;
  int nRemoveError = 0;    // an old file at the path cannot be removed
  int nSyncError = 0;      // forcing the written data to storage fails
  int nCloseError = 0;     // closing after writing fails
  std::uint64_t nReadFailAt = SIM_NEVER;   // reading across this file offset fails there
  int nReadError = EIO;
  std::uint64_t nWriteFailAt = SIM_NEVER;  // writing across this file offset fails there
  int nWriteError = ENOSPC;
  std::uint64_t nShortReadAt = SIM_NEVER;  // the first read across this offset stops there
};

enum class SimCallKind {
  ListVolumes, OpenVolume, LockVolume, DismountVolume, UnlockVolume, DismountDisk,
  OpenDisk, GetDiskLength, GetGeometry, ReadAt, WriteAt, Flush, DropCache, SetDirectWrites, RereadPartitions,
  PowerOffDisk,
  GetFileStatus, OpenFile, ReadFile, WriteFile, GetFileSize, CommitFile, Close,
  ReadFileAt, WriteFileAt, SetFileSize, RenameFile, RemoveFile,
};

// One request as the back end received it.
struct SimCall {
  SimCallKind kind;
  std::string strTarget;     // volume name, disk name or file path
  int nDiskNumber = -1;      // disk requests
  bool bWrite = false;       // OpenDisk for writing; OpenFile for creating; SetDirectWrites on
  std::uint64_t nOffset = 0; // transfers: disk offset or file position
  std::size_t nBytes = 0;    // transfers: bytes asked for
  std::size_t nDone = 0;     // transfers: bytes moved
  int nResult = 0;           // the error returned, 0 on success
};

// The byte a patterned disk holds at nOffset: varies within and between
// sectors so that misplaced data shows.
std::uint8_t SimPatternByte(std::uint64_t nOffset);

class SimDeviceSeam : public DeviceSeam {
public:
  SimDeviceSeam() = default;
  SimDeviceSeam(const SimDeviceSeam&) = delete;
  SimDeviceSeam& operator=(const SimDeviceSeam&) = delete;

  // Set-up. References stay valid for the life of the back end.
  SimDisk& AddDisk(int nDiskNumber, const std::string& strName, std::uint64_t nBytes,
                   std::uint32_t nBytesPerSector = 512, bool bRemovable = true);
  SimVolume& AddVolume(int nDiskNumber, const std::string& strName, int nPartitionNumber,
                       bool bMounted = false);
  SimDisk& Disk(int nDiskNumber);
  SimVolume& Volume(const std::string& strName);
  SimFileFaults& FileFaults(const std::string& strPath);

  // Disk contents, outside the record of requests.
  void SetContents(int nDiskNumber, std::uint64_t nOffset, const void* pData, std::size_t nBytes);
  std::vector<std::uint8_t> Contents(int nDiskNumber, std::uint64_t nOffset, std::size_t nBytes);

  // Another program mounting a volume: refused (EBUSY) while the volume is
  // locked or its disk is held for writing.
  int Mount(const std::string& strVolume);
  // Whether some handle holds the disk for writing.
  bool IsHeldForWriting(int nDiskNumber);

  // Tells every watcher of disks that the disks changed (a test added one,
  // or let one vanish).
  void NotifyDisksChanged();

  // The record of requests.
  std::vector<SimCall> Calls();
  std::vector<SimCall> Calls(SimCallKind kind);
  int CountCalls(SimCallKind kind);
  void ClearCalls();
  // Handles still open (a test's leak check).
  int OpenHandleCount();

  // The seam.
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
  int PowerOffDisk(int nDiskNumber, std::string& strReason) override;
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
  void Close(OsHandle h) override;
  std::string ErrorText(int nError) override;
  unsigned PermissionRefusals() override;

private:
  enum class HandleKind { Volume, Disk, File };
  struct HandleState {
    HandleKind kind = HandleKind::Disk;
    int nDiskNumber = -1;
    std::string strVolume;
    bool bWrite = false;
    bool bDirect = false;        // writes past the cache: whole sectors from aligned memory
    bool bLocks = false;         // a volume handle whose lock request succeeded
    OsHandle hFile = NO_HANDLE;  // the real file under a file handle
    std::string strPath;
    std::uint64_t nPosition = 0;
    SimFileFaults faults;
  };
  static constexpr std::size_t BLOCK = 65536;

  SimDisk* FindDisk(int nDiskNumber);
  SimVolume* FindVolume(const std::string& strName, int* pDiskNumber = nullptr);
  HandleState* FindHandle(OsHandle h, HandleKind kind);
  int CheckDisk(OsHandle h, HandleState*& pState, SimDisk*& pDisk);
  // Waits as long as the disk (by number, or by an open handle) stalls.
  void Stall(int nDiskNumber);
  void StallHandle(OsHandle hDisk);
  int DiskRequest(OsHandle hDisk, SimCallKind kind, int SimDisk::*pnScriptedError);
  int VolumeRequest(OsHandle hVolume, SimCallKind kind,
                    const std::function<int(HandleState&, SimVolume&)>& request);
  void Record(SimCall call);
  int CountPermission(int nError);
  OsHandle NewHandle(HandleState state);
  void CopyOut(SimDisk& disk, std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes);
  void CopyIn(SimDisk& disk, std::uint64_t nOffset, const std::uint8_t* pData, std::size_t nBytes);

  std::recursive_mutex m_mutex;
  std::map<int, std::unique_ptr<SimDisk>> m_disks;
  std::map<int, std::map<std::uint64_t, std::vector<std::uint8_t>>> m_blocks;
  std::map<std::string, SimFileFaults> m_fileFaults;
  std::map<OsHandle, HandleState> m_handles;
  OsHandle m_hNext = 1 << 20;
  std::vector<SimCall> m_calls;
  unsigned m_nPermissionRefusals = 0;
  LinuxDeviceSeam m_files;  // real image files
  // The descriptors of the watchers alive, shared with them so that one
  // that outlives the back end still unregisters safely.
  struct WatcherBell {
    std::mutex mutex;
    std::vector<int> fds;
  };
  std::shared_ptr<WatcherBell> m_pBell = std::make_shared<WatcherBell>();
};
