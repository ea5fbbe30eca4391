// Backup of the blocks in use through the real vodrak-cli: a loop device
// holding a FAT and an ext4 partition is backed up with --used-only, the
// image is restored by its map (by vodrak-cli and by bmaptool) onto a loop
// device filled with a pattern, and both file systems check clean and hold
// the same files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "LoopDevice.h"
#include "tests/CliRun.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t MIB = 1 << 20;
constexpr std::uint64_t DISK = 64 * MIB;
constexpr std::uint8_t PATTERN = 0x5A;
// The partitions, in 512-byte sectors: FAT from 1 MiB, ext4 after it.
constexpr std::uint64_t FAT_START = 2048, FAT_SECTORS = 32768;
constexpr std::uint64_t EXT_START = FAT_START + FAT_SECTORS, EXT_SECTORS = DISK / 512 - EXT_START;

class CliBackupUsed : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_clibackupused_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "files");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string In(const std::string& strName) const { return (m_dir / strName).string(); }
  int Shell(const std::string& strCommand) const {
    return RunCommand("cd '" + m_dir.string() + "' && " + strCommand + " >/dev/null 2>&1");
  }
  // Files of random data, copied into a FAT file system (mtools) and an
  // ext4 one (mkfs.ext4 -d), each made in a file of its partition's size.
  bool MakeFileSystems() {
    std::mt19937 random(22);
    for (int i = 0; i < 3; ++i) {
      Bytes data((i + 1) * 700 * 1024 + 123);
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      std::ofstream(In("files/f" + std::to_string(i) + ".bin"), std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    return Shell("truncate -s " + std::to_string(FAT_SECTORS * 512) + " fat && mkfs.vfat -n USEDFAT fat && " +
                 "mcopy -i fat files/* ::/ && truncate -s " + std::to_string(EXT_SECTORS * 512) +
                 " ext && mkfs.ext4 -q -F -d files ext") == 0;
  }
  static Bytes FileBytes(const std::string& strPath) {
    const std::string str = SlurpFile(strPath);
    return Bytes(str.begin(), str.end());
  }
  // The partitions of loop's backing file, as the files fat-NAME and ext-NAME.
  void TakePartitions(const LoopDevice& loop, const std::string& strName) {
    for (const auto& [pszKind, nStart, nSectors] :
         {std::tuple{"fat-", FAT_START, FAT_SECTORS}, std::tuple{"ext-", EXT_START, EXT_SECTORS}}) {
      const Bytes part = loop.ReadBacking(nStart * 512, nSectors * 512);
      std::ofstream(In(pszKind + strName), std::ios::binary)
          .write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
    }
  }
  // Whether both file systems of the partitions taken as strName check
  // clean and hold the files.
  void ExpectSoundFileSystems(const std::string& strName) {
    EXPECT_EQ(Shell("fsck.vfat -n fat-" + strName), 0) << "fsck.vfat -n of " << strName;
    EXPECT_EQ(Shell("e2fsck -fn ext-" + strName), 0) << "e2fsck -fn of " << strName;
    for (int i = 0; i < 3; ++i) {
      const std::string strFile = "f" + std::to_string(i) + ".bin";
      ASSERT_EQ(Shell("mcopy -n -i fat-" + strName + " ::/" + strFile + " out-fat-" + strFile), 0) << strFile;
      ASSERT_EQ(Shell("debugfs -R 'dump /" + strFile + " out-ext-" + strFile + "' ext-" + strName), 0) << strFile;
      EXPECT_TRUE(FileBytes(In("out-fat-" + strFile)) == FileBytes(In("files/" + strFile))) << strName << strFile;
      EXPECT_TRUE(FileBytes(In("out-ext-" + strFile)) == FileBytes(In("files/" + strFile))) << strName << strFile;
      fs::remove(In("out-fat-" + strFile));
      fs::remove(In("out-ext-" + strFile));
    }
  }

  fs::path m_dir;
};

TEST_F(CliBackupUsed, AnImageOfTheBlocksInUseRestoresToSoundFileSystems) {
  VODRAK_REQUIRE_ROOT();
  for (const char* pszTool : {"mkfs.vfat", "mcopy", "mkfs.ext4", "fsck.vfat", "e2fsck", "debugfs"})
    if (RunCommand(std::string("PATH=$PATH:/usr/sbin:/sbin command -v ") + pszTool + " >/dev/null") != 0)
      GTEST_SKIP() << "skipped: " << pszTool << " is not installed";
  const bool bBmaptool = std::system("command -v bmaptool >/dev/null 2>&1") == 0;
  ASSERT_TRUE(MakeFileSystems());
  LoopDevice card(LoopOptions().Bytes(DISK).Partition(FAT_START, FAT_SECTORS).Partition(EXT_START, EXT_SECTORS));
  ASSERT_TRUE(card.Ok()) << card.Error();
  card.WriteBacking(FAT_START * 512, FileBytes(In("fat")));
  card.WriteBacking(EXT_START * 512, FileBytes(In("ext")));
  TakePartitions(card, "card");
  ExpectSoundFileSystems("card");

  for (const char* pszImage : {"card.img", "card.img.zst"}) {
    SCOPED_TRACE(pszImage);
    const std::string strImage = In(pszImage);
    const CliResult backup = RunCli(m_dir, {"backup", "--used-only", card.Path(), strImage, "--yes", "--unprotect"});
    ASSERT_EQ(backup.nExit, 0) << backup.strErr;
    EXPECT_NE(backup.strErr.find("the digest is the MD5 of the mapped ranges"), std::string::npos) << backup.strErr;
    EXPECT_NE(backup.strErr.find("block map " + strImage + ".bmap: "), std::string::npos) << backup.strErr;
    ASSERT_TRUE(fs::exists(strImage + ".bmap"));
    // The files take a fraction of the disk: less than half of it is mapped.
    const std::string strMap = SlurpFile(strImage + ".bmap");
    const auto nMapped = std::stoull(strMap.substr(strMap.find("<MappedBlocksCount>") + 19));
    EXPECT_LT(nMapped * 4096, DISK / 2);
    for (const std::string strRestorer : {"vodrak-cli", "bmaptool"}) {
      if (strRestorer == "bmaptool" && !bBmaptool) continue;
      SCOPED_TRACE(strRestorer);
      LoopDevice target(LoopOptions().Bytes(DISK));
      ASSERT_TRUE(target.Ok()) << target.Error();
      target.WriteBacking(0, Bytes(DISK, PATTERN));
      if (strRestorer == "bmaptool") {
        ASSERT_EQ(RunCommand("bmaptool -q copy --bmap '" + strImage + ".bmap' '" + strImage + "' " + target.Path()),
                  0);
      } else {
        const CliResult restore = RunCli(m_dir, {"restore", strImage, target.Path(), "--yes", "--unprotect"});
        ASSERT_EQ(restore.nExit, 0) << restore.strErr;
        EXPECT_EQ(restore.strOut, backup.strOut);  // both the MD5 of the mapped ranges
        // Writing the mapped blocks alone is no short Restore.
        EXPECT_EQ(restore.strErr.find("only the first"), std::string::npos) << restore.strErr;
      }
      // The free end of the FAT partition was not written: it holds the pattern.
      EXPECT_EQ(target.ReadBacking((EXT_START - 1) * 512, 512), Bytes(512, PATTERN));
      TakePartitions(target, "restored");
      ExpectSoundFileSystems("restored");
    }
  }
}

}  // namespace
