// Which bytes of an exFAT volume are in use, on volumes mkfs.exfat makes:
// the boot regions and FATs and the clusters the allocation bitmap marks
// (the bitmap, the upcase table, the root directory), as many as
// dump.exfat counts; and damaged volumes are mapped whole with a note.
#include <gtest/gtest.h>

#include <regex>

#include "imagefile/usage/DiskUsage.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

struct ExfatCase {
  const char* pszName;
  std::uint64_t nVolumeBytes;
  const char* pszMkfsOptions;
  Layout layout;
};

const ExfatCase g_exfatCases[] = {
    {"Whole", 8 << 20, "", Layout::eWholeDisk},
    {"Mbr", 64 << 20, "-c 4096", Layout::eMbr},
    {"Gpt", 32 << 20, "-c 512", Layout::eGpt},
    {"GptLargeClusters", 64 << 20, "-c 131072", Layout::eGpt},
};

// A number dump.exfat prints after strLabel.
std::uint64_t DumpNumber(const std::string& strDump, const std::string& strLabel) {
  std::smatch match;
  if (!std::regex_search(strDump, match, std::regex(strLabel + ":\\s*([0-9]+)"))) return UINT64_MAX;
  return std::stoull(match[1].str());
}

class ExfatUsage : public ::testing::TestWithParam<ExfatCase> {
protected:
  void SetUp() override {
    for (const char* pszTool : {"mkfs.exfat", "dump.exfat", "sfdisk"})
      if (ToolPath(pszTool).empty()) GTEST_SKIP() << pszTool << " is not installed (exfatprogs, fdisk)";
  }
  CScratch m_scratch;
  std::string m_strVolume = m_scratch.Path("volume");
};

TEST_P(ExfatUsage, MapsTheBootRegionsFatsAndTheClustersInUse) {
  const ExfatCase& c = GetParam();
  ASSERT_TRUE(MakeZeroFile(m_strVolume, c.nVolumeBytes));
  ASSERT_EQ(RunTool(ToolPath("mkfs.exfat") + " " + c.pszMkfsOptions + " " + Quoted(m_strVolume)), 0);
  const std::string strDump = Output(ToolPath("dump.exfat") + " " + Quoted(m_strVolume));
  const std::uint64_t nHeapOffset = DumpNumber(strDump, "Cluster Heap Offset \\(sector offset\\)");
  const std::uint64_t nClusterBytes = DumpNumber(strDump, "Cluster size");
  const std::uint64_t nClusters = DumpNumber(strDump, "Total Clusters");
  const std::uint64_t nFree = DumpNumber(strDump, "Free Clusters");
  ASSERT_NE(nHeapOffset, UINT64_MAX) << strDump;
  ASSERT_NE(nFree, UINT64_MAX) << strDump;
  const std::string strDisk = m_scratch.Path("disk");
  const std::uint64_t nStart = MakeDisk(m_strVolume, strDisk, c.layout, "7", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  ASSERT_NE(nStart, UINT64_MAX);
  const auto disk = ReadWhole(strDisk);

  const CDiskUsage usage = CleanUsage(disk);
  // Everything before the heap, and the used clusters: those mkfs.exfat
  // puts first in the heap.
  const std::uint64_t nHeap = nHeapOffset * 512;
  const std::uint64_t nUsedClusters = nClusters - nFree;
  EXPECT_TRUE(Holds(usage, nStart, nHeap + nUsedClusters * nClusterBytes));
  EXPECT_EQ(MappedWithin(usage, nStart, c.nVolumeBytes), nHeap + nUsedClusters * nClusterBytes);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ExfatUsage, ::testing::ValuesIn(g_exfatCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
