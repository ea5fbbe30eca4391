// Restore and Verify of one image on several loop devices in one run of the
// real vodrak-cli: each disk gets the image or ends alone with its reason,
// and a disk named twice is a usage error before anything is written.

#include <gtest/gtest.h>
#include <unistd.h>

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

// Each test gets a fresh scratch directory that is removed again afterwards, and WriteImage keeps
// the image bytes in m_image so a test can compare a disk's contents with them.
class CliSeveralDisks : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart, and remove_all clears whatever an
    // earlier run with the same id left behind.
    m_dir = fs::temp_directory_path() / ("vodrak_cliseveral_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A random image of nBytes; its path.
  std::string WriteImage(std::size_t nBytes) {
    // A fixed seed gives the same image in every run and every test, so a failing comparison
    // repeats.
    std::mt19937 random(7);
    m_image.resize(nBytes);
    for (auto& b : m_image) b = static_cast<std::uint8_t>(random());
    const std::string strPath = (m_dir / "image.vrk").string();
    // The stream is closed and flushed when it goes out of scope at the return, before the caller
    // hands the path to the program.
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(m_image.data()), static_cast<std::streamsize>(m_image.size()));
    return strPath;
  }
  CliResult Run(const std::vector<std::string>& args) { return RunCli(m_dir, args); }

  fs::path m_dir;
  Bytes m_image;
};

TEST_F(CliSeveralDisks, RestoreGoesOnWhereAReadOnlyDiskEndsAlone) {
  VODRAK_REQUIRE_ROOT();
  // The read-only disk sits between two writable ones, so the run shows that the third disk is
  // still written after the second one fails.
  LoopDevice first(LoopOptions().Bytes(8 * MIB));
  LoopDevice readOnly(LoopOptions().Bytes(8 * MIB).ReadOnly());
  LoopDevice third(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(first.Ok() && readOnly.Ok() && third.Ok()) << first.Error() << readOnly.Error() << third.Error();
  const std::string strImage = WriteImage(6 * MIB);
  const std::string strDigest = Md5sumOf(strImage);

  const CliResult restore =
      Run({"restore", "--yes", "--unprotect", strImage, first.Path(), readOnly.Path(), third.Path()});

  // Exit status 1 means some disk failed while the others completed; stdout holds one "digest
  // path" line for each disk that was written, in the order given.
  EXPECT_EQ(restore.nExit, 1) << restore.strErr;
  EXPECT_EQ(restore.strOut, strDigest + "  " + first.Path() + "\n" + strDigest + "  " + third.Path() + "\n");
  EXPECT_NE(restore.strErr.find("vodrak-cli restore: " + readOnly.Path() + ": failed: the disk: Read-only file system at byte 0"),
            std::string::npos)
      << restore.strErr;
  EXPECT_NE(restore.strErr.find("vodrak-cli restore: " + first.Path() + ": completed"), std::string::npos);
  // Only the image's 6 MiB are compared; the rest of the 8 MiB disk is not checked.
  EXPECT_EQ(first.ReadBacking(0, m_image.size()), m_image);
  EXPECT_EQ(third.ReadBacking(0, m_image.size()), m_image);
  // Its first MiB is still all zeros: nothing reached the read-only disk.
  EXPECT_EQ(readOnly.ReadBacking(0, MIB), Bytes(MIB, 0));

  // Both written disks compared with the image in one run.
  const CliResult verify = Run({"verify", "--yes", "--unprotect", strImage, first.Path(), third.Path()});
  EXPECT_EQ(verify.nExit, 0) << verify.strErr;
  EXPECT_EQ(verify.strOut, strDigest + "  " + first.Path() + "\n" + strDigest + "  " + third.Path() + "\n");
}

TEST_F(CliSeveralDisks, ADiskNamedTwiceIsAUsageError) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice first(LoopOptions().Bytes(4 * MIB));
  LoopDevice second(LoopOptions().Bytes(4 * MIB));
  ASSERT_TRUE(first.Ok() && second.Ok()) << first.Error() << second.Error();
  const std::string strImage = WriteImage(2 * MIB);
  // The same device twice, and a device by its path and its volume name.
  for (const std::vector<std::string>& disks :
       {std::vector<std::string>{first.Path(), second.Path(), first.Path()},
        std::vector<std::string>{second.Name(), first.Path(), second.Path()}}) {
    std::vector<std::string> args{"restore", "--yes", "--unprotect", strImage};
    args.insert(args.end(), disks.begin(), disks.end());
    const CliResult result = Run(args);
    // Status 2 sets a usage error apart from status 1, which the other tests expect when a disk or
    // the image is refused.
    EXPECT_EQ(result.nExit, 2) << result.strErr;
    EXPECT_NE(result.strErr.find("are the same disk"), std::string::npos) << result.strErr;
  }
  // Both disks are untouched after both cases, so the duplicate is caught before any write.
  EXPECT_EQ(first.ReadBacking(0, MIB), Bytes(MIB, 0));
  EXPECT_EQ(second.ReadBacking(0, MIB), Bytes(MIB, 0));
}

TEST_F(CliSeveralDisks, AnImageStoredOnOneOfTheDisksIsRefusedBeforeAnythingIsWritten) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice other(LoopOptions().Bytes(8 * MIB));
  // The holder is larger so that ext4 and the 2 MiB image fit on it.
  LoopDevice holder(LoopOptions().Bytes(16 * MIB));
  ASSERT_TRUE(other.Ok() && holder.Ok()) << other.Error() << holder.Error();
  ASSERT_TRUE(holder.MakeExt4());
  const std::string strDir = holder.Mount();
  ASSERT_FALSE(strDir.empty());
  // The image is first written to the scratch directory and then copied onto the holder's mounted
  // file system.
  WriteImage(2 * MIB);
  const std::string strImage = strDir + "/image.vrk";
  fs::copy_file(m_dir / "image.vrk", strImage);

  // The other disk comes first in the list, yet it stays blank: the refusal comes before writing
  // to any disk.
  const CliResult result = Run({"restore", "--yes", "--unprotect", strImage, other.Path(), holder.Path()});

  EXPECT_EQ(result.nExit, 1) << result.strErr;
  EXPECT_NE(result.strErr.find("The image file is stored on the selected disk."), std::string::npos) << result.strErr;
  EXPECT_TRUE(result.strOut.empty());
  EXPECT_EQ(other.ReadBacking(0, MIB), Bytes(MIB, 0));
  EXPECT_TRUE(holder.IsMounted());
}

}  // namespace
