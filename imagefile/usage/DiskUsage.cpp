#include "imagefile/usage/DiskUsage.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <vector>

#include "app/FillText.h"
#include "app/Messages.h"
#include "imagefile/usage/ExfatUsage.h"
#include "imagefile/usage/ExtUsage.h"
#include "imagefile/usage/FatUsage.h"
#include "imagefile/usage/PartitionTable.h"
#include "imagefile/usage/SectorsText.h"
#include "imagefile/usage/VolumeRead.h"
#include "imagefile/usage/VolumeUsage.h"

namespace {

// The readers of the file systems whose used blocks can be told, each
// with the name the notes give it.
struct FileSystemReader {
  const char* pszName;
  int (*pRead)(const CVolumeRead& volume, CVolumeUsage& usage);
};
const FileSystemReader g_readers[] = {
    {"FAT", ReadFatUsage},
    {"exFAT", ReadExfatUsage},
    {"ext2/3/4", ReadExtUsage},
};

// Whether the disk's first sector is the boot sector of a file system: a
// volume without a partition table (a "superfloppy"), whose boot code may
// look like an MBR.
int StartsWithFileSystem(const DiskReadFn& read, std::uint64_t nDiskBytes, bool& bFileSystem) {
  bFileSystem = false;
  std::uint8_t boot[512];
  if (nDiskBytes < sizeof boot) return 0;
  if (const int nError = read(0, boot, sizeof boot)) return nError;
  bFileSystem = IsFatBootSector(boot) || IsExfatBootSector(boot);
  return 0;
}

// What a volume uses, as ranges of the disk: what the one reader that
// recognises its file system found, or the whole volume (with a note) when
// none does, or more than one does, or the file system is damaged.
int AddVolumeUsage(const DiskReadFn& read, std::uint64_t nFirstByte, std::uint64_t nBytes, const std::string& strName,
                   CDiskUsage& usage) {
  const CVolumeRead volume(read, nFirstByte, nBytes);
  std::vector<std::pair<const FileSystemReader*, CVolumeUsage>> found;
  for (const auto& reader : g_readers) {
    CVolumeUsage one;
    if (const int nError = reader.pRead(volume, one)) return nError;
    if (one.verdict != CVolumeUsage::Verdict::eNotMine) found.emplace_back(&reader, std::move(one));
  }
  std::string strWhy;
  if (found.empty()) {
    strWhy = LoadMessage(253, "USAGE_NO_FILE_SYSTEM");
  } else if (found.size() > 1) {
    strWhy = FillText(LoadMessage(254, "USAGE_TWO_FILE_SYSTEMS"), {found[0].first->pszName, found[1].first->pszName});
  } else if (found[0].second.verdict == CVolumeUsage::Verdict::eDamaged) {
    strWhy = std::string(found[0].first->pszName) + ": " + found[0].second.strWhy;
  } else {
    for (const auto& range : found[0].second.ranges) {
      // A reader keeps within its volume; cut anything beyond it all the same.
      if (range.nOffset >= nBytes) continue;
      usage.ranges.push_back({nFirstByte + range.nOffset, std::min(range.nBytes, nBytes - range.nOffset)});
    }
    return 0;
  }
  usage.ranges.push_back({nFirstByte, nBytes});
  usage.notes.push_back(MappedWholeText(strName, strWhy));
  return 0;
}

// The disk's reads as FindDiskUsage's caller gets them: whole sectors only
// (a device opened for direct I/O takes no other), up to the disk's end.
// The readers ask for any bytes; a request that is not whole sectors is
// read through a buffer of the sectors that hold it.
DiskReadFn SectorReads(const DiskReadFn& read, std::uint64_t nDiskBytes, std::uint32_t nBps) {
  return [&read, nDiskBytes, nBps](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
    if (nOffset > nDiskBytes || nBytes > nDiskBytes - nOffset) return ERANGE;
    const std::uint64_t nEnd = nOffset + nBytes;
    if (nOffset % nBps == 0 && (nEnd % nBps == 0 || nEnd == nDiskBytes)) return read(nOffset, pData, nBytes);
    const std::uint64_t nFirst = nOffset / nBps * nBps;
    const std::uint64_t nLast = std::min(nDiskBytes, (nEnd + nBps - 1) / nBps * nBps);
    std::vector<std::uint8_t> sectors(nLast - nFirst);
    if (const int nError = read(nFirst, sectors.data(), sectors.size())) return nError;
    std::copy_n(sectors.data() + (nOffset - nFirst), nBytes, pData);
    return 0;
  };
}

// Ranges widened to whole sectors, cut at the disk's end, in order and
// merged where they touch or overlap.
std::vector<CUsedRange> Tidy(std::vector<CUsedRange> ranges, std::uint64_t nDiskBytes, std::uint32_t nBps) {
  std::vector<CUsedRange> tidy;
  for (auto& range : ranges) {
    if (range.nBytes == 0 || range.nOffset >= nDiskBytes) continue;
    const std::uint64_t nEnd = range.nOffset + std::min(range.nBytes, nDiskBytes - range.nOffset);
    const std::uint64_t nFirst = range.nOffset / nBps * nBps;
    const std::uint64_t nLast = std::min(nDiskBytes, (nEnd - 1) / nBps * nBps + nBps);
    tidy.push_back({nFirst, nLast - nFirst});
  }
  std::sort(tidy.begin(), tidy.end(), [](const CUsedRange& a, const CUsedRange& b) { return a.nOffset < b.nOffset; });
  std::vector<CUsedRange> merged;
  for (const auto& range : tidy) {
    if (!merged.empty() && range.nOffset <= merged.back().nOffset + merged.back().nBytes) {
      auto& last = merged.back();
      last.nBytes = std::max(last.nOffset + last.nBytes, range.nOffset + range.nBytes) - last.nOffset;
      continue;
    }
    merged.push_back(range);
  }
  return merged;
}

}  // namespace

