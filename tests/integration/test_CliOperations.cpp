// Backup, Restore, fill and Verify through the real vodrak-cli on real loop
// devices, as a user at a shell would run them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopDevice.h"
#include "tests/CliRun.h"
#include "tests/CliTerminal.h"
#include "tests/Md5sum.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t MIB = 1 << 20;

Bytes RandomBytes(std::size_t nBytes, unsigned nSeed) {
  std::mt19937 random(nSeed);
  Bytes data(nBytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

class CliOperations : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_cliops_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string WriteFile(const std::string& strName, const Bytes& data) {
    const std::string strPath = (m_dir / strName).string();
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return strPath;
  }
  Bytes ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // vodrak-cli without a terminal, in English. fnWhileRunning, when given,
  // is called with the child's id while it runs.
  CliResult Run(const std::vector<std::string>& args, const std::function<void(pid_t)>& fnWhileRunning = {}) {
    return RunCli(m_dir, args, {}, fnWhileRunning);
  }

  fs::path m_dir;
};

TEST_F(CliOperations, RoundTripGivesOneDigestEverywhere) {
  for (const unsigned nSectorSize : {512u, 4096u}) {
    SCOPED_TRACE(nSectorSize);
    VODRAK_REQUIRE_ROOT();
    LoopDevice loop(LoopOptions().Bytes(16 * MIB).SectorSize(nSectorSize));
    ASSERT_TRUE(loop.Ok()) << loop.Error();
    const std::string strImage = WriteFile("image.vrk", RandomBytes(16 * MIB, nSectorSize));
    const std::string strDigest = Md5sumOf(strImage);

    const CliResult restore = Run({"restore", strImage, loop.Path(), "--yes", "--unprotect"});
    EXPECT_EQ(restore.nExit, 0) << restore.strErr;
    EXPECT_EQ(restore.strOut, strDigest + "\n");
    EXPECT_NE(restore.strErr.find("Writing has completed.16.0MByte"), std::string::npos) << restore.strErr;
    EXPECT_EQ(Md5sumOf(loop.Path()), strDigest);

    const std::string strCopy = (m_dir / "copy.vrk").string();
    const CliResult backup = Run({"backup", loop.Name(), strCopy, "--yes", "--unprotect"});
    EXPECT_EQ(backup.nExit, 0) << backup.strErr;
    EXPECT_EQ(backup.strOut, strDigest + "\n");
    EXPECT_EQ(Md5sumOf(strCopy), strDigest);

    const CliResult verify = Run({"verify", strImage, loop.Path(), "--yes", "--unprotect"});
    EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    EXPECT_EQ(verify.strOut, strDigest + "\n");
    EXPECT_NE(verify.strErr.find("Match. 16.0MByte"), std::string::npos) << verify.strErr;

    const CliResult md5 = Run({"md5", strCopy});
    EXPECT_EQ(md5.strOut, strDigest + "\n");
  }
}

// A compressed image with a published checksum beside it: Restore and
// Verify check it as they read the image. A mismatch is found only after the
// Restore wrote the disk, so the disk holds the image, the digest is printed,
// and the result is the last line; a list that gives the image two digests
// refuses the Restore before the disk is touched.
TEST_F(CliOperations, PublishedChecksumIsCheckedAsTheImageIsRead) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::string strImage = WriteFile("card.img", RandomBytes(8 * MIB, 11));
  const std::string strDigest = Md5sumOf(strImage);
  const std::string strCd = "cd '" + m_dir.string() + "' && ";
  ASSERT_EQ(std::system((strCd + "xz -T1 -k card.img && sha256sum card.img.xz > SHA256SUMS").c_str()), 0);
  const std::string strXz = (m_dir / "card.img.xz").string();

  CliResult restore = Run({"restore", strXz, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(restore.nExit, 0) << restore.strErr;
  EXPECT_EQ(restore.strOut, strDigest + "\n");
  EXPECT_TRUE(restore.strErr.ends_with("\nSHA256SUMS: card.img.xz matches (SHA-256 of the file)\n")) << restore.strErr;

  // The image's own SHA-256 in a list named with --sums, for Verify.
  ASSERT_EQ(std::system((strCd + "echo \"$(sha256sum < card.img | cut -c1-64)  card.img.xz\" > list").c_str()), 0);
  const CliResult verify =
      Run({"verify", "--sums", (m_dir / "list").string(), strXz, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(verify.nExit, 0) << verify.strErr;
  EXPECT_TRUE(verify.strErr.ends_with(": card.img.xz matches (SHA-256 of the image)\n")) << verify.strErr;

  // A tampered bare digest in a file named after the image comes first.
  ASSERT_EQ(std::system((strCd + "sha256sum < card.img | cut -c1-64 | tr 0-9a-f 1-9a-f0 > card.img.xz.sha256").c_str()),
            0);
  restore = Run({"restore", strXz, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(restore.nExit, 1) << restore.strErr;
  EXPECT_EQ(restore.strOut, strDigest + "\n");
  EXPECT_NE(restore.strErr.find("Writing has completed. 8.0MByte\n"), std::string::npos) << restore.strErr;
  EXPECT_TRUE(restore.strErr.ends_with("\ncard.img.xz.sha256: card.img.xz DOES NOT MATCH\n")) << restore.strErr;
  EXPECT_EQ(Md5sumOf(loop.Path()), strDigest);

  ASSERT_EQ(std::system((strCd + "sha256sum card.img.xz > card.img.xz.sha256 && "
                                 "sha256sum card.img | sed 's/card.img$/card.img.xz/' >> card.img.xz.sha256").c_str()),
            0);
  restore = Run({"restore", strXz, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(restore.nExit, 1) << restore.strErr;
  EXPECT_EQ(restore.strOut, "");
  EXPECT_TRUE(restore.strErr.ends_with("card.img.xz.sha256: card.img.xz is listed with different digests\n"))
      << restore.strErr;
  EXPECT_EQ(restore.strErr.find("Writing"), std::string::npos) << restore.strErr;
}

TEST_F(CliOperations, VerifyRightAfterRestoreChecksTheDevice) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes data = RandomBytes(8 * MIB, 7);
  const std::string strImage = WriteFile("image.vrk", data);
  // Another opener keeps the kernel from dropping the device's pages when
  // vodrak-cli closes it.
  const int fdHeld = ::open(loop.Path().c_str(), O_RDONLY);
  ASSERT_GE(fdHeld, 0);
  ASSERT_EQ(Run({"restore", strImage, loop.Path(), "--yes", "--unprotect"}).nExit, 0);
  // Change the medium behind the kernel's cached pages of the device.
  Bytes changed(512, 0x5A);
  loop.WriteBacking(3 * MIB, changed);
  const CliResult verify = Run({"verify", strImage, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(verify.nExit, 1);
  EXPECT_EQ(verify.strOut, "");
  EXPECT_NE(verify.strErr.find("Does not match."), std::string::npos) << verify.strErr;
  std::size_t nFirst = 3 * MIB;
  while (data[nFirst] == 0x5A) ++nFirst;
  EXPECT_NE(verify.strErr.find("vodrak-cli verify: first difference at byte " + std::to_string(nFirst) +
                               " (sector " + std::to_string(nFirst / 512) + ")\n"),
            std::string::npos)
      << verify.strErr;
  // Read again from the medium, the changed bytes stay as they are.
  EXPECT_NE(verify.strErr.find("the card holds different data.\n"), std::string::npos) << verify.strErr;
  ::close(fdHeld);
}

TEST_F(CliOperations, VerifyNamesTheVolumeThatHoldsTheDifference) {
  VODRAK_REQUIRE_ROOT();
  // Two partitions: 1 MiB to 3 MiB and 3 MiB to 7 MiB.
  LoopDevice loop(LoopOptions().Bytes(8 * MIB).Partition(2048, 4096).Partition(6144, 8192));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  if (!loop.HasPartition(2)) GTEST_SKIP() << "the kernel made no partitions of the loop device";
  const std::string strImage = WriteFile("image.vrk", ReadFile(loop.BackingFile()));
  struct Case {
    std::uint64_t nAt;
    std::string strWhere;
  } cases[] = {
      {4 * MIB + 100, "volume " + loop.PartitionName(2)},
      {7 * MIB + 3, "outside every volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nAt);
    Bytes image = ReadFile(strImage);
    loop.WriteBacking(c.nAt, Bytes{static_cast<std::uint8_t>(image[c.nAt] ^ 0x21)});
    const CliResult verify = Run({"verify", strImage, loop.Path(), "--yes", "--unprotect"});
    EXPECT_EQ(verify.nExit, 1);
    EXPECT_NE(verify.strErr.find("vodrak-cli verify: first difference at byte " + std::to_string(c.nAt) +
                                 " (sector " + std::to_string(c.nAt / 512) + ", " + c.strWhere + ")\n"),
              std::string::npos)
        << verify.strErr;
    EXPECT_NE(verify.strErr.find("the card holds different data.\n"), std::string::npos) << verify.strErr;
    loop.WriteBacking(c.nAt, Bytes{image[c.nAt]});
  }
}

// A completed Restore says the card can be removed; with --eject it asks
// udisks2 to power the drive off. A loop device has no drive to power off
// (and there may be no udisks2 at all): the refusal is told, and the
// Restore, which wrote everything, still counts as completed.
TEST_F(CliOperations, RestoreTellsTheCardCanBeRemovedAndEjectTellsARefusal) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(4 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::string strImage = WriteFile("image.vrk", RandomBytes(4 * MIB, 3));
  const CliResult plain = Run({"restore", strImage, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(plain.nExit, 0) << plain.strErr;
  EXPECT_NE(plain.strErr.find("vodrak-cli restore: Everything is written: the card can be removed.\n"),
            std::string::npos)
      << plain.strErr;
  const CliResult eject = Run({"restore", strImage, loop.Path(), "--yes", "--unprotect", "--eject"});
  EXPECT_EQ(eject.nExit, 0) << eject.strErr;
  EXPECT_NE(eject.strErr.find("vodrak-cli restore: Everything is written, but the drive could not be powered off: "),
            std::string::npos)
      << eject.strErr;
  EXPECT_EQ(Run({"verify", strImage, loop.Path(), "--yes", "--unprotect", "--eject"}).nExit, 2);
}

TEST_F(CliOperations, FillWithZerosReadsBackAsZeros) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, RandomBytes(8 * MIB, 3));
  const CliResult fill = Run({"restore", "00", loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(fill.nExit, 0) << fill.strErr;
  EXPECT_EQ(fill.strOut, "");  // a fill has no digest
  EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), Bytes(8 * MIB, 0));
  const CliResult ff = Run({"restore", "ff", loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(ff.nExit, 0) << ff.strErr;
  EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), Bytes(8 * MIB, 0xFF));
}

TEST_F(CliOperations, ReadOnlyDeviceShowsTheSystemTextThenTheWriteErrorAndWritesNothing) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB).ReadOnly());
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, RandomBytes(8 * MIB, 4));
  const Bytes before = loop.ReadBacking(0, 8 * MIB);
  const std::string strImage = WriteFile("image.vrk", RandomBytes(8 * MIB, 5));
  const std::vector<std::vector<std::string>> runs = {
      {"restore", strImage, loop.Path(), "--yes", "--unprotect"},
      {"restore", "00", loop.Path(), "--yes", "--unprotect"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[1]);
    const CliResult restore = Run(args);
    EXPECT_EQ(restore.nExit, 1);
    EXPECT_EQ(restore.strOut, "");
    // The device opened; its first write was refused.
    const std::size_t nText = restore.strErr.find("Read-only file system");
    const std::size_t nCaption =
        restore.strErr.find("A disk write-write error occurred. Writing has cancelled.(0.0MB)");
    ASSERT_NE(nText, std::string::npos) << restore.strErr;
    ASSERT_NE(nCaption, std::string::npos) << restore.strErr;
    EXPECT_LT(nText, nCaption) << restore.strErr;
    EXPECT_EQ(restore.strErr.find("Cannot open the selected drive."), std::string::npos) << restore.strErr;
    // After the caption, the line that says why and where.
    const std::size_t nReason =
        restore.strErr.find("vodrak-cli restore: the disk (" + loop.Path() + "): Read-only file system at byte 0\n");
    ASSERT_NE(nReason, std::string::npos) << restore.strErr;
    EXPECT_GT(nReason, nCaption) << restore.strErr;
    EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), before);
  }
  // Reading it is fine.
  EXPECT_EQ(Run({"backup", loop.Path(), (m_dir / "copy.vrk").string(), "--yes", "--unprotect"}).nExit, 0);
}

TEST_F(CliOperations, RestoreDismountsAMountedVolume) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(32 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  // Mounted at two places: each is named.
  const std::string strFirst = loop.Mount();
  const std::string strSecond = loop.Mount();
  ASSERT_NE(strFirst, "");
  ASSERT_NE(strSecond, "");
  const std::string strImage = WriteFile("image.vrk", RandomBytes(32 * MIB, 9));
  const CliResult restore = Run({"restore", strImage, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(restore.nExit, 0) << restore.strErr;
  EXPECT_FALSE(loop.IsMounted());
  EXPECT_EQ(Md5sumOf(loop.Path()), Md5sumOf(strImage));
  // Each said once, with the device and where it was mounted.
  for (const std::string& strMountPoint : {strFirst, strSecond}) {
    const std::string strLine = "vodrak-cli restore: unmounted " + loop.Path() + " from " + strMountPoint + "\n";
    const std::size_t nAt = restore.strErr.find(strLine);
    EXPECT_NE(nAt, std::string::npos) << restore.strErr;
    EXPECT_EQ(restore.strErr.find(strLine, nAt + 1), std::string::npos) << restore.strErr;
  }
  // A disk with nothing mounted has nothing to say.
  const CliResult again = Run({"restore", strImage, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(again.nExit, 0) << again.strErr;
  EXPECT_EQ(again.strErr.find("unmounted"), std::string::npos) << again.strErr;
}

TEST_F(CliOperations, QuestionsWithoutYesOrATerminalCountAsNo) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes before = loop.ReadBacking(0, 8 * MIB);
  const std::string strImage = WriteFile("image.vrk", RandomBytes(8 * MIB, 11));
  const CliResult restore = Run({"restore", strImage, loop.Path(), "--unprotect"});
  EXPECT_EQ(restore.nExit, 3);
  EXPECT_NE(restore.strErr.find("Writes a image file to the disk you selected."), std::string::npos);
  EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), before);
  EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), before);
}

// A fixed disk without --unprotect is refused before any question is asked,
// with a word on how to accept it; --yes changes nothing about that.
TEST_F(CliOperations, FixedDiskWithoutUnprotectIsRefusedBeforeAnyQuestion) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes before = loop.ReadBacking(0, 8 * MIB);
  // Smaller than the disk, so that Restore and Verify would ask about it.
  const std::string strImage = WriteFile("image.vrk", RandomBytes(4 * MIB, 12));
  const std::string strBackup = (m_dir / "copy.vrk").string();
  struct Case {
    const char* pszCommand;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"restore", {"restore", strImage, loop.Path()}},
      {"restore", {"restore", strImage, loop.Path(), "--yes"}},
      {"verify", {"verify", strImage, loop.Path()}},
      {"backup", {"backup", loop.Path(), strBackup}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.nExit, 1);
    const std::size_t nTarget = r.strErr.find("\n");
    ASSERT_NE(nTarget, std::string::npos) << r.strErr;
    // The line naming the target, then the refusal and nothing else.
    EXPECT_EQ(r.strErr.substr(nTarget + 1),
              "It's a hard Disk\nvodrak-cli " + std::string(c.pszCommand) + ": --unprotect accepts fixed disks\n");
  }
  EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), before);
  EXPECT_FALSE(fs::exists(strBackup));
}

