#pragma once
#include <string>

#include "imagefile/BlockMap.h"

#include "device/DiskDevice.h"
#include "imaging/run/EngineEnd.h"
#include "imaging/run/RunOutcome.h"

class CImageReader;
class CMappedRanges;
struct MappedCheck;
class CProgressHost;

// A disk held open (DiskDevice) with the engines that move its sectors to
// and from image files. Each engine is a short description, in a file of its
// own, of the source and sink it joins through the transfer loop
// (imaging/transfer/Transfer.h); it returns how its run ended, and Outcome() holds
// the whole of it as a value (side, system error, offsets, digest). Each
// engine keeps its own digests and uses the device seam the disk was given,
// so runs on several disks can go on at once on several threads. The
// operations with the result 1 (or, for DigestFile, 1 when a digest was
// handed back) are the program's long-standing entry points onto them.
class DiskAccess : public DiskDevice {
public:
  explicit DiskAccess(DeviceSeam& seam = GetDeviceSeam()) : DiskDevice(seam) {}

  // Backup: the whole disk into the image; with m_bWriteBlockMap or
  // m_bUsedOnly, once the disk's volumes are unmounted, by a map of the
  // blocks its partition tables and file systems use (BackupMapped).
  EngineEnd Backup(const std::string& strPath, std::string& strDigest);
  // Backup keeping to used, a map of the disk (CBlockMap::Covering) without
  // checksums: with m_bUsedOnly only its ranges are read and the image holds
  // zeros elsewhere, otherwise the whole disk is copied; either way the map,
  // with the checksum of each range taken as the data passed, is written
  // beside the image (IMAGE.bmap) once the image is stored. The digest is
  // that of the data read.
  EngineEnd BackupMapped(const std::string& strPath, CBlockMap used, std::string& strDigest);
  // Restore and Verify of an image already opened (and measured), or of the
  // image file at a path, raw or compressed.
  EngineEnd Restore(CImageReader& image, std::string& strDigest);
  EngineEnd Restore(const std::string& strPath, std::string& strDigest);
  EngineEnd Fill(int nValue);
  EngineEnd Verify(CImageReader& image, std::string& strDigest);
  EngineEnd Verify(const std::string& strPath, std::string& strDigest);

  int BackupToFile(const std::string& strPath, std::string& strDigest) { return (Backup(strPath, strDigest), 1); }
  int RestoreFromFile(const std::string& strPath, std::string& strDigest) {
    return (Restore(strPath, strDigest), 1);
  }
  int FillDisk(int nValue) { return (Fill(nValue), 1); }
  int VerifyWithFile(const std::string& strPath, std::string& strDigest) { return (Verify(strPath, strDigest), 1); }
  int DigestFile(const std::string& strPath, std::string& strDigest);

  // How the last engine run ended.
  const RunOutcome& Outcome() const { return m_outcome; }

  CProgressHost* m_pProgress = nullptr;
  // The block map Restore and Verify keep to: only its mapped ranges are
  // written or compared. None: the whole image.
  const CBlockMap* m_pBlockMap = nullptr;
  // Backup writes a block map of the blocks in use beside the image; with
  // m_bUsedOnly it also reads and stores only those blocks.
  bool m_bWriteBlockMap = false;
  bool m_bUsedOnly = false;
  // Restore, Verify and DigestFile take the MD5 of a compressed image file
  // as stored beside its SHA-256. Only a published list of MD5 sums is ever
  // compared with it: a caller that found none turns it off and spares the
  // digest's CPU.
  bool m_bStoredFileMd5 = true;

private:
  // Backup by the blocks in use, found on the disk.
  EngineEnd BackupUsed(const std::string& strPath, std::string& strDigest);
  // Restore and Verify of the mapped ranges of m_pBlockMap alone.
  EngineEnd RestoreMapped(CImageReader& image, const CBlockMap& map, std::string& strDigest);
  EngineEnd VerifyMapped(CImageReader& image, const CBlockMap& map, std::string& strDigest);
  // The map does not fit the image or the disk: nothing is moved; why.
  EngineEnd MapRefused(const CImageReader& image, const CBlockMap& map);
  // A range of the map whose checksum failed: why the run failed.
  void ExplainMappedCheck(RunOutcome& outcome, const CBlockMap& map, const CMappedRanges& ranges,
                          const MappedCheck& check);
  // Keeps the run's outcome, with its end and digest, and returns the end.
  EngineEnd Ended(const RunOutcome& outcome, EngineEnd end, const std::string& strDigest = {});
  // The image file could not be opened for reading: why, as the reader said.
  EngineEnd ImageNotOpened(const CImageReader& image);

  RunOutcome m_outcome;
};
