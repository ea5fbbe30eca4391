// vodrak-cli verify on a disk whose reads of one place give other bytes
// each time, as through a failing card reader, cable or hub: the run tells
// that the way to the card is at fault, not the card.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "StallingDisk.h"
#include "tests/CliRun.h"

namespace {

namespace fs = std::filesystem;

TEST(CliUnsteadyDisk, VerifySaysTheReaderIsUnreliable) {
  constexpr std::uint64_t DISK_BYTES = 4 << 20;
  constexpr std::uint64_t UNSTEADY_AT = (1 << 20) + 5;
  StallingDisk disk(DISK_BYTES);
  if (!disk.Ok()) GTEST_SKIP() << disk.Error();
  ASSERT_TRUE(disk.SetUnsteady(UNSTEADY_AT, 3));
  const fs::path dir = fs::temp_directory_path() / ("vodrak_unsteady_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The disk holds zeros, as the image does.
  const std::string strImage = (dir / "zeros.vrk").string();
  {
    std::ofstream out(strImage, std::ios::binary);
    out << std::string(DISK_BYTES, '\0');
  }
  const CliResult verify = RunCli(dir, {"verify", strImage, disk.Path(), "--yes", "--unprotect"}, {}, {});
  EXPECT_EQ(verify.nExit, 1);
  EXPECT_NE(verify.strErr.find("vodrak-cli verify: first difference at byte " + std::to_string(UNSTEADY_AT) +
                               " (sector " + std::to_string(UNSTEADY_AT / 512) + ")\n"),
            std::string::npos)
      << verify.strErr;
  EXPECT_NE(verify.strErr.find("the card reads back differently each time: the reader, cable, hub or port is "
                               "unreliable; try another.\n"),
            std::string::npos)
      << verify.strErr;
  fs::remove_all(dir);
}

}  // namespace