// No to the question about a disk over 4 GiB is a decline like any other
// question's No: exit 3, and the image path is left alone.
TEST_F(CliOperations, DecliningTheLargeDiskQuestionOnATerminalExitsAsDeclined) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(4096 * MIB + 512));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::string strImage = (m_dir / "large.vrk").string();
  CCliTerminal terminal;
  ASSERT_TRUE(terminal.Start({"backup", loop.Path(), strImage, "--unprotect"}));
  ASSERT_TRUE(terminal.WaitFor("The target disk size is over 4GB.")) << terminal.Tail();
  ASSERT_TRUE(terminal.WaitFor("Do you want to continue? [y/n] ")) << terminal.Tail();
  ASSERT_TRUE(terminal.Type("n"));
  EXPECT_EQ(terminal.ExitStatus(), 3) << terminal.Tail();
  EXPECT_FALSE(fs::exists(strImage));
}

TEST_F(CliOperations, DiskWithPartitionsIsNamedByItselfOrAnyOfItsVolumes) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB).Partition(2048, 4096).Partition(8192, 4096));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  if (!loop.HasPartition(2)) GTEST_SKIP() << "skipped: the kernel made no partitions of the loop device";
  const std::string strDigest = Md5sumOf(loop.Path());
  const std::string strLink = (m_dir / "by-id-link").string();
  fs::create_symlink(loop.Path(), strLink);
  for (const std::string& strDisk : {loop.Path(), strLink, loop.PartitionName(2), "/dev/" + loop.PartitionName(1)}) {
    SCOPED_TRACE(strDisk);
    const CliResult r = Run({"backup", strDisk, (m_dir / "copy.vrk").string(), "--yes", "--unprotect"});
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, strDigest + "\n");  // always the whole disk
    // Named first, before any question: the whole disk, and for a volume
    // that the whole disk holding it is the target.
    EXPECT_EQ(r.strErr.rfind("vodrak-cli backup: the whole disk " + loop.Path() + " (8.0 MB, 8388608 bytes; loop device of ", 0),
              0u) << r.strErr;
    const bool bVolume = strDisk.find(loop.PartitionName(1).substr(0, loop.Name().size() + 1)) != std::string::npos;
    EXPECT_EQ(r.strErr.find("is only a volume of it, and the whole disk is the target") != std::string::npos, bVolume) << r.strErr;
  }
  // The bare name of a disk whose volumes are partitions is no volume name.
  EXPECT_EQ(Run({"backup", loop.Name(), (m_dir / "copy.vrk").string(), "--yes", "--unprotect"}).nExit, 2);
}

