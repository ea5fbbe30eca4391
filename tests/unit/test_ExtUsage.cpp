// Which bytes of an ext2/3/4 volume are in use, on volumes mke2fs makes
// from a folder of files (mkfs.ext4 -d) and debugfs thins out: every block
// of file data is mapped, the mapped total is what dumpe2fs calls used, the
// blocks of deleted files are not mapped.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "imagefile/usage/DiskUsage.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

struct ExtCase {
  const char* pszName;
  const char* pszType;  // mke2fs -t
  std::uint64_t nVolumeBytes;
  const char* pszMkfsOptions;
  Layout layout;
};

const ExtCase g_extCases[] = {
    {"Ext4Whole", "ext4", 32 << 20, "", Layout::eWholeDisk},
    {"Ext4Mbr", "ext4", 48 << 20, "-b 4096", Layout::eMbr},
    // Groups whose bitmaps were never written (flex_bg, uninit_bg), several
    // of them: their metadata is marked by libext2fs.
    {"Ext4GptSmallGroups", "ext4", 64 << 20, "-b 1024 -g 2048", Layout::eGpt},
    {"Ext3Mbr", "ext3", 24 << 20, "", Layout::eMbr},
    {"Ext2Gpt", "ext2", 16 << 20, "-b 2048", Layout::eGpt},
};

std::uint64_t DumpNumber(const std::string& strDump, const std::string& strLabel) {
  std::smatch match;
  if (!std::regex_search(strDump, match, std::regex(strLabel + ":\\s*([0-9]+)"))) return UINT64_MAX;
  return std::stoull(match[1].str());
}

class ExtUsage : public ::testing::TestWithParam<ExtCase> {
protected:
  void SetUp() override {
    for (const char* pszTool : {"mke2fs", "debugfs", "dumpe2fs", "sfdisk"})
      if (ToolPath(pszTool).empty()) GTEST_SKIP() << pszTool << " is not installed (e2fsprogs, fdisk)";
  }

  // A folder of files of the pattern for mke2fs -d; files whose number is
  // odd are deleted afterwards, so they carry the freed marker.
  void MakeFiles(std::uint64_t nVolumeBytes) {
    const std::string strDir = m_scratch.Path("files");
    std::filesystem::create_directories(strDir + "/sub");
    std::uint64_t nBlock = 0;
    for (int i = 0; i < 6; ++i) {
      const std::uint64_t nBlocks = 1 + i * 53;
      ASSERT_TRUE(WriteFile(strDir + "/f" + std::to_string(i), Pattern(nBlock, nBlocks, i % 2 == 1 ? FREED_MARKER : MARKER)));
      nBlock += nBlocks;
    }
    ASSERT_TRUE(WriteFile(strDir + "/sub/large", Pattern(nBlock, nVolumeBytes / BLOCK / 4)));
  }

  CScratch m_scratch;
  std::string m_strVolume = m_scratch.Path("volume");
};

TEST_P(ExtUsage, MapsEveryBlockOfFileDataAndNoFreeBlock) {
  const ExtCase& c = GetParam();
  MakeFiles(c.nVolumeBytes);
  ASSERT_TRUE(MakeZeroFile(m_strVolume, c.nVolumeBytes));
  ASSERT_EQ(RunTool(ToolPath("mke2fs") + " -q -F -t " + c.pszType + " " + c.pszMkfsOptions + " -d " +
                    Quoted(m_scratch.Path("files")) + " " + Quoted(m_strVolume)),
            0);
  ASSERT_EQ(RunTool(ToolPath("debugfs") + " -w -R 'rm /f1' " + Quoted(m_strVolume)), 0);
  ASSERT_EQ(RunTool(ToolPath("debugfs") + " -w -R 'rm /f3' " + Quoted(m_strVolume)), 0);
  ASSERT_EQ(RunTool(ToolPath("debugfs") + " -w -R 'rm /f5' " + Quoted(m_strVolume)), 0);
  const std::string strDump = Output(ToolPath("dumpe2fs") + " -h " + Quoted(m_strVolume));
  const std::uint64_t nBlocks = DumpNumber(strDump, "Block count");
  const std::uint64_t nFree = DumpNumber(strDump, "Free blocks");
  const std::uint64_t nBlockBytes = DumpNumber(strDump, "Block size");
  ASSERT_NE(nBlocks, UINT64_MAX) << strDump;
  ASSERT_NE(nFree, UINT64_MAX) << strDump;
  ASSERT_NE(nBlockBytes, UINT64_MAX) << strDump;
  const std::string strDisk = m_scratch.Path("disk");
  const std::uint64_t nStart = MakeDisk(m_strVolume, strDisk, c.layout, "83", "0FC63DAF-8483-4772-8E79-3D69D8477DE4");
  ASSERT_NE(nStart, UINT64_MAX);
  const auto disk = ReadWhole(strDisk);

  const CDiskUsage usage = CleanUsage(disk);
  const auto blocks = PatternBlocks(disk);
  ASSERT_FALSE(blocks.empty());
  ExpectFilesMapped(usage, blocks, PatternBlocks(disk, FREED_MARKER));
  // The blocks dumpe2fs does not count as free (with the boot block of
  // 1 KiB blocks, which no bitmap holds), and the part of the partition the
  // file system leaves at its end.
  const std::uint64_t nTail = c.nVolumeBytes - nBlocks * nBlockBytes;
  EXPECT_EQ(MappedWithin(usage, nStart, c.nVolumeBytes), (nBlocks - nFree) * nBlockBytes + nTail);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ExtUsage, ::testing::ValuesIn(g_extCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