int FindDiskUsage(const DiskReadFn& readSectors, std::uint64_t nDiskBytes, std::uint32_t nBps, CDiskUsage& usage) {
  usage = {};
  if (nBps < 512 || nBps > 65536 || !std::has_single_bit(nBps)) return EINVAL;
  if (nDiskBytes == 0) return 0;
  const DiskReadFn read = SectorReads(readSectors, nDiskBytes, nBps);
  bool bFileSystem = false;
  if (const int nError = StartsWithFileSystem(read, nDiskBytes, bFileSystem)) return nError;
  CPartitionTable table;
  if (!bFileSystem) {
    if (const int nError = ReadPartitionTable(read, nDiskBytes, nBps, table)) return nError;
  }
  if (table.kind == CPartitionTable::Kind::eNone) {
    // No partition table: a file system on the whole disk, or nothing
    // known.
    const std::string strName = LoadMessage(117, "DISK") + " (" + SectorsText(0, nDiskBytes, nBps) + ")";
    if (const int nError = AddVolumeUsage(read, 0, nDiskBytes, strName, usage)) return nError;
  } else {
    usage.ranges = table.areas;
    usage.notes = table.notes;
    for (const auto& part : table.partitions) {
      const std::string strName =
          PartitionText(part.nNumber) + " (" + SectorsText(part.nFirstByte, part.nBytes, nBps) + ")";
      if (!part.strWhole.empty()) {
        usage.ranges.push_back({part.nFirstByte, part.nBytes});
        usage.notes.push_back(MappedWholeText(strName, part.strWhole));
        continue;
      }
      if (const int nError = AddVolumeUsage(read, part.nFirstByte, part.nBytes, strName, usage)) return nError;
    }
  }
  usage.ranges = Tidy(std::move(usage.ranges), nDiskBytes, nBps);
  return 0;
}