// DISK is matched by device number or an exact volume name, never by the
// last part of a path: whatever does not name a disk opens nothing.
TEST_F(CliOperations, ArgumentsThatNameNoDiskAreUsageErrorsAndTouchNothing) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(4 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes before = loop.ReadBacking(0, 4 * MIB);
  fs::create_directories(m_dir / "fake");
  const std::string strFake = WriteFile("fake/" + loop.Name(), Bytes(16, 1));
  struct Case {
    std::string strDisk;
    const char* pszWhy;
  };
  const Case cases[] = {
      {"/no/such/dir/" + loop.Name(), "No such file or directory"},
      {strFake, "not a block device"},
      {"fake/" + loop.Name(), "No such file or directory"},  // relative to where it runs
      {"loop", "no such volume"},
      {loop.Name().substr(1), "no such volume"},
      {"/dev/null", "not a block device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strDisk);
    const CliResult r = Run({"restore", "00", c.strDisk, "--unprotect", "--yes"});
    EXPECT_EQ(r.nExit, 2) << r.strErr;
    EXPECT_EQ(r.strErr, "vodrak-cli restore: " + c.strDisk + ": " + r.strErr.substr(22 + c.strDisk.size()));
    EXPECT_NE(r.strErr.find(c.pszWhy), std::string::npos) << r.strErr;
  }
  EXPECT_EQ(loop.ReadBacking(0, 4 * MIB), before);
  EXPECT_EQ(ReadFile(strFake), Bytes(16, 1));
}

// A refusal leaves every mount as it found it: the checks that can refuse
// run before anything is unmounted.
TEST_F(CliOperations, RefusedRestoreLeavesTheMountedVolumeMounted) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(16 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  const std::string strMount = loop.Mount();
  ASSERT_NE(strMount, "");
  const std::string strImage = WriteFile("image.vrk", RandomBytes(16 * MIB, 3));

  const CliResult fixed = Run({"restore", strImage, loop.Path(), "--yes"});
  EXPECT_EQ(fixed.nExit, 1);
  EXPECT_NE(fixed.strErr.find("It's a hard Disk"), std::string::npos) << fixed.strErr;
  EXPECT_TRUE(loop.IsMounted());

  // An image stored on the disk it would overwrite is refused before the
  // volume holding it is unmounted.
  const std::string strOnDisk = strMount + "/inside.vrk";
  std::filesystem::copy_file(strImage, strOnDisk);
  const CliResult inside = Run({"restore", strOnDisk, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(inside.nExit, 1);
  EXPECT_NE(inside.strErr.find("The image file is stored on the selected disk."), std::string::npos) << inside.strErr;
  EXPECT_TRUE(loop.IsMounted());
  EXPECT_TRUE(fs::exists(strOnDisk));
}

// An image larger than the disk, agreed to, fills the disk from the image's
// start; one line says how much of the image was left out. An image that
// fits says nothing of the kind.
TEST_F(CliOperations, RestoreOfALargerImageSaysHowMuchWasWritten) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(2 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes image = RandomBytes(8 * MIB, 21);
  const std::string strLarge = WriteFile("large.img", image);
  const CliResult large = Run({"restore", strLarge, loop.Path(), "--yes", "--unprotect"});
  EXPECT_EQ(large.nExit, 0) << large.strErr;
  EXPECT_NE(large.strErr.find("vodrak-cli restore: only the first 2.0 MB of the image's 8.0 MB were written\n"),
            std::string::npos)
      << large.strErr;
  EXPECT_EQ(loop.ReadBacking(0, 2 * MIB), Bytes(image.begin(), image.begin() + 2 * MIB));
  const CliResult exact = Run({"restore", WriteFile("exact.img", RandomBytes(2 * MIB, 22)), loop.Path(), "--yes",
                               "--unprotect"});
  EXPECT_EQ(exact.nExit, 0) << exact.strErr;
  EXPECT_EQ(exact.strErr.find("only the first"), std::string::npos) << exact.strErr;
}

// An image to read that is not there: after the program's own words, one
// line names what was looked for and gives the system's reason. Backup makes
// its image, and a fill reads none, so they say nothing of the kind.
TEST_F(CliOperations, MissingImageIsNamedWithTheSystemsReason) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(1 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::string strMissing = (m_dir / "no-such.img").string();
  const std::string strUnderFile = WriteFile("plain.img", Bytes(10)) + "/card.img";
  struct Case {
    const char* pszCommand;
    std::string strImage;
    const char* pszReason;
  };
  const Case cases[] = {
      {"restore", strMissing, "No such file or directory"},
      {"verify", strMissing, "No such file or directory"},
      {"restore", strUnderFile, "Not a directory"},
      {"verify", strUnderFile, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszCommand) + " " + c.strImage);
    const CliResult r = Run({c.pszCommand, c.strImage, loop.Path(), "--yes", "--unprotect"});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.strErr.find("Select a target image file.\nvodrak-cli " + std::string(c.pszCommand) + ": " +
                            c.strImage + ": " + c.pszReason + "\n"),
              std::string::npos)
        << r.strErr;
  }
  // A Backup refused for its name says nothing of a missing file.
  const CliResult backup = Run({"backup", loop.Path(), (m_dir / "card.img.lz4").string(), "--yes", "--unprotect"});
  EXPECT_EQ(backup.nExit, 1) << backup.strErr;
  EXPECT_EQ(backup.strErr.find("No such file"), std::string::npos) << backup.strErr;
}

// An image to read must be a regular file; anything else is refused before
// the disk is opened, and a pipe cannot hang the run.
TEST_F(CliOperations, ImageThatIsNoRegularFileIsRefusedBeforeTheDiskIsOpened) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(4 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, RandomBytes(4 * MIB, 5));
  const Bytes before = loop.ReadBacking(0, 4 * MIB);
  const std::string strFifo = (m_dir / "fifo").string();
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  const std::string strLink = (m_dir / "null-link").string();
  fs::create_symlink("/dev/null", strLink);
  for (const std::string& strImage : {std::string("/dev/null"), std::string("/dev/stdin"), loop.Path(), strFifo,
                                      strLink, m_dir.string()}) {
    for (const char* pszCommand : {"restore", "verify"}) {
      SCOPED_TRACE(std::string(pszCommand) + " " + strImage);
      const CliResult r = Run({pszCommand, strImage, loop.Path(), "--yes", "--unprotect"});
      EXPECT_EQ(r.nExit, 1) << r.strErr;
      EXPECT_NE(r.strErr.find("This is not an image file"), std::string::npos) << r.strErr;
      EXPECT_EQ(r.strErr.find("completed"), std::string::npos) << r.strErr;
    }
  }
  EXPECT_EQ(loop.ReadBacking(0, 4 * MIB), before);
}

