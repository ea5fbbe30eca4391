// Which bytes of a FAT12/16/32 volume are in use, on volumes mkfs.vfat
// makes and mtools fills: every block of file data is mapped, the mapped
// total is what mdir calls used, free clusters are not mapped; and damaged
// volumes are mapped whole with a note saying why.
#include <gtest/gtest.h>

#include <regex>

#include "imagefile/usage/DiskUsage.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

struct FatCase {
  const char* pszName;
  int nBits;
  std::uint64_t nVolumeBytes;
  const char* pszMkfsOptions;
  Layout layout;
};

const FatCase g_fatCases[] = {
    {"Fat12Whole", 12, 2 << 20, "", Layout::eWholeDisk},
    {"Fat12Mbr", 12, 2 << 20, "", Layout::eMbr},
    {"Fat16Mbr", 16, 16 << 20, "", Layout::eMbr},
    {"Fat16Gpt", 16, 16 << 20, "-s 4", Layout::eGpt},
    // mkfs.vfat rounds the volume down to whole tracks: a partition of
    // sectors that are not is a little larger than its file system.
    {"Fat16MbrOddSize", 16, (16 << 20) + 27 * 512, "", Layout::eMbr},
    {"Fat32Whole", 32, 34 << 20, "-s 1", Layout::eWholeDisk},
    // A whole-disk FAT with a partition entry over itself in its boot
    // sector, as mkfs.vfat --mbr writes for some systems' sake.
    {"Fat32WholeFakeMbr", 32, 34 << 20, "-s 1 --mbr=y", Layout::eWholeDisk},
    {"Fat32Mbr", 32, 40 << 20, "-s 1", Layout::eMbr},
    {"Fat32Gpt", 32, 72 << 20, "-s 1 -S 1024", Layout::eGpt},
};

class FatUsage : public ::testing::TestWithParam<FatCase> {
protected:
  void SetUp() override {
    for (const char* pszTool : {"mkfs.vfat", "mcopy", "mdel", "mdir", "sfdisk"})
      if (ToolPath(pszTool).empty()) GTEST_SKIP() << pszTool << " is not installed (dosfstools, mtools, fdisk)";
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  }

  // mtools' command line for the volume image: "-i FILE".
  std::string Mtools(const std::string& strTool) const { return ToolPath(strTool) + " -i " + Quoted(m_strVolume) + " "; }

  // Writes files of the pattern into the volume, deletes some of them (their
  // blocks marked as freed) and writes a large one into the holes they
  // leave, so that its clusters are scattered.
  void Fill(std::uint64_t nVolumeBytes) {
    std::uint64_t nBlock = 0;
    const std::uint64_t nLarge = nVolumeBytes / BLOCK / 4;
    for (int i = 0; i < 6; ++i) {
      const std::uint64_t nBlocks = 1 + i * 37;
      const std::string strFile = m_scratch.Path("f" + std::to_string(i));
      ASSERT_TRUE(WriteFile(strFile, Pattern(nBlock, nBlocks, i % 2 == 1 ? FREED_MARKER : MARKER)));
      nBlock += nBlocks;
      ASSERT_EQ(RunTool(Mtools("mcopy") + Quoted(strFile) + " ::/f" + std::to_string(i)), 0);
    }
    ASSERT_EQ(RunTool(Mtools("mdel") + "::/f1 ::/f3 ::/f5"), 0);
    ASSERT_EQ(RunTool(Mtools("mmd") + "::/dir"), 0);
    const std::string strLarge = m_scratch.Path("large");
    ASSERT_TRUE(WriteFile(strLarge, Pattern(nBlock, nLarge)));
    ASSERT_EQ(RunTool(Mtools("mcopy") + Quoted(strLarge) + " ::/dir/large"), 0);
  }

  // The free bytes mdir reports for the volume.
  std::uint64_t FreeBytes() const {
    const std::string strText = Output(Mtools("mdir") + "::/");
    std::smatch match;
    const std::regex freeLine("([0-9 ]+) bytes free");
    if (!std::regex_search(strText, match, freeLine)) return UINT64_MAX;
    std::string strDigits;
    for (char ch : match[1].str())
      if (ch != ' ') strDigits.push_back(ch);
    return std::stoull(strDigits);
  }

  CScratch m_scratch;
  std::string m_strVolume = m_scratch.Path("volume");
};

TEST_P(FatUsage, MapsEveryBlockOfFileDataAndNoFreeCluster) {
  const FatCase& c = GetParam();
  ASSERT_TRUE(MakeZeroFile(m_strVolume, c.nVolumeBytes));
  ASSERT_EQ(RunTool(ToolPath("mkfs.vfat") + " -F " + std::to_string(c.nBits) + " " + c.pszMkfsOptions + " " +
                Quoted(m_strVolume)),
            0);
  Fill(c.nVolumeBytes);
  const std::uint64_t nFree = FreeBytes();
  ASSERT_NE(nFree, UINT64_MAX);
  const std::string strDisk = m_scratch.Path("disk");
  const std::uint64_t nStart = MakeDisk(m_strVolume, strDisk, c.layout, "c", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  ASSERT_NE(nStart, UINT64_MAX);
  const auto disk = ReadWhole(strDisk);

  const CDiskUsage usage = CleanUsage(disk);
  const auto blocks = PatternBlocks(disk);
  ASSERT_FALSE(blocks.empty());
  // The deleted files' clusters the large one did not take are free.
  ExpectFilesMapped(usage, blocks, PatternBlocks(disk, FREED_MARKER));
  // What mdir calls used, less at most the part of a cluster the data
  // area leaves over at its end.
  const std::uint64_t nUsed = c.nVolumeBytes - nFree;
  const std::uint64_t nMapped = MappedWithin(usage, nStart, c.nVolumeBytes);
  EXPECT_LE(nMapped, nUsed);
  EXPECT_LT(nUsed - nMapped, 64u << 10) << "used " << nUsed << ", mapped " << nMapped;
  EXPECT_LT(nMapped, c.nVolumeBytes / 2);
  if (c.layout != Layout::eWholeDisk) {
    EXPECT_TRUE(Holds(usage, 0, 512)) << "the partition table";
  }
  if (c.layout == Layout::eGpt) {
    EXPECT_TRUE(Holds(usage, 512, 33 * 512)) << "the primary GPT";
    EXPECT_TRUE(Holds(usage, disk.size() - 33 * 512, 33 * 512)) << "the backup GPT";
  }
  // Nothing outside the volume but the sectors before it (the partition
  // table and the room of boot loaders) and the backup GPT.
  EXPECT_TRUE(Holds(usage, 0, nStart)) << "the sectors before the partition";
  EXPECT_LE(MappedBytes(usage) - nMapped, nStart + 33 * 512);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatUsage, ::testing::ValuesIn(g_fatCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
