// Volumes whose file system cannot be trusted to say what it uses: a
// damaged FAT, boot region or superblock, a file system not cleanly
// unmounted, one larger or smaller than its partition, or none known. Each
// is mapped whole (never fewer blocks than in use), with a note that names
// the partition and says why.
#include <gtest/gtest.h>

#include <functional>

#include "imagefile/usage/DiskUsage.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Get16(const Bytes& volume, std::size_t nAt) {
  return static_cast<std::uint16_t>(volume[nAt] | (volume[nAt + 1] << 8));
}

struct DamageCase {
  const char* pszName;
  const char* pszMkfs;  // the command line that makes the volume, less its path
  std::uint64_t nVolumeBytes;
  // Damage done to the volume's bytes (none when empty), or by a tool on
  // the volume's file (pszTool, followed by its path).
  std::function<void(Bytes&)> damage;
  const char* pszTool;
  std::int64_t nPartitionDelta;  // the partition's size less the volume's
  const char* pszNote;           // what the note says after "partition 1 (sectors ...): "
};

// The FAT16 entry of cluster n in the first FAT.
std::size_t Fat16Entry(const Bytes& volume, std::size_t n) { return Get16(volume, 14) * 512 + n * 2; }

const DamageCase g_damageCases[] = {
    {"FatEntryPointsOutside", "mkfs.vfat -F 16", 16 << 20,
     [](Bytes& v) {
       v[Fat16Entry(v, 3)] = 0xF0;  // 0xFFF0: a reserved value, not a cluster
       v[Fat16Entry(v, 3) + 1] = 0xFF;
     },
     nullptr, 0, "FAT: FAT 1: the FAT entry of cluster 3 points to cluster 65520, which is not on the volume"},
    {"SecondFatDamaged", "mkfs.vfat -F 16", 16 << 20,
     [](Bytes& v) {
       const std::size_t nFatBytes = Get16(v, 22) * 512;
       v[Fat16Entry(v, 5) + nFatBytes] = 0xFF;
       v[Fat16Entry(v, 5) + nFatBytes + 1] = 0x7F;
     },
     nullptr, 0, "FAT: FAT 2: the FAT entry of cluster 5 points to cluster 32767"},
    {"FatWithoutMediaByte", "mkfs.vfat -F 12", 2 << 20, [](Bytes& v) { v[Get16(v, 14) * 512] = 0x00; }, nullptr, 0,
     "FAT: FAT 1: the first FAT entry does not hold the media byte"},
    {"FatBootSectorNumbersDisagree", "mkfs.vfat -F 32 -s 1", 34 << 20,
     [](Bytes& v) { v[17] = 0x10; },  // root directory entries on FAT32
     nullptr, 0, "FAT: boot sector: root directory entries do not match the FAT type"},
    {"FatLargerThanItsPartition", "mkfs.vfat -F 16", 16 << 20, nullptr, nullptr, -(1 << 20),
     "FAT: the file system (16777216 bytes) is larger than its partition (15728640 bytes)"},
    {"FatSmallerThanItsPartition", "mkfs.vfat -F 16", 16 << 20, nullptr, nullptr, 1 << 20,
     "FAT: the file system (16777216 bytes) is smaller than its partition (17825792 bytes)"},
    {"ExfatBootChecksum", "mkfs.exfat", 8 << 20, [](Bytes& v) { v[200] ^= 0xFF; }, nullptr, 0,
     "exFAT: the boot region's checksum does not match"},
    {"ExfatDirty", "mkfs.exfat", 8 << 20, [](Bytes& v) { v[106] |= 2; }, nullptr, 0,
     "exFAT: it was not cleanly unmounted (the volume is marked dirty)"},
    {"ExfatLargerThanItsPartition", "mkfs.exfat", 8 << 20, nullptr, nullptr, -(1 << 20),
     "exFAT: the file system (8388608 bytes) is larger than its partition (7340032 bytes)"},
    {"ExfatWithoutBitmap", "mkfs.exfat -c 4096", 8 << 20,
     [](Bytes& v) {
       // The root directory's entries: the bitmap's entry loses its type.
       const std::size_t nHeap = (v[88] | v[89] << 8 | v[90] << 16) * 512;
       const std::size_t nRoot = nHeap + (v[96] - 2) * 4096;
       for (std::size_t n = nRoot; n < nRoot + 4096; n += 32)
         if (v[n] == 0x81) v[n] = 0x01;
     },
     nullptr, 0, "exFAT: no allocation bitmap in the root directory"},
    {"ExtNotCleanlyUnmounted", "mke2fs -q -F -t ext4", 16 << 20, nullptr, "debugfs -w -R 'ssv state 0'", 0,
     "ext2/3/4: it was not cleanly unmounted"},
    {"ExtMarkedWithErrors", "mke2fs -q -F -t ext4", 16 << 20, nullptr, "debugfs -w -R 'ssv state 3'", 0,
     "ext2/3/4: it is marked as having errors"},
    {"ExtJournalToReplay", "mke2fs -q -F -t ext4", 16 << 20, nullptr, "debugfs -w -R 'feature needs_recovery'", 0,
     "ext2/3/4: its journal has not been replayed"},
    {"ExtSuperblockDamaged", "mke2fs -q -F -t ext4", 16 << 20, [](Bytes& v) { v[1024 + 0x18] = 0x30; }, nullptr, 0,
     "ext2/3/4: "},
    {"ExtLargerThanItsPartition", "mke2fs -q -F -t ext4", 16 << 20, nullptr, nullptr, -(1 << 20),
     "ext2/3/4: the file system (16777216 bytes) is larger than its partition (15728640 bytes)"},
    {"ExtSmallerThanItsPartition", "mke2fs -q -F -t ext4 -b 1024 -g 1024", 16 << 20, nullptr, nullptr, 4 << 20,
     "ext2/3/4: the file system (16777216 bytes) is smaller than its partition (20971520 bytes)"},
    {"NoFileSystem", "true", 4 << 20, [](Bytes& v) { v[5000] = 1; }, nullptr, 0, "no file system it can read"},
};