// A whole disk's image holds its keys and passwords: Backup makes a new
// image readable by its owner alone, whatever the usual umask lets through,
// and one that replaces an image keeps that image's mode.
TEST_F(CliOperations, BackupMakesANewImagePrivateAndAReplacedOneKeepsItsMode) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(1 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const mode_t nOldMask = ::umask(022);
  for (const char* pszName : {"card.vrk", "card.vrk.xz"}) {
    const std::string strImage = (m_dir / pszName).string();
    const auto backup = [&] {
      const CliResult r = Run({"backup", loop.Path(), strImage, "--yes", "--unprotect"});
      EXPECT_EQ(r.nExit, 0) << r.strErr;
      return fs::status(strImage).permissions();
    };
    SCOPED_TRACE(pszName);
    EXPECT_EQ(backup(), fs::perms(0600));
    EXPECT_EQ(backup(), fs::perms(0600));
    fs::permissions(strImage, fs::perms(0640));
    EXPECT_EQ(backup(), fs::perms(0640));
  }
  ::umask(nOldMask);
}

// The output of strCommand run with the shell in dir, and its exit status.
std::pair<std::string, int> ShellOutput(const fs::path& dir, const std::string& strCommand) {
  FILE* pPipe = ::popen(("cd '" + dir.string() + "' && " + strCommand).c_str(), "r");
  if (!pPipe) return {"", -1};
  std::string strOut;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0;) strOut.append(buffer, n);
  return {strOut, ::pclose(pPipe)};
}

