#pragma once
#include <string>

#include "device/DiskDevice.h"
#include "imaging/EngineEnd.h"

class CProgressHost;

// A disk held open (DiskDevice) with the engines that move its sectors to
// and from image files. Each engine is a short description, in a file of its
// own, of the source and sink it joins through the transfer loop
// (imaging/Transfer.h); it returns how its run ended. The operations with
// the result 1 (or, for DigestFile, 1 when a digest was handed back) are the
// program's long-standing entry points onto them.
class DiskAccess : public DiskDevice {
public:
  EngineEnd Backup(const std::string& strPath, std::string& strDigest);
  EngineEnd Restore(const std::string& strPath, std::string& strDigest);
  EngineEnd Fill(int nValue);
  EngineEnd Verify(const std::string& strPath, std::string& strDigest);

  int BackupToFile(const std::string& strPath, std::string& strDigest) { return (Backup(strPath, strDigest), 1); }
  int RestoreFromFile(const std::string& strPath, std::string& strDigest) {
    return (Restore(strPath, strDigest), 1);
  }
  int FillDisk(int nValue) { return (Fill(nValue), 1); }
  int VerifyWithFile(const std::string& strPath, std::string& strDigest) { return (Verify(strPath, strDigest), 1); }
  int DigestFile(const std::string& strPath, std::string& strDigest);

  CProgressHost* m_pProgress = nullptr;
};
