#include "imagefile/usage/ExfatUsage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imagefile/LittleEndian.h"

namespace {

constexpr std::size_t BOOT_BYTES = 512;
// The boot region's sectors covered by its checksum, which fills the
// sector after them.
constexpr std::uint64_t CHECKSUMMED_SECTORS = 11;
constexpr std::uint32_t MAX_CLUSTERS = 0xFFFFFFF5;
constexpr std::uint32_t BAD_CLUSTER = 0xFFFFFFF7;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFF;
constexpr std::uint8_t ENTRY_END = 0x00;
constexpr std::uint8_t ENTRY_BITMAP = 0x81;
constexpr std::size_t ENTRY_BYTES = 32;
// Bits of the volume flags.
constexpr std::uint16_t ACTIVE_FAT = 1;
constexpr std::uint16_t VOLUME_DIRTY = 2;

struct ExfatGeometry {
  std::uint64_t nBps = 0;
  std::uint64_t nClusterBytes = 0;
  std::uint64_t nVolumeSectors = 0;
  std::uint64_t nFatOffset = 0;  // sectors
  std::uint64_t nFatSectors = 0;
  std::uint64_t nHeapOffset = 0;  // sectors
  std::uint32_t nClusters = 0;
  std::uint32_t nRootCluster = 0;
  std::uint32_t nFats = 0;
  std::uint32_t nActiveFat = 0;

  bool IsCluster(std::uint32_t n) const { return n >= 2 && n - 2 < nClusters; }
  std::uint64_t ClusterOffset(std::uint32_t n) const { return nHeapOffset * nBps + (n - 2) * nClusterBytes; }
};

// Fills geo from the boot sector; empty when its numbers agree with each
// other and with a volume of nVolumeBytes, else why not.
std::string ReadGeometry(const std::uint8_t* p, std::uint64_t nVolumeBytes, ExfatGeometry& geo) {
  for (int i = 11; i < 64; ++i)
    if (p[i] != 0) return "boot sector: bytes that must be zero are not";
  if (p[510] != 0x55 || p[511] != 0xAA) return "boot sector: no boot signature";
  const unsigned nBpsShift = p[108];
  const unsigned nSpcShift = p[109];
  if (nBpsShift < 9 || nBpsShift > 12) return "boot sector: sector size out of range";
  if (nSpcShift > 25 - nBpsShift) return "boot sector: cluster size out of range";
  geo.nBps = std::uint64_t{1} << nBpsShift;
  geo.nClusterBytes = geo.nBps << nSpcShift;
  geo.nVolumeSectors = Le64(p + 72);
  geo.nFatOffset = Le32(p + 80);
  geo.nFatSectors = Le32(p + 84);
  geo.nHeapOffset = Le32(p + 88);
  geo.nClusters = Le32(p + 92);
  geo.nRootCluster = Le32(p + 96);
  geo.nFats = p[110];
  geo.nActiveFat = Le16(p + 106) & ACTIVE_FAT;
  // A volume left dirty may hold clusters its files use that the bitmap
  // does not mark yet (a check would find them from the directories).
  if ((Le16(p + 106) & VOLUME_DIRTY) != 0) return "it was not cleanly unmounted (the volume is marked dirty)";
  if (geo.nFats != 1 && geo.nFats != 2) return "boot sector: number of FATs out of range";
  if (geo.nActiveFat >= geo.nFats) return "boot sector: the active FAT is not there";
  if (geo.nVolumeSectors > nVolumeBytes / geo.nBps) {
    const std::uint64_t nFsBytes = geo.nVolumeSectors > UINT64_MAX / geo.nBps ? UINT64_MAX : geo.nVolumeSectors * geo.nBps;
    return "the file system (" + std::to_string(nFsBytes) + " bytes) is larger than its partition (" +
           std::to_string(nVolumeBytes) + " bytes)";
  }
  const std::uint64_t nFsBytes = geo.nVolumeSectors * geo.nBps;
  // A volume a little larger than its file system is the rounding of the
  // tool that made it; more is a file system made for another partition.
  if (nVolumeBytes - nFsBytes >= geo.nClusterBytes)
    return "the file system (" + std::to_string(nFsBytes) + " bytes) is smaller than its partition (" +
           std::to_string(nVolumeBytes) + " bytes)";
  if (geo.nFatOffset < 24 || geo.nFatSectors == 0 ||
      geo.nFatOffset + geo.nFats * geo.nFatSectors > geo.nHeapOffset || geo.nHeapOffset > geo.nVolumeSectors)
    return "boot sector: the FATs and the cluster heap are out of place";
  if (geo.nClusters == 0 || geo.nClusters > MAX_CLUSTERS ||
      geo.nClusters > (geo.nVolumeSectors - geo.nHeapOffset) * geo.nBps / geo.nClusterBytes)
    return "boot sector: the cluster count does not fit the volume";
  if ((std::uint64_t{geo.nClusters} + 2) * 4 > geo.nFatSectors * geo.nBps)
    return "boot sector: the FAT is too small for the cluster count";
  if (!geo.IsCluster(geo.nRootCluster)) return "boot sector: the root directory's cluster is not in the heap";
  return "";
}

// Checks the boot region's checksum (sectors 0-10 against sector 11).
// Empty, or why not; nError holds a failed read's code.
std::string CheckBootChecksum(const CVolumeRead& volume, const ExfatGeometry& geo, int& nError) {
  std::vector<std::uint8_t> region((CHECKSUMMED_SECTORS + 1) * geo.nBps);
  if ((nError = volume.Read(0, region.data(), region.size()))) return "unread";
  std::uint32_t nSum = 0;
  for (std::uint64_t i = 0; i < CHECKSUMMED_SECTORS * geo.nBps; ++i) {
    // The volume flags and the percentage in use change without the
    // checksum being written again.
    if (i == 106 || i == 107 || i == 112) continue;
    nSum = ((nSum & 1) ? 0x80000000u : 0) + (nSum >> 1) + region[i];
  }
  for (std::uint64_t i = CHECKSUMMED_SECTORS * geo.nBps; i < region.size(); i += 4)
    if (Le32(&region[i]) != nSum) return "the boot region's checksum does not match";
  return "";
}

// The active FAT, read an entry at a time through a cache of one sector.
class CFat {
public:
  CFat(const CVolumeRead& volume, const ExfatGeometry& geo)
      : m_volume(volume), m_geo(geo), m_nOffset((geo.nFatOffset + geo.nActiveFat * geo.nFatSectors) * geo.nBps),
        m_sector(geo.nBps) {}