// Backup writes what the image's name says: every compressed format it
// writes, as the standard tools read it back, and a raw image otherwise.
// A name that promises a format it does not write is refused before the
// disk is opened, and no file appears.
TEST_F(CliOperations, BackupWritesWhatTheNameSaysOrRefusesTheName) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, RandomBytes(3 * MIB, 21));
  const std::string strDigest = Md5sumOf(loop.Path());
  const std::pair<const char*, const char*> written[] = {
      {"copy.img.zst", "zstd -dc"}, {"copy.img.xz", "xz -dc"},  {"copy.img.gz", "gzip -dc"},
      {"copy.img.bz2", "bzip2 -dc"}, {"copy.img.zip", "unzip -p"}, {"copy.vrk", "cat"},
  };
  for (const auto& [pszName, pszDecode] : written) {
    SCOPED_TRACE(pszName);
    const CliResult r = Run({"backup", loop.Path(), (m_dir / pszName).string(), "--yes", "--unprotect"});
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, strDigest + "\n");
    const auto [strToolDigest, nStatus] = ShellOutput(m_dir, std::string(pszDecode) + " " + pszName + " | md5sum");
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(strToolDigest.substr(0, 32), strDigest);
    EXPECT_EQ(Run({"md5", (m_dir / pszName).string()}).strOut, strDigest + "\n");
  }
  for (const char* pszName : {"copy.img.lz4", "copy.img.7z", "copy.img.lzma", "copy.tar.gz"}) {
    SCOPED_TRACE(pszName);
    const CliResult r = Run({"backup", loop.Path(), (m_dir / pszName).string(), "--yes", "--unprotect"});
    EXPECT_EQ(r.nExit, 1) << r.strErr;
    EXPECT_EQ(r.strOut, "");
    EXPECT_NE(r.strErr.find("zstd (.zst), xz (.xz), gzip (.gz), bzip2 (.bz2), zip (.zip)\n" +
                            (m_dir / pszName).string() + "\n"),
              std::string::npos)
        << r.strErr;
    EXPECT_EQ(r.strErr.find("reading"), std::string::npos) << "the disk was read: " << r.strErr;
    EXPECT_FALSE(fs::exists(m_dir / pszName));
  }
}

