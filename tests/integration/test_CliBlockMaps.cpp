// Restore and Verify with block maps made by bmaptool, through the real
// vodrak-cli on loop devices filled with a pattern beforehand.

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
#include "tests/Md5sum.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t MIB = 1 << 20;
constexpr std::uint8_t PATTERN = 0x5A;
// The image's data: runs of random bytes at these MiB offsets, holes elsewhere.
const std::pair<std::uint64_t, std::uint64_t> DATA[] = {{0, 1}, {5, 2}, {15, 1}};

class CliBlockMaps : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the name keeps simultaneous test processes apart, and the removal clears
    // anything an earlier process with the same id left behind.
    m_dir = fs::temp_directory_path() / ("vodrak_clibmap_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A sparse 16 MiB image with the DATA runs, its map made by bmaptool, and
  // the image compressed with xz beside it; false when a tool failed.
  bool MakeImageAndMap() {
    m_image.assign(16 * MIB, 0);
    // A fixed seed gives the same image on every run.
    std::mt19937 random(21);
    for (const auto& [nStart, nCount] : DATA)
      for (std::uint64_t i = nStart * MIB; i < (nStart + nCount) * MIB; ++i)
        m_image[i] = static_cast<std::uint8_t>(random());
    const std::string strImage = (m_dir / "card.img").string();
    std::ofstream(strImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(m_image.data()), static_cast<std::streamsize>(m_image.size()));
    // Digging holes turns the zero stretches into holes, so bmaptool maps only the DATA runs; -k
    // keeps card.img beside the .xz for the damaged-map test.
    const std::string strCommand = "cd '" + m_dir.string() +
                                   "' && fallocate --dig-holes card.img && bmaptool -q create -o card.img.bmap "
                                   "card.img && xz -q -k -T1 card.img";
    // The && chain makes the status zero only when every tool succeeded.
    return std::system(strCommand.c_str()) == 0;
  }
  // Whether the device holds the image in the DATA runs and the pattern
  // elsewhere.
  void ExpectMappedOnly(const LoopDevice& loop) {
    const Bytes disk = loop.ReadBacking(0, 16 * MIB);
    ASSERT_EQ(disk.size(), m_image.size());
    // nAt walks the disk once, gap then run, so DATA must stay in ascending order without
    // overlaps.
    std::uint64_t nAt = 0;
    for (const auto& [nStart, nCount] : DATA) {
      for (; nAt < nStart * MIB; ++nAt) ASSERT_EQ(disk[nAt], PATTERN) << "byte " << nAt;
      for (; nAt < (nStart + nCount) * MIB; ++nAt) ASSERT_EQ(disk[nAt], m_image[nAt]) << "byte " << nAt;
    }
    for (; nAt < disk.size(); ++nAt) ASSERT_EQ(disk[nAt], PATTERN) << "byte " << nAt;
  }
  CliResult Run(const std::vector<std::string>& args) { return RunCli(m_dir, args); }

  fs::path m_dir;
  Bytes m_image;
};

TEST_F(CliBlockMaps, AMapBesideACompressedImageLimitsRestoreAndVerifyToItsRanges) {
  VODRAK_REQUIRE_ROOT();
  if (std::system("command -v bmaptool >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: bmaptool is not installed";
  ASSERT_TRUE(MakeImageAndMap());
  LoopDevice loop(LoopOptions().Bytes(16 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  // The pattern differs from the image's zero holes, so any byte the Restore writes outside the
  // mapped runs shows up.
  loop.WriteBacking(0, Bytes(16 * MIB, PATTERN));
  const std::string strXz = (m_dir / "card.img.xz").string();
  const std::string strMap = (m_dir / "card.img.bmap").string();

  // Only the .xz is named: the map is found beside it by its name, as the expected line naming
  // strMap shows.
  const CliResult restore = Run({"restore", strXz, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(restore.nExit, 0) << restore.strErr;
  EXPECT_NE(restore.strErr.find("block map " + strMap + ": 4.2 MB of 16.8 MB mapped\n"), std::string::npos)
      << restore.strErr;
  ExpectMappedOnly(loop);
  // The digest covers only the mapped bytes, joined in DATA order into one 4 MiB file.
  Bytes mapped;
  for (const auto& [nStart, nCount] : DATA)
    mapped.insert(mapped.end(), m_image.begin() + static_cast<std::ptrdiff_t>(nStart * MIB),
                  m_image.begin() + static_cast<std::ptrdiff_t>((nStart + nCount) * MIB));
  const std::string strMapped = (m_dir / "mapped").string();
  std::ofstream(strMapped, std::ios::binary)
      .write(reinterpret_cast<const char*>(mapped.data()), static_cast<std::streamsize>(mapped.size()));
  EXPECT_EQ(restore.strOut, Md5sumOf(strMapped) + "\n");

  const CliResult verify = Run({"verify", strXz, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(verify.nExit, 0) << verify.strErr;
  EXPECT_EQ(verify.strOut, restore.strOut);
  // Without the map the unmapped areas, which hold the pattern, differ.
  const CliResult whole = Run({"verify", "--no-bmap", strXz, loop.Path(), "--yes", "--unprotect"});
  // Compared whole, the holes' zeros meet the device's pattern, so Verify must report a
  // difference, and no map is mentioned.
  EXPECT_EQ(whole.nExit, 1) << whole.strErr;
  EXPECT_EQ(whole.strErr.find("block map"), std::string::npos) << whole.strErr;
}

TEST_F(CliBlockMaps, ADamagedMapIsRefusedBeforeAnythingIsWritten) {
  VODRAK_REQUIRE_ROOT();
  if (std::system("command -v bmaptool >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: bmaptool is not installed";
  ASSERT_TRUE(MakeImageAndMap());
  LoopDevice loop(LoopOptions().Bytes(16 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, Bytes(16 * MIB, PATTERN));
  std::string strText = SlurpFile(m_dir / "card.img.bmap");
  // One more mapped block, as a careless edit would claim.
  auto nAt = strText.find("</MappedBlocksCount>");
  ASSERT_NE(nAt, std::string::npos);
  while (strText[nAt - 1] == ' ') --nAt;
  strText.insert(nAt, "1");
  const std::string strDamaged = (m_dir / "damaged.bmap").string();
  std::ofstream(strDamaged, std::ios::binary) << strText;

  const CliResult restore =
      Run({"restore", "--bmap", strDamaged, (m_dir / "card.img").string(), loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(restore.nExit, 1);
  EXPECT_EQ(restore.strOut, "");
  EXPECT_NE(restore.strErr.find("block map " + strDamaged + ": its own checksum does not match"), std::string::npos)
      << restore.strErr;
  // The device still holds only the pattern, so nothing was written before the refusal.
  EXPECT_EQ(loop.ReadBacking(0, 16 * MIB), Bytes(16 * MIB, PATTERN));
}

}  // namespace
