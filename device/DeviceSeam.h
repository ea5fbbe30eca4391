#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDetails.h"
#include "device/DiskWatcher.h"

// Every operating-system request of the program for disks, volumes and image
// files goes through this interface. The programs use the Linux back end;
// tests install the simulated one for the whole process.
//
// Calls that can fail return 0 on success or the system's error code (an
// errno value on Linux), so that callers can show it in the "E%lXh" form.

using OsHandle = int;
constexpr OsHandle NO_HANDLE = -1;

// Drive types of a volume, with the values the disk list's type names use.
enum : int {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// Media types reported by a disk's geometry.
enum : int {
  RemovableMedia = 11,
  FixedMedia = 12,
};

// One volume: a partition, or a whole disk without partitions, with what
// the disk list shows of the disk that holds it. Listing opens no device, so
// a hung device cannot stall the list and a user without rights to the disks
// sees the same list as root.
struct VolumeEntry {
  std::string strName;       // kernel name: "sdb1", "mmcblk0p1", "loop3"
  int nDiskNumber = 0;       // diskseq of the disk that holds it
  int nPartitionNumber = 0;  // 0 for a whole disk, -1 for optical drives
  int nDriveType = DRIVE_UNKNOWN;
  std::uint64_t nDiskBytes = 0;      // length of the whole disk
  std::uint32_t nBytesPerSector = 0; // logical sector size of the disk
  int nMediaType = 0;                // what the disk's geometry would report
  // Where a partition lies on its disk, in bytes; a whole disk starts at 0
  // and is nDiskBytes long.
  std::uint64_t nStartByte = 0;
  std::uint64_t nVolumeBytes = 0;
};

// A block device named by a path, found by its device number.
struct BlockDevice {
  std::string strName;     // kernel name of the device itself: "sdb1", or "sdb" for a whole disk
  int nDiskNumber = -1;    // diskseq of the whole disk that holds it
  bool bPartition = false; // a partition, not the whole disk
};

// What the system tells of a whole disk without opening it.
struct DiskFacts {
  std::string strName;       // kernel name: "sdb"
  std::uint64_t nBytes = 0;  // size; 0 without a medium
  std::string strModel;      // vendor and model where the system knows them
  DiskDetails details;
};

struct FileStatus {
  bool bExists = false;
  bool bDirectory = false;
  bool bSpecial = false;  // a device, pipe or socket: never an image file
  bool bLink = false;     // the path itself is a symbolic link (followed for the rest)
  std::uint64_t nSize = 0;
};

enum class FileMode {
  ReadExisting,  // open an existing file for reading
  // A new file for writing. An old regular file at the path is locked
  // before it is removed, so one held by another run is refused (EWOULDBLOCK)
  // and left whole; a link at the path is replaced, never followed; a
  // device, pipe or socket there is refused (EPERM). The new file is
  // readable by its owner alone (0600), or, in place of an old regular
  // file, keeps that file's permission bits (and its group where it can).
  CreateAlways,
};

// How the system's rights service (udisks2 and its password prompt on Linux)
// answered when a disk or volume that the user's own rights do not reach was
// asked of it.
enum class RightsAnswer {
  NotAsked,     // the request needed no help, or was refused for another reason
  Granted,
  NoService,    // the service is not running
  NoAgent,      // a password would do, but nothing is running that can ask for it
  Refused,      // the system's policy does not allow it
  Cancelled,    // the user closed the password prompt
  Busy,         // the device is mounted or held by another program
  UnknownDisk,  // the service does not list the device
  Failed,       // any other failure; the service's own words are kept
};

struct RightsOutcome {
  RightsAnswer eAnswer = RightsAnswer::NotAsked;
  int nError = 0;          // the error code the request returned for it
  std::string strDetail;   // the service's own text, when it gave one
};

// A mount point the program unmounted and the device mounted there.
struct UnmountedVolume {
  std::string strDevice;
  std::string strMountPoint;
};

class DeviceSeam {
public:
  virtual ~DeviceSeam() = default;

  // Volumes of every disk with a medium, in natural order of their names.
  // Opens no device.
  virtual int ListVolumes(std::vector<VolumeEntry>& volumes) = 0;
  // Vendor, model, serial, bus and volume labels of every disk with a
  // medium, by disk number. Reading labels may open volumes read-only, where
  // rights allow; a device that does not answer soon is left without them.
  virtual int ListDiskDetails(std::map<int, DiskDetails>& details) = 0;
  // A watcher of disks arriving, changing and leaving; null when the system
  // offers no such notices.
  virtual std::unique_ptr<DiskWatcher> WatchDisks() = 0;

  // The block device at strPath (links such as /dev/disk/by-id/... are
  // followed), identified by its device number, never by its name. ENOTBLK
  // when the path is no block device.
  virtual int FindBlockDevice(const std::string& strPath, BlockDevice& device) = 0;
  // The whole disk whose number is nDiskNumber, from what the system
  // publishes about it; only its volumes may be opened read-only to read
  // their labels. ENODEV when no disk has it.
  virtual int DescribeDisk(int nDiskNumber, DiskFacts& facts) = 0;
  // The numbers of the disks the file system holding strPath lives on
  // (through partitions, device mappers and the like); none for a file
  // system without a disk (tmpfs, a network share).
  virtual int DisksOfFile(const std::string& strPath, std::vector<int>& disks) = 0;

