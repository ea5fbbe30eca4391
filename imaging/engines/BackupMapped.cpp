#include <algorithm>
#include <filesystem>

#include "app/FillText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "imagefile/BlockMapWriter.h"
#include "imagefile/usage/DiskUsage.h"
#include "imaging/digest/Md5.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/transfer/EngineReads.h"
#include "imaging/transfer/ImageFileSink.h"
#include "imaging/transfer/MappedRanges.h"
#include "imaging/transfer/RangeChecksums.h"
#include "imaging/transfer/StreamSource.h"
#include "imaging/transfer/Transfer.h"

namespace {

// Where each range of map starts in the data read: at its place on the
// disk when the whole disk is read, one after the other when only the
// ranges are.
std::vector<std::uint64_t> RangeStarts(const CBlockMap& map, const CMappedRanges* pRanges) {
  std::vector<std::uint64_t> starts;
  if (pRanges)
    for (const auto& range : pRanges->Ranges()) starts.push_back(range.nRunOffset);
  else
    for (const auto& range : map.Ranges()) starts.push_back(range.nOffset);
  return starts;
}

// Blocks of the maps Backup writes: what bmaptool uses, and a whole number
// of any disk's sectors.
constexpr std::uint64_t MAP_BLOCK = 4096;


// Whether the folder the image goes into lies on disk nDiskNumber.
bool FolderOnDisk(DeviceSeam& seam, const std::string& strPath, int nDiskNumber) {
  const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
  const std::string strFolder = folder.empty() ? std::string(1, '.') : folder.string();
  std::vector<int> disks;
  seam.DisksOfFile(strFolder, disks);
  return std::find(disks.begin(), disks.end(), nDiskNumber) != disks.end();
}

}  // namespace

EngineEnd DiskAccess::BackupUsed(const std::string& strPath, std::string& strDigest) {
  // The disk's volumes are unmounted for the map: an image meant for one of
  // them would land in the folder under its mount point, or nowhere.
  if (FolderOnDisk(m_seam, strPath, m_nDiskNumber)) {
    RunOutcome outcome;
    outcome.eSide = RunSide::Image;
    outcome.strReason = LoadMessage(249, "BACKUP_MAP_FOLDER_ON_DISK");
    VodrakMessageBox(outcome.strReason + "\n" + strPath, MB_OK);
    return Ended(outcome, EngineEnd::Refused);
  }
  // A mounted file system changes under its map: the map is made of quiet
  // ones.
  if (const int nError = DismountForReading(); nError != 0) {
    RunOutcome outcome;
    outcome.eSide = RunSide::Disk;
    outcome.nError = nError;
    return Ended(outcome, EngineEnd::Refused);
  }
  m_seam.DropCache(m_hDisk);
  const std::uint64_t nDiskBytes = std::uint64_t{m_nSectorCount} * m_nBytesPerSector;
  const DiskReadFn fnRead = [this](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
    std::size_t nDone = 0;
    return ReadDiskFully(m_seam, m_hDisk, nOffset, pData, nBytes, nDone);
  };
  CDiskUsage usage;
  if (const int nError = FindDiskUsage(fnRead, nDiskBytes, m_nBytesPerSector, usage); nError != 0) {
    // Nothing was copied; the image (and an old one of its name) is untouched.
    CTransferRun run(m_seam, m_pProgress, BACKUP_TEXTS);
    run.Failed(MSG_ERR_READ_READ, 0, RunSide::Disk, nError, 0);
    run.Result().strReason = FillText(LoadMessage(250, "BACKUP_MAP_DISK_UNREAD"), {SystemErrorText(m_seam, nError)});
    return Ended(run.Result(), EngineEnd::Failed);
  }
  std::vector<CBlockMap::Range> spans;
  for (const CUsedRange& used : usage.ranges) {
    CBlockMap::Range span;
    span.nOffset = used.nOffset;
    span.nBytes = used.nBytes;
    spans.push_back(span);
  }
  const EngineEnd end = BackupMapped(strPath, CBlockMap::Covering(nDiskBytes, MAP_BLOCK, spans), strDigest);
  m_outcome.mapNotes = std::move(usage.notes);
  return end;
}

EngineEnd DiskAccess::BackupMapped(const std::string& strPath, CBlockMap used, std::string& strDigest) {
  CTransferRun run(m_seam, m_pProgress, BACKUP_TEXTS);
  const std::uint64_t nBps = m_nBytesPerSector;
  const std::uint64_t nDiskBytes = m_nSectorCount * nBps;
  const CMappedRanges ranges(used, nBps, nDiskBytes);
  const CMappedRanges* pRanges = m_bUsedOnly ? &ranges : nullptr;
  CImageFileSink image(run, pRanges);
  if (!image.Create(strPath, nDiskBytes)) return Ended(run.Result(), EngineEnd::NotStarted);

  // The captions count the bytes read: the mapped ones alone, or the disk.
  const std::uint64_t nRunBytes = pRanges ? ranges.RunBytes() : nDiskBytes;
  const auto nSectors = static_cast<std::uint32_t>(nRunBytes / nBps);
  run.Begin(nSectors, nRunBytes);
  Md5Context md5;
  Md5Begin(md5);
  CRangeChecksums checksums(used, RangeStarts(used, pRanges));
  auto fnDigest = [&md5, &checksums](const void* pData, std::uint32_t nLength) {
    Md5Add(md5, pData, nLength);
    checksums.Add(static_cast<const std::uint8_t*>(pData), nLength);
  };
  m_seam.DropCache(m_hDisk);
  CStreamSource disk(MSG_ERR_READ_READ, RunSide::Disk,
                     pRanges ? MappedDiskReader(m_seam, m_hDisk, ranges) : DiskReader(m_seam, m_hDisk), nRunBytes,
                     static_cast<std::size_t>(100 * nBps), fnDigest, true, run.CancelFlag());
  const EngineEnd end = Transfer(run, disk, image, nSectors, nBps);
  // A failed read is told at its byte of the disk.
  if (pRanges && run.Result().eSide == RunSide::Disk) run.Result().nOffset = ranges.DiskOffset(run.Result().nOffset);
  if (end != EngineEnd::Completed) return Ended(run.Result(), end);
  disk.WaitDigested();
  checksums.SetOn(used);
  // The image is stored; a map that cannot be written beside it fails the
  // run all the same, since a map was asked for.
  const std::string strMapPath = strPath + ".bmap";
  if (const int nError = WriteBlockMap(used, strMapPath, m_seam); nError != 0) {
    run.SystemErrorBox(nError);
    run.Failed(MSG_ERR_READ_WRITE, nRunBytes, RunSide::Image, nError, 0);
    run.Result().strReason =
        FillText(LoadMessage(251, "BACKUP_MAP_NOT_WRITTEN"), {strMapPath, SystemErrorText(m_seam, nError)});
    return Ended(run.Result(), EngineEnd::Failed);
  }
  strDigest = Md5Text(md5);
  run.Result().nMappedBytes = used.MappedBytes();
  run.Done();
  return Ended(run.Result(), end, strDigest);
}
