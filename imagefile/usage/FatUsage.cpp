#include "imagefile/usage/FatUsage.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "imagefile/LittleEndian.h"

namespace {

constexpr std::size_t BOOT_BYTES = 512;
// FAT32 entries are read this many bytes at a time: a FAT may be as large
// as 1 GiB.
constexpr std::uint64_t FAT_CHUNK_BYTES = 1 << 20;
// The counts of clusters that tell FAT12 from FAT16 (FAT32 is told by its
// own FAT size field), and the largest count of each.
constexpr std::uint64_t MAX_FAT12_CLUSTERS = 4084;
constexpr std::uint64_t MAX_FAT16_CLUSTERS = 65524;
constexpr std::uint64_t MAX_FAT32_CLUSTERS = 0x0FFFFFF5;

// The most sectors per track a disk's geometry gives (CHS addressing).
constexpr std::uint32_t MAX_SECTORS_PER_TRACK = 63;

// The numbers of the boot sector that locate everything else.
struct FatGeometry {
  std::uint32_t nBps = 0;
  std::uint32_t nSpc = 0;
  std::uint64_t nReserved = 0;
  std::uint32_t nFats = 0;
  std::uint64_t nFatSectors = 0;
  std::uint64_t nRootDirSectors = 0;
  std::uint64_t nTotalSectors = 0;
  std::uint8_t nMedia = 0;
  std::uint32_t nSectorsPerTrack = 0;
  int nBits = 0;  // 12, 16 or 32
  std::uint64_t nFirstData = 0;
  std::uint64_t nClusters = 0;
  std::uint32_t nRootCluster = 0;  // FAT32 only

  std::uint64_t ClusterBytes() const { return std::uint64_t{nSpc} * nBps; }
};

// Fills geo from the boot sector; empty when its numbers agree with each
// other and with a volume of nVolumeBytes, else why not.
std::string ReadGeometry(const std::uint8_t* p, std::uint64_t nVolumeBytes, FatGeometry& geo) {
  geo.nBps = Le16(p + 11);
  geo.nSpc = p[13];
  geo.nReserved = Le16(p + 14);
  geo.nFats = p[16];
  const std::uint32_t nRootEntries = Le16(p + 17);
  geo.nTotalSectors = Le16(p + 19) != 0 ? Le16(p + 19) : Le32(p + 32);
  geo.nMedia = p[21];
  geo.nSectorsPerTrack = Le16(p + 24);
  const bool bFat32 = Le16(p + 22) == 0;
  geo.nFatSectors = bFat32 ? Le32(p + 36) : Le16(p + 22);
  if (geo.nTotalSectors == 0) return "boot sector: no sector count";
  if (geo.nFatSectors == 0) return "boot sector: no FAT size";
  if (bFat32 != (nRootEntries == 0)) return "boot sector: root directory entries do not match the FAT type";
  geo.nRootDirSectors = (std::uint64_t{nRootEntries} * 32 + geo.nBps - 1) / geo.nBps;
  geo.nFirstData = geo.nReserved + geo.nFats * geo.nFatSectors + geo.nRootDirSectors;
  if (geo.nFirstData >= geo.nTotalSectors) return "boot sector: no room for data after the FATs";
  geo.nClusters = (geo.nTotalSectors - geo.nFirstData) / geo.nSpc;
  if (geo.nClusters == 0) return "boot sector: no clusters";
  if (bFat32) {
    geo.nBits = 32;
    if (geo.nClusters > MAX_FAT32_CLUSTERS) return "boot sector: too many clusters for FAT32";
    geo.nRootCluster = Le32(p + 44);
    if (geo.nRootCluster < 2 || geo.nRootCluster > geo.nClusters + 1)
      return "boot sector: root directory cluster " + std::to_string(geo.nRootCluster) + " is not on the volume";
  } else {
    geo.nBits = geo.nClusters <= MAX_FAT12_CLUSTERS ? 12 : 16;
    if (geo.nClusters > MAX_FAT16_CLUSTERS) return "boot sector: too many clusters for FAT16";
  }
  if ((geo.nClusters + 2) * geo.nBits > geo.nFatSectors * geo.nBps * 8)
    return "boot sector: the FAT is too small for " + std::to_string(geo.nClusters) + " clusters";
  const std::uint64_t nFsBytes = geo.nTotalSectors * geo.nBps;
  if (nFsBytes > nVolumeBytes)
    return "the file system (" + std::to_string(nFsBytes) + " bytes) is larger than its partition (" +
           std::to_string(nVolumeBytes) + " bytes)";
  // A volume a little larger than its file system is the rounding of the
  // tool that made it (mkfs.vfat rounds down to whole tracks); more is a
  // file system that was made for another partition, and the rest may hold
  // anything.
  const std::uint64_t nTrackBytes = std::uint64_t{std::min<std::uint32_t>(geo.nSectorsPerTrack, MAX_SECTORS_PER_TRACK)} * geo.nBps;
  if (nVolumeBytes - nFsBytes >= std::max(geo.ClusterBytes(), nTrackBytes))
    return "the file system (" + std::to_string(nFsBytes) + " bytes) is smaller than its partition (" +
           std::to_string(nVolumeBytes) + " bytes)";
  return "";
}

// Marks in used the clusters that the FAT copy at byte nFatOffset uses;
// empty, or why the FAT is damaged. nError holds a failed read's code.
std::string ReadFat(const CVolumeRead& volume, const FatGeometry& geo, std::uint64_t nFatOffset,
                    std::vector<bool>& used, int& nError) {
  nError = 0;
  const std::uint64_t nEntries = geo.nClusters + 2;
  const std::uint64_t nFatBytes = (nEntries * geo.nBits + 7) / 8;
  const std::uint32_t nMask = geo.nBits == 12 ? 0xFFF : geo.nBits == 16 ? 0xFFFF : 0x0FFFFFFF;
  const std::uint32_t nBad = nMask - 8;  // 0xFF7, 0xFFF7, 0x0FFFFFF7
  // FAT12 and FAT16 are read whole (at most 128 KiB); FAT32 in chunks of
  // whole entries.
  const std::uint64_t nChunk = geo.nBits == 32 ? FAT_CHUNK_BYTES : nFatBytes;
  std::vector<std::uint8_t> data;
  std::uint64_t nFirstEntry = 0;
  for (std::uint64_t nDone = 0; nDone < nFatBytes; nDone += nChunk) {
    const std::uint64_t nBytes = std::min(nChunk, nFatBytes - nDone);
    data.assign(nBytes + 1, 0);  // one spare byte for the last FAT12 entry
    if ((nError = volume.Read(nFatOffset + nDone, data.data(), nBytes))) return "unread";
    const std::uint64_t nLastEntry = std::min(nEntries, nFirstEntry + nBytes * 8 / geo.nBits);
    for (std::uint64_t n = nFirstEntry; n < nLastEntry; ++n) {
      const std::uint64_t nLocal = n - nFirstEntry;
      std::uint32_t nValue = 0;
      if (geo.nBits == 12) {
        const std::uint16_t nPair = Le16(&data[nLocal * 3 / 2]);
        nValue = (n & 1) != 0 ? nPair >> 4 : nPair & 0xFFF;
      } else if (geo.nBits == 16) {
        nValue = Le16(&data[nLocal * 2]);
      } else {
        nValue = Le32(&data[nLocal * 4]) & nMask;
      }
      if (n == 0) {
        if ((nValue & 0xFF) != geo.nMedia) return "the first FAT entry does not hold the media byte";
        continue;
      }
      if (n == 1 || nValue == 0 || nValue == nBad) continue;
      if (nValue < nBad && (nValue < 2 || nValue > geo.nClusters + 1))
        return "the FAT entry of cluster " + std::to_string(n) + " points to cluster " + std::to_string(nValue) +
               ", which is not on the volume";
      used[n - 2] = true;
    }
    nFirstEntry = nLastEntry;
  }
  return "";
}

}  // namespace