class DamagedVolume : public ::testing::TestWithParam<DamageCase> {
protected:
  CScratch m_scratch;
};

TEST_P(DamagedVolume, IsMappedWholeWithANote) {
  const DamageCase& c = GetParam();
  const std::string strMkfs = std::string(c.pszMkfs).substr(0, std::string(c.pszMkfs).find(' '));
  const std::string strTool = c.pszTool ? std::string(c.pszTool).substr(0, std::string(c.pszTool).find(' ')) : "true";
  for (const std::string& strNeeded : {strMkfs, strTool, std::string("sfdisk")})
    if (ToolPath(strNeeded).empty()) GTEST_SKIP() << strNeeded << " is not installed";
  const std::string strVolume = m_scratch.Path("volume");
  ASSERT_TRUE(MakeZeroFile(strVolume, c.nVolumeBytes));
  const std::string strArgs = std::string(c.pszMkfs).substr(strMkfs.size());
  ASSERT_EQ(RunTool(ToolPath(strMkfs) + strArgs + " " + Quoted(strVolume)), 0);
  if (c.pszTool) {
    const std::string strToolArgs = std::string(c.pszTool).substr(strTool.size());
    ASSERT_EQ(RunTool(ToolPath(strTool) + strToolArgs + " " + Quoted(strVolume)), 0);
  }
  if (c.damage) {
    Bytes volume = ReadWhole(strVolume);
    c.damage(volume);
    ASSERT_TRUE(PatchFile(strVolume, 0, volume));
  }
  const std::string strDisk = m_scratch.Path("disk");
  ASSERT_EQ(MakeDisk(strVolume, strDisk, Layout::eMbr, "83", "", c.nPartitionDelta), PARTITION_START);
  const auto disk = ReadWhole(strDisk);

  CDiskUsage usage;
  ASSERT_EQ(FindDiskUsage(MemoryRead(disk), disk.size(), 512, usage), 0);
  const std::uint64_t nPartition = c.nVolumeBytes + c.nPartitionDelta;
  EXPECT_TRUE(Holds(usage, PARTITION_START, nPartition));
  ASSERT_EQ(usage.notes.size(), 1u) << NotesText(usage);
  const std::string strPlace =
      "partition 1 (sectors 2048-" + std::to_string((PARTITION_START + nPartition) / 512 - 1) + "): ";
  EXPECT_EQ(usage.notes[0].rfind(strPlace + c.pszNote, 0), 0u) << usage.notes[0];
  EXPECT_EQ(usage.notes[0].substr(usage.notes[0].size() - 14), "; mapped whole") << usage.notes[0];
}

INSTANTIATE_TEST_SUITE_P(Volumes, DamagedVolume, ::testing::ValuesIn(g_damageCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