  // The entry of cluster n (a cluster of the heap) into nNext; 0 or a read's
  // error code.
  int Next(std::uint32_t n, std::uint32_t& nNext) {
    const std::uint64_t nByte = std::uint64_t{n} * 4;
    const std::uint64_t nSector = nByte / m_geo.nBps;
    if (nSector != m_nCached) {
      if (const int nError = m_volume.Read(m_nOffset + nSector * m_geo.nBps, m_sector.data(), m_sector.size()))
        return nError;
      m_nCached = nSector;
    }
    nNext = Le32(&m_sector[nByte % m_geo.nBps]);
    return 0;
  }

private:
  const CVolumeRead& m_volume;
  const ExfatGeometry& m_geo;
  std::uint64_t m_nOffset;
  std::vector<std::uint8_t> m_sector;
  std::uint64_t m_nCached = UINT64_MAX;
};

// Follows the chain of clusters from nFirst through the FAT, at most
// nMaxClusters of them, into chain. Empty, or why the chain is damaged;
// nError holds a failed read's code.
std::string FollowChain(CFat& fat, const ExfatGeometry& geo, std::uint32_t nFirst, std::uint64_t nMaxClusters,
                        std::vector<std::uint32_t>& chain, int& nError) {
  chain.clear();
  std::uint32_t n = nFirst;
  while (chain.size() < nMaxClusters) {
    if (!geo.IsCluster(n)) return "a chain of clusters leaves the heap at cluster " + std::to_string(n);
    chain.push_back(n);
    // A chain longer than the heap has a loop.
    if (chain.size() > geo.nClusters) return "a chain of clusters loops";
    std::uint32_t nNext = 0;
    if ((nError = fat.Next(n, nNext))) return "unread";
    if (nNext == END_OF_CHAIN) break;
    if (nNext == BAD_CLUSTER) return "a chain of clusters runs into a bad cluster";
    n = nNext;
  }
  return "";
}

struct BitmapEntry {
  std::uint32_t nFirstCluster = 0;
  std::uint64_t nBytes = 0;
};

// Finds the allocation bitmap of the active FAT in the root directory,
// whose clusters go into rootChain. Empty, or why not; nError holds a
// failed read's code.
std::string FindBitmap(const CVolumeRead& volume, CFat& fat, const ExfatGeometry& geo,
                       std::vector<std::uint32_t>& rootChain, BitmapEntry& bitmap, int& nError) {
  // One cluster more than the heap holds: a chain that gets there loops.
  std::string strWhy = FollowChain(fat, geo, geo.nRootCluster, std::uint64_t{geo.nClusters} + 1, rootChain, nError);
  if (!strWhy.empty()) return "root directory: " + strWhy;
  std::vector<std::uint8_t> cluster(geo.nClusterBytes);
  for (const std::uint32_t n : rootChain) {
    if ((nError = volume.Read(geo.ClusterOffset(n), cluster.data(), cluster.size()))) return "unread";
    for (std::size_t i = 0; i + ENTRY_BYTES <= cluster.size(); i += ENTRY_BYTES) {
      const std::uint8_t* pEntry = &cluster[i];
      if (pEntry[0] == ENTRY_END) return "no allocation bitmap in the root directory";
      if (pEntry[0] != ENTRY_BITMAP || (pEntry[1] & 1) != geo.nActiveFat) continue;
      bitmap.nFirstCluster = Le32(pEntry + 20);
      bitmap.nBytes = Le64(pEntry + 24);
      return "";
    }
  }
  return "no allocation bitmap in the root directory";
}

// Whether the bitmap marks cluster n as in use.
bool IsMarked(const std::vector<std::uint8_t>& bits, std::uint32_t n) {
  const std::uint64_t nIndex = n - 2;
  return (bits[nIndex / 8] >> (nIndex % 8) & 1) != 0;
}

// The volume's use once its geometry is known: the boot regions and FATs,
// then the clusters the allocation bitmap marks. Empty, or why the volume
// is damaged; nError holds a failed read's code.
std::string ReadHeapUsage(const CVolumeRead& volume, const ExfatGeometry& geo, CVolumeUsage& usage, int& nError) {
  CFat fat(volume, geo);
  std::vector<std::uint32_t> rootChain;
  BitmapEntry bitmap;
  std::string strWhy = FindBitmap(volume, fat, geo, rootChain, bitmap, nError);
  if (!strWhy.empty()) return strWhy;
  const std::uint64_t nBitmapBytes = (std::uint64_t{geo.nClusters} + 7) / 8;
  if (bitmap.nBytes < nBitmapBytes) return "the allocation bitmap is too short for the cluster count";
  std::vector<std::uint32_t> bitmapChain;
  const std::uint64_t nBitmapClusters = (nBitmapBytes + geo.nClusterBytes - 1) / geo.nClusterBytes;
  strWhy = FollowChain(fat, geo, bitmap.nFirstCluster, nBitmapClusters, bitmapChain, nError);
  if (!strWhy.empty()) return "allocation bitmap: " + strWhy;
  if (bitmapChain.size() < nBitmapClusters) return "allocation bitmap: its chain of clusters ends early";
  // The bitmap is one bit per cluster: 1/8 of the heap's clusters in bytes
  // at most, read a cluster at a time.
  std::vector<std::uint8_t> bits;
  bits.reserve(nBitmapClusters * geo.nClusterBytes);
  std::vector<std::uint8_t> cluster(geo.nClusterBytes);
  for (const std::uint32_t n : bitmapChain) {
    if ((nError = volume.Read(geo.ClusterOffset(n), cluster.data(), cluster.size()))) return "unread";
    bits.insert(bits.end(), cluster.begin(), cluster.end());
  }
  for (const auto& chain : {rootChain, bitmapChain})
    for (const std::uint32_t n : chain)
      if (!IsMarked(bits, n)) return "the allocation bitmap leaves cluster " + std::to_string(n) + " of the file system's own free";
  usage.Use(0, geo.nHeapOffset * geo.nBps);
  for (std::uint32_t n = 2; n - 2 < geo.nClusters;) {
    if (!IsMarked(bits, n)) {
      ++n;
      continue;
    }
    std::uint32_t nEnd = n;
    while (nEnd - 2 < geo.nClusters && IsMarked(bits, nEnd)) ++nEnd;
    usage.Use(geo.ClusterOffset(n), std::uint64_t{nEnd - n} * geo.nClusterBytes);
    n = nEnd;
  }
  const std::uint64_t nFsBytes = geo.nVolumeSectors * geo.nBps;
  usage.Use(nFsBytes, volume.Bytes() - nFsBytes);
  return "";
}

}  // namespace

bool IsExfatBootSector(const std::uint8_t* p) {
  return p[0] == 0xEB && p[1] == 0x76 && p[2] == 0x90 && std::memcmp(p + 3, "EXFAT   ", 8) == 0;
}

int ReadExfatUsage(const CVolumeRead& volume, CVolumeUsage& usage) {
  usage = {};
  if (!volume.Holds(0, BOOT_BYTES)) return 0;
  std::uint8_t boot[BOOT_BYTES];
  if (const int nError = volume.Read(0, boot, sizeof boot)) return nError;
  if (!IsExfatBootSector(boot)) return 0;
  usage.verdict = CVolumeUsage::Verdict::eRead;
  ExfatGeometry geo;
  std::string strWhy = ReadGeometry(boot, volume.Bytes(), geo);
  int nError = 0;
  if (strWhy.empty()) strWhy = CheckBootChecksum(volume, geo, nError);
  if (strWhy.empty()) strWhy = ReadHeapUsage(volume, geo, usage, nError);
  if (nError) return nError;
  if (!strWhy.empty()) usage.Damaged(std::move(strWhy));
  return 0;
}
