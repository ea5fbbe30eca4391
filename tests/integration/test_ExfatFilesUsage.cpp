// Which bytes of an exFAT volume holding files are in use. Nothing writes
// files into an exFAT image without mounting it, so the volume is made on a
// loop device and mounted (the kernel's exfat, else exfat-fuse): files of
// the pattern are written, some deleted, a large one written into the
// holes; then every block of file data must be mapped, no block of the
// deleted files, and as many clusters as dump.exfat counts used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "imagefile/usage/DiskUsage.h"
#include "tests/integration/LoopDevice.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

// A mount made by the test, undone when it goes.
class CMounted {
public:
  explicit CMounted(std::string strDir) : m_strDir(std::move(strDir)) {}
  ~CMounted() { Unmount(); }
  CMounted(const CMounted&) = delete;
  CMounted& operator=(const CMounted&) = delete;
  bool Unmount() {
    if (m_strDir.empty()) return true;
    const bool bOk = RunCommand("umount " + Quoted(m_strDir)) == 0;
    if (bOk) m_strDir.clear();
    return bOk;
  }

private:
  std::string m_strDir;
};

std::uint64_t DumpNumber(const std::string& strDump, const std::string& strLabel) {
  std::smatch match;
  if (!std::regex_search(strDump, match, std::regex(strLabel + ":\\s*([0-9]+)"))) return UINT64_MAX;
  return std::stoull(match[1].str());
}

TEST(ExfatFilesUsage, MapsEveryBlockOfFileDataAndNoFreeCluster) {
  VODRAK_REQUIRE_ROOT();
  for (const char* pszTool : {"mkfs.exfat", "dump.exfat"})
    if (ToolPath(pszTool).empty()) GTEST_SKIP() << "skipped: " << pszTool << " is not installed (exfatprogs)";
  constexpr std::uint64_t VOLUME = 32 << 20;
  LoopDevice loop(LoopOptions().Bytes(VOLUME));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_EQ(RunCommand(ToolPath("mkfs.exfat") + " -c 4096 " + loop.Path() + " >/dev/null"), 0);
  CScratch scratch;
  const std::string strDir = scratch.Path("mnt");
  std::filesystem::create_directory(strDir);
  const bool bKernel = RunCommand("mount -t exfat " + loop.Path() + " " + Quoted(strDir) + " 2>/dev/null") == 0;
  const std::string strFuse = ToolPath("mount.exfat-fuse");
  if (!bKernel && (strFuse.empty() || RunCommand(strFuse + " " + loop.Path() + " " + Quoted(strDir) + " >/dev/null 2>&1") != 0))
    GTEST_SKIP() << "skipped: no exFAT driver mounts the volume (neither the kernel's exfat nor exfat-fuse)";
  CMounted mounted(strDir);

  std::uint64_t nBlock = 0;
  for (int i = 0; i < 6; ++i) {
    const std::uint64_t nBlocks = 1 + i * 41;
    ASSERT_TRUE(WriteFile(strDir + "/f" + std::to_string(i), Pattern(nBlock, nBlocks, i % 2 == 1 ? FREED_MARKER : MARKER)));
    nBlock += nBlocks;
  }
  for (const char* pszFile : {"/f1", "/f3", "/f5"}) std::filesystem::remove(strDir + pszFile);
  std::filesystem::create_directory(strDir + "/dir");
  ASSERT_TRUE(WriteFile(strDir + "/dir/large", Pattern(nBlock, VOLUME / BLOCK / 4)));
  ASSERT_TRUE(mounted.Unmount());

  const auto volume = loop.ReadBacking(0, VOLUME);
  ASSERT_EQ(volume.size(), VOLUME);
  CDiskUsage usage;
  ASSERT_EQ(FindDiskUsage(MemoryRead(volume), volume.size(), 512, usage), 0);
  ExpectTidy(usage, volume.size(), 512);
  EXPECT_TRUE(usage.notes.empty()) << NotesText(usage);
  const auto blocks = PatternBlocks(volume);
  ASSERT_FALSE(blocks.empty());
  for (const std::uint64_t nAt : blocks) EXPECT_TRUE(Holds(usage, nAt, BLOCK)) << "file data at byte " << nAt;
  for (const std::uint64_t nAt : PatternBlocks(volume, FREED_MARKER))
    EXPECT_FALSE(Holds(usage, nAt, BLOCK)) << "a deleted file's data at byte " << nAt;

  const std::string strDump = Output(ToolPath("dump.exfat") + " " + loop.Path());
  const std::uint64_t nHeapOffset = DumpNumber(strDump, "Cluster Heap Offset \\(sector offset\\)");
  const std::uint64_t nClusters = DumpNumber(strDump, "Total Clusters");
  const std::uint64_t nFree = DumpNumber(strDump, "Free Clusters");
  ASSERT_NE(nFree, UINT64_MAX) << strDump;
  EXPECT_EQ(MappedBytes(usage), nHeapOffset * 512 + (nClusters - nFree) * 4096);
}

}  // namespace
