// A card as users have them: FAT32, ext4 and exFAT partitions side by side
// under one partition table, each made and filled by the tools of its file
// system. The ranges hold every block of file data, no block of deleted
// files, the partition table and the sectors before the first partition,
// and nothing of the space between the partitions.
#include <gtest/gtest.h>

#include <filesystem>

#include "imagefile/usage/DiskUsage.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

constexpr std::uint64_t MIB = 1 << 20;

class DiskUsageCard : public ::testing::TestWithParam<Layout> {
protected:
  void SetUp() override {
    for (const char* pszTool : {"mkfs.vfat", "mcopy", "mdel", "mke2fs", "mkfs.exfat", "sfdisk"})
      if (ToolPath(pszTool).empty()) GTEST_SKIP() << pszTool << " is not installed";
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  }

  // A FAT32 volume of 40 MiB with a kept and a deleted file.
  void MakeFat(const std::string& strVolume) {
    ASSERT_TRUE(MakeZeroFile(strVolume, 40 * MIB));
    ASSERT_EQ(RunTool(ToolPath("mkfs.vfat") + " -F 32 -s 1 " + Quoted(strVolume)), 0);
    ASSERT_TRUE(WriteFile(m_scratch.Path("kept"), Pattern(0, 3000)));
    ASSERT_TRUE(WriteFile(m_scratch.Path("freed"), Pattern(0, 500, FREED_MARKER)));
    const std::string strMtools = " -i " + Quoted(strVolume) + " ";
    ASSERT_EQ(RunTool(ToolPath("mcopy") + strMtools + Quoted(m_scratch.Path("freed")) + " ::/freed"), 0);
    ASSERT_EQ(RunTool(ToolPath("mcopy") + strMtools + Quoted(m_scratch.Path("kept")) + " ::/kept"), 0);
    ASSERT_EQ(RunTool(ToolPath("mdel") + strMtools + "::/freed"), 0);
  }

  // An ext4 volume of 32 MiB made from a folder of files.
  void MakeExt(const std::string& strVolume) {
    const std::string strDir = m_scratch.Path("extfiles");
    std::filesystem::create_directories(strDir);
    ASSERT_TRUE(WriteFile(strDir + "/kept", Pattern(10000, 4000)));
    ASSERT_TRUE(MakeZeroFile(strVolume, 32 * MIB));
    ASSERT_EQ(RunTool(ToolPath("mke2fs") + " -q -F -t ext4 -d " + Quoted(strDir) + " " + Quoted(strVolume)), 0);
  }

  CScratch m_scratch;
};

TEST_P(DiskUsageCard, MapsWhatEachFileSystemUses) {
  const Layout layout = GetParam();
  const std::string strFat = m_scratch.Path("fat");
  const std::string strExt = m_scratch.Path("ext");
  const std::string strExfat = m_scratch.Path("exfat");
  MakeFat(strFat);
  MakeExt(strExt);
  ASSERT_TRUE(MakeZeroFile(strExfat, 16 * MIB));
  ASSERT_EQ(RunTool(ToolPath("mkfs.exfat") + " " + Quoted(strExfat)), 0);

  // Partitions at 1, 42 and 75 MiB, with a free MiB after each.
  const std::uint64_t nFat = 1 * MIB, nExt = 42 * MIB, nExfat = 75 * MIB, nDisk = 93 * MIB;
  const std::string strDisk = m_scratch.Path("disk");
  ASSERT_TRUE(MakeZeroFile(strDisk, nDisk));
  const bool bMbr = layout == Layout::eMbr;
  const std::string strScript =
      std::string("label: ") + (bMbr ? "dos" : "gpt") + "\\n" +
      "start=2048, size=81920, type=" + (bMbr ? "c" : "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") + "\\n" +
      "start=86016, size=65536, type=" + (bMbr ? "83" : "0FC63DAF-8483-4772-8E79-3D69D8477DE4") + "\\n" +
      "start=153600, size=32768, type=" + (bMbr ? "7" : "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") + "\\n";
  ASSERT_EQ(RunTool("printf '" + strScript + "' | " + ToolPath("sfdisk") + " --no-reread --no-tell-kernel " +
                    Quoted(strDisk)),
            0);
  ASSERT_TRUE(CopyInto(strFat, strDisk, nFat));
  ASSERT_TRUE(CopyInto(strExt, strDisk, nExt));
  ASSERT_TRUE(CopyInto(strExfat, strDisk, nExfat));
  const auto disk = ReadWhole(strDisk);

  const CDiskUsage usage = CleanUsage(disk);
  const auto blocks = PatternBlocks(disk);
  ASSERT_EQ(blocks.size(), 7000u) << "the files' blocks, as written";
  const auto freed = PatternBlocks(disk, FREED_MARKER);
  ASSERT_FALSE(freed.empty());
  ExpectFilesMapped(usage, blocks, freed);
  EXPECT_TRUE(Holds(usage, 0, nFat)) << "the partition table and the sectors before the first partition";
  for (const std::uint64_t nGap : {nFat + 40 * MIB, nExt + 32 * MIB, nExfat + 16 * MIB})
    EXPECT_EQ(MappedWithin(usage, nGap, MIB - 34 * 512), 0u) << "free space after a partition, at byte " << nGap;
  // Each file system maps its files and its own structures (ext4 a journal
  // of 4 MiB and its inode tables), far from the whole partition.
  EXPECT_LT(MappedWithin(usage, nFat, 40 * MIB), 3000 * BLOCK + 2 * MIB);
  EXPECT_LT(MappedWithin(usage, nExt, 32 * MIB), 4000 * BLOCK + 8 * MIB);
  EXPECT_LT(MappedWithin(usage, nExfat, 16 * MIB), 3 * MIB);

  // A disk opened for direct I/O takes whole sectors only: the same ranges
  // come of it.
  const DiskReadFn sectorsOnly = [&disk](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
    if (nOffset % 512 != 0 || nBytes % 512 != 0) return EINVAL;
    return MemoryRead(disk)(nOffset, pData, nBytes);
  };
  CDiskUsage direct;
  ASSERT_EQ(FindDiskUsage(sectorsOnly, disk.size(), 512, direct), 0);
  ASSERT_EQ(direct.ranges.size(), usage.ranges.size());
  for (std::size_t i = 0; i < usage.ranges.size(); ++i) {
    EXPECT_EQ(direct.ranges[i].nOffset, usage.ranges[i].nOffset) << "range " << i;
    EXPECT_EQ(direct.ranges[i].nBytes, usage.ranges[i].nBytes) << "range " << i;
  }

  // A read the disk fails, in a file system's own structures, is the
  // disk's failure (not a damaged file system to map whole): the first
  // FAT, the ext4 superblock and group descriptors, the exFAT FAT.
  for (const std::uint64_t nFailing : {nFat + 32 * 512, nExt + 1024, nExt + 2048, nExfat + MIB}) {
    const DiskReadFn failing = [&disk, nFailing](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
      if (nOffset <= nFailing && nFailing < nOffset + nBytes) return EIO;
      return MemoryRead(disk)(nOffset, pData, nBytes);
    };
    CDiskUsage failed;
    EXPECT_EQ(FindDiskUsage(failing, disk.size(), 512, failed), EIO) << "failing at byte " << nFailing;
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, DiskUsageCard, ::testing::Values(Layout::eMbr, Layout::eGpt),
                         [](const auto& info) { return std::string(LayoutName(info.param)); });

}  // namespace