TEST_F(CliOperations, UnknownDiskIsRefused) {
  const CliResult r = Run({"backup", "/dev/no-such-disk", (m_dir / "x.vrk").string(), "--yes"});
  EXPECT_EQ(r.nExit, 2);
  EXPECT_EQ(r.strErr, "vodrak-cli backup: /dev/no-such-disk: No such file or directory\n");
  EXPECT_FALSE(fs::exists(m_dir / "x.vrk"));
}

// Bytes the process has handed to write calls so far (/proc/PID/io).
std::uint64_t BytesWrittenBy(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string strKey;
  std::uint64_t nValue = 0;
  while (io >> strKey >> nValue)
    if (strKey == "wchar:") return nValue;
  return 0;
}

// Waits until fnUnderWay says the copy has begun (at most ten seconds),
// then sends nSignal to pid.
void SignalOnceUnderWay(pid_t pid, int nSignal, const std::function<bool()>& fnUnderWay) {
  for (int i = 0; i < 2000 && !fnUnderWay(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, nSignal);
}

// The megabytes of a "...(12.3MB)" caption in strErr; -1 when there is none.
double CaptionMegabytes(const std::string& strErr, const std::string& strText) {
  const std::size_t at = strErr.find(strText + "(");
  if (at == std::string::npos) return -1;
  return std::stod(strErr.substr(at + strText.size() + 1));
}

// Without a terminal, Ctrl-C ends a Backup as a confirmed cancel; SIGTERM and
// SIGHUP do so always. The image keeps whole chunks of the disk, and the
// process dies by the signal, so a calling shell sees it.
TEST_F(CliOperations, StopSignalCancelsABackupLeavesWholeChunksAndEndsTheProcess) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(1024 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, RandomBytes(64 * MIB, 13));
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(nSignal);
    const std::string strCopy = (m_dir / ("copy" + std::to_string(nSignal) + ".vrk")).string();
    // Once the copy is under way: the image has begun to grow.
    const CliResult r = Run({"backup", loop.Path(), strCopy, "--yes", "--unprotect"}, [&](pid_t pid) {
      SignalOnceUnderWay(pid, nSignal, [&] {
        std::error_code error;
        return fs::file_size(strCopy, error) > 0 && !error;
      });
    });
    EXPECT_EQ(r.nSignal, nSignal) << r.strErr;
    EXPECT_EQ(r.strOut, "");
    EXPECT_NE(r.strErr.find("cancelled("), std::string::npos) << r.strErr;
    const Bytes copy = ReadFile(strCopy);
    EXPECT_GT(copy.size(), 0u);
    EXPECT_LT(copy.size(), 1024 * MIB);
    EXPECT_EQ(copy.size() % (100 * 512), 0u);
    EXPECT_EQ(copy, loop.ReadBacking(0, copy.size()));
  }
}