bool IsFatBootSector(const std::uint8_t* p) {
  const bool bJump = (p[0] == 0xEB && p[2] == 0x90) || p[0] == 0xE9;
  const std::uint32_t nBps = Le16(p + 11);
  const bool bBps = nBps >= 512 && nBps <= 4096 && std::has_single_bit(nBps);
  const bool bMedia = p[21] == 0xF0 || p[21] >= 0xF8;
  return bJump && bBps && std::has_single_bit(p[13]) && Le16(p + 14) != 0 && p[16] != 0 && bMedia;
}

int ReadFatUsage(const CVolumeRead& volume, CVolumeUsage& usage) {
  usage = {};
  if (!volume.Holds(0, BOOT_BYTES)) return 0;
  std::uint8_t boot[BOOT_BYTES];
  if (const int nError = volume.Read(0, boot, sizeof boot)) return nError;
  if (!IsFatBootSector(boot)) return 0;
  usage.verdict = CVolumeUsage::Verdict::eRead;
  FatGeometry geo;
  if (std::string strWhy = ReadGeometry(boot, volume.Bytes(), geo); !strWhy.empty()) {
    usage.Damaged(std::move(strWhy));
    return 0;
  }
  std::vector<bool> used(geo.nClusters, false);
  for (std::uint32_t i = 0; i < geo.nFats; ++i) {
    int nError = 0;
    const std::uint64_t nFatOffset = (geo.nReserved + i * geo.nFatSectors) * geo.nBps;
    std::string strWhy = ReadFat(volume, geo, nFatOffset, used, nError);
    if (nError) return nError;
    if (!strWhy.empty()) {
      usage.Damaged("FAT " + std::to_string(i + 1) + ": " + strWhy);
      return 0;
    }
  }
  if (geo.nBits == 32 && !used[geo.nRootCluster - 2]) {
    usage.Damaged("the root directory's cluster " + std::to_string(geo.nRootCluster) + " is free in the FAT");
    return 0;
  }
  // Reserved sectors, FATs and the FAT12/16 root directory; then each run
  // of used clusters; then what lies beyond the file system's last sector.
  usage.Use(0, geo.nFirstData * geo.nBps);
  const std::uint64_t nDataStart = geo.nFirstData * geo.nBps;
  for (std::uint64_t n = 0; n < geo.nClusters;) {
    if (!used[n]) {
      ++n;
      continue;
    }
    std::uint64_t nEnd = n;
    while (nEnd < geo.nClusters && used[nEnd]) ++nEnd;
    usage.Use(nDataStart + n * geo.ClusterBytes(), (nEnd - n) * geo.ClusterBytes());
    n = nEnd;
  }
  const std::uint64_t nFsBytes = geo.nTotalSectors * geo.nBps;
  usage.Use(nFsBytes, volume.Bytes() - nFsBytes);
  return 0;
}