  // The volume strVolume of disk nDiskNumber, by its kernel name; a name
  // that now belongs to another disk is refused (ENODEV), so a card swapped
  // meanwhile is never touched. Lock takes it exclusively (refused while it
  // is mounted or in use); unlock gives that back. Dismount unmounts every
  // mount point of the volume; nothing mounted is success.
  virtual int OpenVolume(int nDiskNumber, const std::string& strVolume, OsHandle& hVolume) = 0;
  virtual int LockVolume(OsHandle hVolume) = 0;
  virtual int DismountVolume(OsHandle hVolume) = 0;
  virtual int UnlockVolume(OsHandle hVolume) = 0;

  // Unmounts every mounted volume of the disk (not only one chosen volume).
  virtual int DismountDisk(int nDiskNumber) = 0;

  // The whole disk whose number is nDiskNumber. For writing it is opened
  // read-write and exclusively, so no volume of it can be mounted while it is
  // held; otherwise read-only. A number that no disk has any more is refused.
  virtual int OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) = 0;
  virtual int GetDiskLength(OsHandle hDisk, std::uint64_t& nBytes) = 0;
  virtual int GetGeometry(OsHandle hDisk, std::uint32_t& nBytesPerSector, int& nMediaType) = 0;
  // Positioned transfers; nDone is what the device moved (may be short).
  virtual int ReadAt(OsHandle hDisk, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                     std::size_t& nDone) = 0;
  virtual int WriteAt(OsHandle hDisk, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
                      std::size_t& nDone) = 0;
  // Waits until every byte written so far is on the device.
  virtual int Flush(OsHandle hDisk) = 0;
  // Drops the disk's cached pages so that reads come from the medium.
  virtual int DropCache(OsHandle hDisk) = 0;
  // Writes to the disk go straight to the device, past the kernel's cache
  // (bDirect), or through it again. A direct write must start and end on
  // whole sectors and come from memory aligned to the sector size; a
  // device that cannot take such writes refuses the switch or the write
  // (EINVAL).
  virtual int SetDirectWrites(OsHandle hDisk, bool bDirect) = 0;
  // Asks the kernel to read the partition table again.
  virtual int RereadPartitions(OsHandle hDisk) = 0;
  // Asks the system to power the drive of disk nDiskNumber off, or to eject
  // its medium where the drive can only eject, so that the card can be taken
  // out. 0 when done; otherwise the error, with the system's own words in
  // strReason when it gave any.
  virtual int PowerOffDisk(int nDiskNumber, std::string& strReason) = 0;

  // Image files, held with an exclusive lock while open.
  virtual int GetFileStatus(const std::string& strPath, FileStatus& status) = 0;
  virtual int OpenFile(const std::string& strPath, FileMode mode, OsHandle& hFile) = 0;
  virtual int ReadFile(OsHandle hFile, void* pData, std::size_t nBytes, std::size_t& nDone) = 0;
  virtual int WriteFile(OsHandle hFile, const void* pData, std::size_t nBytes, std::size_t& nDone) = 0;
  virtual int GetFileSize(OsHandle hFile, std::uint64_t& nBytes) = 0;
  // Positioned transfers on an image file; they leave the sequential
  // position of ReadFile and WriteFile alone. A read that returns fewer bytes
  // than asked for without an error met the end of the file.
  virtual int ReadFileAt(OsHandle hFile, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                         std::size_t& nDone) = 0;
  virtual int WriteFileAt(OsHandle hFile, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
                          std::size_t& nDone) = 0;
  // Makes the file nBytes long; bytes added read as zeros and take no space.
  virtual int SetFileSize(OsHandle hFile, std::uint64_t nBytes) = 0;
  // Forces what was written to hFile onto storage, then closes it; the
  // handle is gone either way. Returns the first failure of the two.
  virtual int CommitFile(OsHandle hFile) = 0;
  // Gives the file at strFrom the name strTo in one step, in place of any
  // file that had it: a reader of strTo sees the old file or the new one
  // whole, never a part. Both names are in one directory.
  virtual int RenameFile(const std::string& strFrom, const std::string& strTo) = 0;
  // Removes the file at strPath (one left unfinished).
  virtual int RemoveFile(const std::string& strPath) = 0;

  // What the rights service answered to this thread's last OpenDisk,
  // DismountVolume or DismountDisk (its first refusal, when it asked more
  // than once); NotAsked when that call did not need the service.
  virtual RightsOutcome LastRightsOutcome() { return {}; }

  // The mount points DismountVolume and DismountDisk unmounted since the
  // last call, each with the device it showed, in the order they went; the
  // list starts empty again. A front end names them to the user.
  virtual std::vector<UnmountedVolume> TakeUnmounted() { return {}; }

  // Closes a volume, disk or file handle.
  virtual void Close(OsHandle h) = 0;

  // The system's text for an error code; empty when it has none.
  virtual std::string ErrorText(int nError) = 0;

  // How many opens of disks and volumes were refused by the devices'
  // permission bits (EACCES) since the process started, so that a front end can explain an empty or
  // short disk list.
  virtual unsigned PermissionRefusals() = 0;
};

// The back end in use for the whole process: the system's own, which each
// program installs before anything else (SetSystemDeviceSeam), unless a test
// installed another with SetDeviceSeam (null goes back to the system's).
DeviceSeam& GetDeviceSeam();
void SetDeviceSeam(DeviceSeam* pSeam);
void SetSystemDeviceSeam(DeviceSeam& seam);