// A compressed Backup ended by SIGTERM leaves a file that its format's tool
// finds sound, holding whole chunks from the start of the disk.
TEST_F(CliOperations, StopSignalEndsACompressedBackupWithASoundFile) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(1024 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  loop.WriteBacking(0, RandomBytes(64 * MIB, 17));
  struct Format {
    const char* pszName;
    const char* pszTest;
    const char* pszDecode;
  };
  const Format formats[] = {
      {"copy.img.zst", "zstd -q -t", "zstd -q -dc"}, {"copy.img.xz", "xz -t", "xz -dc"},
      {"copy.img.gz", "gzip -t", "gzip -dc"},        {"copy.img.bz2", "bzip2 -t", "bzip2 -dc"},
      {"copy.img.zip", "unzip -tq", "unzip -p"},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.pszName);
    const std::string strCopy = (m_dir / f.pszName).string();
    // Once the copy is under way: the compressor has put out its first bytes.
    const CliResult r = Run({"backup", loop.Path(), strCopy, "--yes", "--unprotect"}, [&](pid_t pid) {
      SignalOnceUnderWay(pid, SIGTERM, [&] {
        std::error_code error;
        return fs::file_size(strCopy, error) > 0 && !error;
      });
    });
    EXPECT_EQ(r.nSignal, SIGTERM) << r.strErr;
    EXPECT_NE(r.strErr.find("cancelled("), std::string::npos) << r.strErr;
    EXPECT_EQ(ShellOutput(m_dir, std::string(f.pszTest) + " " + f.pszName + " 2>&1").second, 0);
    const auto [strDecoded, nStatus] = ShellOutput(m_dir, std::string(f.pszDecode) + " " + f.pszName);
    EXPECT_EQ(nStatus, 0);
    EXPECT_GT(strDecoded.size(), 0u);
    EXPECT_LT(strDecoded.size(), 1024 * MIB);
    EXPECT_EQ(strDecoded.size() % (100 * 512), 0u);
    const Bytes start = loop.ReadBacking(0, strDecoded.size());
    EXPECT_TRUE(strDecoded == std::string(start.begin(), start.end()));
  }
}

// A Restore or fill ended by a signal flushes what it wrote before it dies:
// the loop device's backing file, read past the device's own cache, holds
// every megabyte the cancelled caption counts.
TEST_F(CliOperations, StopSignalDuringAWriteLeavesWhatWasWrittenOnTheDevice) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(512 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes head = RandomBytes(64 * MIB, 17);
  const std::string strImage = WriteFile("image.vrk", head);
  fs::resize_file(strImage, 512 * MIB);
  struct Case {
    bool bFill;  // fill with FF instead of writing the image
    int nSignal;
  };
  const Case cases[] = {{false, SIGTERM}, {false, SIGINT}, {true, SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.bFill ? "fill " : "restore ") << c.nSignal);
    loop.WriteBacking(0, Bytes(64 * MIB, 0x5A));
    // Another opener keeps the kernel from flushing the device when
    // vodrak-cli closes it: only the program's own flush puts the data there.
    const int fdHeld = ::open(loop.Path().c_str(), O_RDONLY);
    ASSERT_GE(fdHeld, 0);
    const std::string strSource = c.bFill ? "FF" : strImage;
    const CliResult r = Run({"restore", strSource, loop.Path(), "--yes", "--unprotect"}, [&](pid_t pid) {
      SignalOnceUnderWay(pid, c.nSignal, [&] { return BytesWrittenBy(pid) > 4 * MIB; });
    });
    ::close(fdHeld);
    EXPECT_EQ(r.nSignal, c.nSignal) << r.strErr;
    const double dMegabytes = CaptionMegabytes(r.strErr, "Writing has cancelled");
    ASSERT_GT(dMegabytes, 0.0) << r.strErr;
    // The image's head is random for 64 MiB; a fill's bytes tell from the
    // disk's old ones anywhere before its end.
    const double dLimit = c.bFill ? 512.0 : 64.0;
    ASSERT_LT(dMegabytes, dLimit) << "the signal came too late for this test: " << r.strErr;
    const auto nWritten = static_cast<std::size_t>((dMegabytes - 0.1) * MIB);
    const Bytes expected = c.bFill ? Bytes(nWritten, 0xFF) : Bytes(head.begin(), head.begin() + nWritten);
    EXPECT_EQ(loop.ReadBacking(0, nWritten), expected);
  }
}

