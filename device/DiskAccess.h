#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"
#include "device/Diskinfo.h"

class CProgressHost;

// One disk held open for raw sector access. Open and Close live in
// device/DiskAccess.cpp, the disk list in device/EnumerateDisks.cpp, each
// engine in a file of its own under imaging/.
class DiskAccess {
public:
  DiskAccess();
  virtual ~DiskAccess();
  DiskAccess(const DiskAccess&) = delete;
  DiskAccess& operator=(const DiskAccess&) = delete;

  // strVolume names the volume to lock and dismount when bLock is set.
  int Open(int nDiskNumber, const std::string& strVolume, int bLock, int bMessages, int nAcceptMode);
  void Close();

  int EnumerateDisks(std::vector<CDiskinfo>& list, int nMode);

  int BackupToFile(const std::string& strPath, std::string& strDigest);
  int RestoreFromFile(const std::string& strPath, std::string& strDigest);
  int FillDisk(int nValue);
  int VerifyWithFile(const std::string& strPath, std::string& strDigest);
  int DigestFile(const std::string& strPath, std::string& strDigest);

  CProgressHost* m_pProgress = nullptr;
  int m_nDiskNumber = 255;
  std::uint32_t m_nSectorCount = 0;
  std::uint32_t m_nBytesPerSector = 0;
  OsHandle m_hVolume = NO_HANDLE;
  OsHandle m_hDisk = NO_HANDLE;
  std::string m_strDrive;  // name of the volume held in m_hVolume; empty when none
  int m_bLocked = 0;
  int m_nMediaType = 0;

private:
  // The steps of Open: the disk opened read-only and checked; the volumes
  // locked and unmounted; the disk taken again, exclusively, for writing.
  int OpenChecked(int nDiskNumber, int bMessages, int nAcceptMode);
  // Returns why the rights service left a volume of the disk mounted.
  RightsOutcome LockAndDismount(int nDiskNumber, const std::string& strVolume);
  int OpenForWriting(int nDiskNumber, int bMessages, const RightsOutcome& dismount);
};
