#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"
#include "device/DiskAcceptance.h"
#include "device/Diskinfo.h"

// How an open went: the disk is open, it was refused (a box said why), or
// the user answered No to the question about its size.
enum class OpenResult { Opened, Refused, Declined };

// One disk held open for raw sector access: Open, Close and what Open
// learns of the disk; the disk list in device/EnumerateDisks.cpp. The
// engines that move data through it are added by DiskAccess
// (imaging/engines/DiskAccess.h).
class DiskDevice {
public:
  // Every request for the disk goes through seam.
  explicit DiskDevice(DeviceSeam& seam = GetDeviceSeam());
  virtual ~DiskDevice();
  DiskDevice(const DiskDevice&) = delete;
  DiskDevice& operator=(const DiskDevice&) = delete;

  // strVolume names the volume to lock and dismount when bLock is set.
  // Returns 1 when the disk is open.
  int Open(int nDiskNumber, const std::string& strVolume, int bLock, int bMessages, int nAcceptMode) {
    return TryOpen(nDiskNumber, strVolume, bLock, bMessages, nAcceptMode) == OpenResult::Opened;
  }
  // Open, telling a refusal from the user's No.
  OpenResult TryOpen(int nDiskNumber, const std::string& strVolume, int bLock, int bMessages, int nAcceptMode);
  void Close();
  // The refusal Open would give from what the disk list already knows, with
  // its box when bMessages; None when the list does not judge the disk. No
  // device is opened, so a front end can refuse a disk before it asks its
  // questions.
  DiskRefusal RefusalBeforeOpen(int nDiskNumber, int bMessages, int nAcceptMode);

  // Unmounts every volume of the open disk, so that its file systems hold
  // still while they are read (Backup's map of the blocks in use). 0, or
  // the system's code after the ERR_UNMOUNT_DEVICE box with the rights
  // service's reason when a volume stays mounted.
  int DismountForReading();

  int EnumerateDisks(std::vector<CDiskinfo>& list, int nMode);

  DeviceSeam& m_seam;
  int m_nDiskNumber = 255;
  std::uint32_t m_nSectorCount = 0;
  std::uint32_t m_nBytesPerSector = 0;
  OsHandle m_hVolume = NO_HANDLE;
  OsHandle m_hDisk = NO_HANDLE;
  std::string m_strDrive;  // name of the volume held in m_hVolume; empty when none
  int m_bLocked = 0;
  int m_nMediaType = 0;
  // The system's error code of the request that made Open refuse the disk;
  // 0 when it refused for another reason (media, size, the user's No).
  int m_nOpenError = 0;

private:
  // The steps of Open: the disk opened read-only and checked; the volumes
  // locked and unmounted; the disk taken again, exclusively, for writing.
  OpenResult OpenChecked(int nDiskNumber, int bMessages, int nAcceptMode);
  // Returns why the rights service left a volume of the disk mounted.
  RightsOutcome LockAndDismount(int nDiskNumber, const std::string& strVolume);
  OpenResult OpenForWriting(int nDiskNumber, int bMessages, const RightsOutcome& dismount);
};