// Ctrl-C at a terminal reaches the shell and the program alike. A shell
// loop over disks stops only when the program dies by the signal; one that
// exits with a status after catching it makes bash go on to the next disk.
TEST_F(CliOperations, InterruptedShellLoopStopsAtTheRunningDisk) {
  VODRAK_REQUIRE_ROOT();
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "skipped: needs /bin/bash";
  LoopDevice loop(LoopOptions().Bytes(1024 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  // Data to copy: a raw image keeps all-zero blocks as holes, and the copy
  // must visibly grow before the signal comes.
  loop.WriteBacking(0, RandomBytes(64 * MIB, 23));
  const std::string strCopy = (m_dir / "copy").string();
  ProgramRun run;
  run.argv = {"/bin/bash", "-c", "for d in 1 2; do \"$0\" backup \"$1\" \"$2.$d\" --yes --unprotect; done",
              VODRAK_CLI_PATH, loop.Path(), strCopy};
  run.bOwnProcessGroup = true;
  run.fnWhileRunning = [&](pid_t pid) {
    SignalOnceUnderWay(-pid, SIGINT, [&] {
      std::error_code error;
      return fs::file_size(strCopy + ".1", error) > 0 && !error;
    });
  };
  const CliResult r = RunProgram(m_dir, run);
  EXPECT_EQ(r.nSignal, SIGINT) << r.strErr;
  EXPECT_NE(r.strErr.find("cancelled("), std::string::npos) << r.strErr;
  EXPECT_FALSE(fs::exists(strCopy + ".2")) << "the loop went on: " << r.strErr;
}

// Before a run nothing is open for writing: SIGTERM while a question waits
// on the terminal ends the process at once, with the terminal's mode back
// and the disk untouched.
TEST_F(CliOperations, TermWhileAQuestionWaitsEndsAtOnceAndRestoresTheTerminal) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const Bytes before = loop.ReadBacking(0, 8 * MIB);
  const std::string strImage = WriteFile("image.vrk", RandomBytes(8 * MIB, 19));
  CCliTerminal terminal;
  ASSERT_TRUE(terminal.Start({"restore", strImage, loop.Path(), "--unprotect"}));
  ASSERT_TRUE(terminal.WaitFor("[y/n] ")) << terminal.Tail();
  ::kill(terminal.Pid(), SIGTERM);
  EXPECT_EQ(terminal.EndingSignal(), SIGTERM) << terminal.Tail();
  struct termios after {};
  ASSERT_EQ(::tcgetattr(terminal.Master(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), terminal.ModeBefore().c_lflag & (ICANON | ECHO));
  EXPECT_EQ(loop.ReadBacking(0, 8 * MIB), before);
}

// "--" ends the options, so names that begin with '-' can be given.
TEST_F(CliOperations, DoubleDashLetsAnImageNameBeginWithADash) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::string strDigest = Md5sumOf(loop.Path());
  ProgramRun run;
  run.argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir.string(), VODRAK_CLI_PATH,
              "backup", "--yes", "--unprotect", "--", loop.Path(), "-x.vrk"};
  const CliResult backup = RunProgram(m_dir, run);
  EXPECT_EQ(backup.nExit, 0) << backup.strErr;
  EXPECT_EQ(backup.strOut, strDigest + "\n");
  EXPECT_EQ(Md5sumOf((m_dir / "-x.vrk").string()), strDigest);
  run.argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir.string(), VODRAK_CLI_PATH,
              "verify", "--unprotect", "--yes", "--", "-x.vrk", loop.Path()};
  const CliResult verify = RunProgram(m_dir, run);
  EXPECT_EQ(verify.nExit, 0) << verify.strErr;
  EXPECT_EQ(verify.strOut, strDigest + "\n");
}

// What a script reads from standard output must arrive there; a write that
// fails is a failure with the system's reason.
TEST_F(CliOperations, StandardOutputThatCannotBeWrittenIsAFailure) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::vector<std::vector<std::string>> runs = {
      {"list", "--all"},
      {"backup", loop.Path(), (m_dir / "copy.vrk").string(), "--yes", "--unprotect"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    ProgramRun run;
    run.argv = {VODRAK_CLI_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.strStdout = "/dev/full";
    const CliResult r = RunProgram(m_dir, run);
    EXPECT_EQ(r.nExit, 1) << r.strErr;
    EXPECT_NE(r.strErr.find("vodrak-cli: standard output: No space left on device\n"), std::string::npos)
        << r.strErr;
  }
}

}  // namespace
