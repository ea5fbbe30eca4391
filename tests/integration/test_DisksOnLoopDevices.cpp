/*
 * Integration tests that drive disk listing, opening and raw I/O against real kernel loop devices,
 * so most of them need root. Each test builds a LoopDevice with a chosen size, sector size,
 * partition table or read-only flag. It then checks DiskAccess, the seam from GetDeviceSeam or the
 * vodrak-cli binary against that device. A CScriptedMessageBox captures the message boxes, so a
 * refusal can be compared with a loaded message text. Label rebuilds the exact list text each test
 * expects.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../unit/RecordingHost.h"
#include "LoopDevice.h"
#include "app/Messages.h"
#include "device/linux/LinuxDeviceSeam.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/run/OperationRun.h"

namespace {

constexpr std::uint64_t MIB = 1 << 20;

std::string Text(unsigned nId, const char* pszKey) { return LoadMessage(nId, pszKey); }

std::string Label(const std::string& strVolume, int nDisk, int nPartition, const char* pszSize,
                  const char* pszType) {
  return strVolume + ":(" + std::to_string(nDisk) + "," + std::to_string(nPartition) + ") " +
         pszSize + " (" + pszType + ")";
}

// The labels of `vodrak-cli list`: each line's text up to its first tab.
std::vector<std::string> Labels(const std::string& strText) {
  std::vector<std::string> labels;
  std::size_t nStart = 0;
  // Only lines ending in '\n' are taken, so a last line without a newline is dropped; a line with
  // no tab is kept whole, since find returns npos and substr then takes everything.
  for (std::size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
    const std::string strLine = strText.substr(nStart, nEnd - nStart);
    labels.push_back(strLine.substr(0, strLine.find('\t')));
  }
  return labels;
}

LoopOptions TwoPartitions() {
  // The second partition starts at 2048 + 40960 = 43008, right where the first ends.
  return LoopOptions().Bytes(64 * MIB).Partition(2048, 40960).Partition(43008, 40960);
}

// The do/while(0) wrapper makes the macro a single statement; a missing second partition node is
// taken to mean the kernel made no partitions, and the test is skipped rather than failed.
#define REQUIRE_PARTITIONS(loop)                                                          \
  do {                                                                                    \
    if (!(loop).HasPartition(2))                                                          \
      GTEST_SKIP() << "skipped: this kernel made no partitions of the loop device (no "  \
                      "partition-table support built in)";                               \
  } while (0)

bool Contains(const std::vector<std::string>& lines, const std::string& strLine) {
  return std::find(lines.begin(), lines.end(), strLine) != lines.end();
}

// The three sizes bracket the unit switch: 64 MiB prints as "  64.0MB", exactly 1024 MiB still
// prints as "1024.0MB", and 4096 bytes more turns it into "   1.0GB".
TEST(DisksOnLoopDevices, ListShowsSizesAndLabelsThroughTheCli) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice small(LoopOptions().Bytes(64 * MIB));
  LoopDevice exact(LoopOptions().Bytes(1024 * MIB).SectorSize(4096));
  LoopDevice large(LoopOptions().Bytes(1024 * MIB + 4096));
  ASSERT_TRUE(small.Ok() && exact.Ok() && large.Ok()) << small.Error() << exact.Error() << large.Error();

  std::string strOutput;
  // stderr is discarded so that only list lines reach Labels.
  ASSERT_EQ(RunCommand(std::string(VODRAK_CLI_PATH) + " list --all 2>/dev/null", &strOutput), 0);
  const std::vector<std::string> lines = Labels(strOutput);
  EXPECT_TRUE(Contains(lines, Label(small.Name(), small.DiskSeq(), 0, "  64.0MB", "HDD"))) << strOutput;
  EXPECT_TRUE(Contains(lines, Label(exact.Name(), exact.DiskSeq(), 0, "1024.0MB", "HDD"))) << strOutput;
  EXPECT_TRUE(Contains(lines, Label(large.Name(), large.DiskSeq(), 0, "   1.0GB", "HDD"))) << strOutput;

  // Loop devices are fixed disks: the list without --all leaves them out.
  ASSERT_EQ(RunCommand(std::string(VODRAK_CLI_PATH) + " list 2>/dev/null", &strOutput), 0);
  // Any line for this device would start with its name followed by ':', so the absence of that
  // text proves it was left out.
  EXPECT_EQ(strOutput.find(small.Name() + ":"), std::string::npos) << strOutput;
}

TEST(DisksOnLoopDevices, PartitionsAreListedInOrderWithTheWholeDiskSize) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(TwoPartitions());
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  REQUIRE_PARTITIONS(loop);
  DiskAccess access;
  std::vector<CDiskinfo> list;
  // Other disks on the machine are listed too, so only entries whose disk number is this loop
  // device's diskseq are kept.
  access.EnumerateDisks(list, 1);
  std::vector<std::string> labels;
  for (const CDiskinfo& entry : list)
    if (entry.m_nDiskNumber == loop.DiskSeq()) labels.push_back(entry.m_strLabel);
  // Both partitions carry "  64.0MB", the whole disk's size, not their own.
  EXPECT_EQ(labels, (std::vector<std::string>{
                        Label(loop.PartitionName(1), loop.DiskSeq(), 1, "  64.0MB", "HDD"),
                        Label(loop.PartitionName(2), loop.DiskSeq(), 2, "  64.0MB", "HDD")}));
}

TEST(DisksOnLoopDevices, FourKibiByteSectorsAreTakenFromTheDevice) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(32 * MIB).SectorSize(4096));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  CScriptedMessageBox boxes;
  DiskAccess disk;
  ASSERT_EQ(disk.Open(loop.DiskSeq(), "", 0, 1, 1), 1);
  EXPECT_EQ(disk.m_nBytesPerSector, 4096u);
  // 32 MiB / 4096 = 8192 sectors, counted in the device's own sector size rather than 512.
  EXPECT_EQ(disk.m_nSectorCount, 32 * MIB / 4096);
  EXPECT_EQ(disk.m_nMediaType, FixedMedia);
  disk.Close();

  // A fixed disk without the protection removed.
  DiskAccess refused;
  // With a 0 as the last argument, the fixed disk is refused: Open returns 0 and exactly one box
  // with message 123 is shown.
  EXPECT_EQ(refused.Open(loop.DiskSeq(), "", 0, 1, 0), 0);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, Text(123, "HARDDISK"));
}

TEST(DisksOnLoopDevices, ReadOnlyDeviceOpensForWritingButRefusesTheWriteWithEROFS) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB).ReadOnly());
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  // Marks sector 1 of the backing file, then snapshots the first 2 MiB so that any write to the
  // device would show.
  loop.WriteBacking(512, std::vector<std::uint8_t>(512, 0x5A));
  const std::vector<std::uint8_t> before = loop.ReadBacking(0, 2 * MIB);
  CScriptedMessageBox boxes;
  {
    DiskAccess disk;
    ASSERT_EQ(disk.Open(loop.DiskSeq(), loop.Name(), 1, 1, 1), 1);
    EXPECT_TRUE(boxes.m_asked.empty());
    // The kernel says EPERM; the seam names the card's protection instead.
    const std::vector<std::uint8_t> data(MIB, 0xC3);
    std::size_t nDone = 0;
    // The whole 1 MiB write is refused up front and nDone stays 0, while Flush on the same handle
    // still succeeds.
    EXPECT_EQ(GetDeviceSeam().WriteAt(disk.m_hDisk, 0, data.data(), data.size(), nDone), EROFS);
    EXPECT_EQ(nDone, 0u);
    EXPECT_EQ(GetDeviceSeam().Flush(disk.m_hDisk), 0);
    std::vector<std::uint8_t> sector(512);
    // Reads through the same handle still work and see the marker written to the backing file.
    ASSERT_EQ(GetDeviceSeam().ReadAt(disk.m_hDisk, 512, sector.data(), sector.size(), nDone), 0);
    EXPECT_EQ(sector, std::vector<std::uint8_t>(512, 0x5A));
  }
  // The backing file is byte for byte unchanged after the handle closes.
  EXPECT_EQ(loop.ReadBacking(0, 2 * MIB), before);
  DiskAccess disk;
  ASSERT_EQ(disk.Open(loop.DiskSeq(), "", 0, 1, 1), 1);
  std::vector<std::uint8_t> sector(512);
  std::size_t nDone = 0;
  ASSERT_EQ(GetDeviceSeam().ReadAt(disk.m_hDisk, 512, sector.data(), sector.size(), nDone), 0);
  EXPECT_EQ(nDone, 512u);
  EXPECT_EQ(sector, std::vector<std::uint8_t>(512, 0x5A));
}

TEST(DisksOnLoopDevices, OpenForWritingDismountsAWholeDiskVolumeAndHoldsIt) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(32 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  ASSERT_FALSE(loop.Mount().empty());
  CScriptedMessageBox boxes;
  {
    DiskAccess disk;
    ASSERT_EQ(disk.Open(loop.DiskSeq(), loop.Name(), 1, 1, 1), 1);
    EXPECT_TRUE(boxes.m_asked.empty());
    // The open took and still holds the volume; the two checks below prove the hold, since it can
    // neither be mounted nor opened a second time.
    EXPECT_EQ(disk.m_bLocked, 1);
    EXPECT_FALSE(loop.IsMounted());
    // Held: nothing can mount it or take it exclusively.
    EXPECT_TRUE(loop.Mount().empty());
    DiskAccess second;
    EXPECT_EQ(second.Open(loop.DiskSeq(), "", 1, 0, 1), 0);
    // The program's own writes go through.
    std::vector<std::uint8_t> data(512, 0xC3);
    std::size_t nDone = 0;
    EXPECT_EQ(GetDeviceSeam().WriteAt(disk.m_hDisk, 0, data.data(), data.size(), nDone), 0);
    EXPECT_EQ(GetDeviceSeam().Flush(disk.m_hDisk), 0);
    EXPECT_EQ(GetDeviceSeam().RereadPartitions(disk.m_hDisk), 0);
    disk.Close();
    // Every box shown counts as a failure and is reported by its text.
    for (const auto& box : boxes.m_asked) ADD_FAILURE() << box.first;
  }
  // The program's 512-byte write reached sector 0 of the backing file.
  EXPECT_EQ(loop.ReadBacking(0, 512), std::vector<std::uint8_t>(512, 0xC3));
  // ext4 leaves its first 1024 bytes unused: it mounts again.
  EXPECT_FALSE(loop.Mount().empty());
}

TEST(DisksOnLoopDevices, OpenForWritingDismountsEveryPartitionAndHoldsTheDisk) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(TwoPartitions());
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  REQUIRE_PARTITIONS(loop);
  ASSERT_TRUE(loop.MakeExt4(1));
  ASSERT_TRUE(loop.MakeExt4(2));
  ASSERT_FALSE(loop.Mount(1).empty());
  ASSERT_FALSE(loop.Mount(2).empty());
  CScriptedMessageBox boxes;
  {
    DiskAccess disk;
    // Opening by the name of partition 1 dismounts both partitions and holds the whole disk.
    ASSERT_EQ(disk.Open(loop.DiskSeq(), loop.PartitionName(1), 1, 1, 1), 1);
    EXPECT_EQ(disk.m_bLocked, 1);
    EXPECT_FALSE(loop.IsMounted(1));
    EXPECT_FALSE(loop.IsMounted(2));
    EXPECT_TRUE(loop.Mount(1).empty());
    EXPECT_TRUE(loop.Mount(2).empty());
  }
  EXPECT_TRUE(boxes.m_asked.empty());
  // Once that DiskAccess is destroyed, the hold is gone and partition 2 mounts again.
  EXPECT_FALSE(loop.Mount(2).empty());

  // The program's own hold on the partition it locked does not keep the
  // kernel from reading the partition table again after a restore.
  DiskAccess disk;
  ASSERT_EQ(disk.Open(loop.DiskSeq(), loop.PartitionName(1), 1, 1, 1), 1);
  EXPECT_EQ(GetDeviceSeam().RereadPartitions(disk.m_hDisk), 0);
  disk.Close();
  EXPECT_TRUE(boxes.m_asked.empty());
}

// The bind mount sits inside the first mount point, and the kernel refuses to unmount a mount
// point that still has one inside it, so the inner one must go first.
TEST(DisksOnLoopDevices, EveryMountPointOfTheVolumeGoesInnermostFirst) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(32 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  const std::string strDir = loop.Mount();
  ASSERT_FALSE(strDir.empty());
  // A second mount point of the same file system, inside the first, under a
  // name with a blank (mountinfo escapes it).
  const std::string strInner = strDir + "/inner dir";
  ASSERT_EQ(RunCommand("mkdir -p '" + strDir + "/source' '" + strInner + "'"), 0);
  ASSERT_TRUE(loop.MountWith("--bind '" + strDir + "/source'", strInner));
  CScriptedMessageBox boxes;
  DiskAccess disk;
  ASSERT_EQ(disk.Open(loop.DiskSeq(), loop.Name(), 1, 1, 1), 1);
  EXPECT_TRUE(boxes.m_asked.empty());
  EXPECT_EQ(disk.m_bLocked, 1);
  EXPECT_FALSE(loop.IsMounted());
}

TEST(DisksOnLoopDevices, OpenWithoutLockLeavesMountedVolumesAlone) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(32 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  ASSERT_FALSE(loop.Mount().empty());
  DiskAccess disk;
  // With these flags the open succeeds without unmounting anything.
  EXPECT_EQ(disk.Open(loop.DiskSeq(), loop.Name(), 0, 0, 1), 1);
  EXPECT_TRUE(loop.IsMounted());
}

TEST(DisksOnLoopDevices, AStaleDiskNumberOpensNothing) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const int nOld = loop.DiskSeq();
  // The same device, set up again, is a new disk with a new number.
  loop.Detach();
  ASSERT_TRUE(loop.Attach()) << loop.Error();
  ASSERT_NE(loop.DiskSeq(), nOld);
  CScriptedMessageBox boxes;
  DiskAccess stale;
  // The old number no longer matches the device behind the name; Open returns 0, shows
  // ERR_OPEN_DRIVE with "(<number>:E13h)", and leaves the handle at NO_HANDLE.
  EXPECT_EQ(stale.Open(nOld, loop.Name(), 1, 1, 1), 0);
  ASSERT_FALSE(boxes.m_asked.empty());
  EXPECT_EQ(boxes.m_asked.back().first,
            Text(120, "ERR_OPEN_DRIVE") + "(" + std::to_string(nOld) + ":E13h)");
  EXPECT_EQ(stale.m_hDisk, NO_HANDLE);
  DiskAccess current;
  // The current number opens the same device.
  EXPECT_EQ(current.Open(loop.DiskSeq(), "", 0, 0, 1), 1);
}

// The disk list saw the chosen disk under a name; by the time the disk is
// opened another disk answers to that name (a card swapped in the reader).
// The sysfs tree the back end reads is the look-up's view: the name with the
// chosen number, while the device opened under it carries its own. The
// operation is refused and nothing is written.
TEST(DisksOnLoopDevices, ADiskSwappedBetweenTheLookUpAndTheOpenIsNeverWritten) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const int nChosen = loop.DiskSeq();
  loop.Detach();
  ASSERT_TRUE(loop.Attach()) << loop.Error();
  ASSERT_NE(loop.DiskSeq(), nChosen);

  namespace fs = std::filesystem;
  // The fake sysfs root is named with the process id so concurrent runs do not share it.
  const fs::path root = fs::temp_directory_path() / ("vodrak_sysfs_" + std::to_string(::getpid()));
  const fs::path disk = root / "block" / loop.Name();
  fs::create_directories(disk);
  fs::create_directories(root / "dev" / "block");
  std::string strDev;
  // The sysfs dev file holds the device's "major:minor" text, reused as the link name below.
  std::getline(std::ifstream("/sys/block/" + loop.Name() + "/dev"), strDev);
  std::ofstream(disk / "dev") << strDev << "\n";
  // The fake block entry reports the chosen, stale number, so the look-up by name matches.
  std::ofstream(disk / "diskseq") << nChosen << "\n";
  // The link points at the real device directory, so the device opened under that name reports its
  // current diskseq.
  fs::create_directory_symlink(fs::canonical("/sys/dev/block/" + strDev), root / "dev" / "block" / strDev);

  const std::vector<std::uint8_t> before = loop.ReadBacking(0, 8 * MIB);
  CScriptedMessageBox boxes;
  CRecordingHost host;
  COperation fill;
  fill.nKind = COperation::Fill;
  fill.nFillValue = 0xFF;
  EngineEnd end = EngineEnd::NotStarted;
  {
    // The seam is scoped so that it is destroyed before its root directory is removed.
    LinuxDeviceSeam seam(root.string());
    end = RunOperation(fill, nChosen, loop.Name(), 1, &host, seam).eEnd;
  }
  fs::remove_all(root);
  EXPECT_TRUE(loop.ReadBacking(0, 8 * MIB) == before) << "the disk was written";
  EXPECT_EQ(end, EngineEnd::Refused);
  // Checking for emptiness first avoids calling back() on an empty vector when no box was shown.
  EXPECT_EQ(boxes.m_asked.empty() ? std::string() : boxes.m_asked.back().first,
            Text(120, "ERR_OPEN_DRIVE") + "(" + std::to_string(nChosen) + ":E13h)");
}

// Needs no root; each name is rejected and the handle stays NO_HANDLE.
TEST(DisksOnLoopDevices, VolumeNamesMustBeBlockDevicesUnderDev) {
  struct Case {
    const char* pszName;
    int nError;
  };
  // "null" names /dev/null, which exists but is a character device, hence ENOTBLK;
  // "../etc/passwd", the empty name and an unknown name all give ENOENT.
  const Case cases[] = {{"null", ENOTBLK}, {"../etc/passwd", ENOENT}, {"", ENOENT},
                        {"no_such_volume", ENOENT}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.pszName);
    OsHandle h = NO_HANDLE;
    EXPECT_EQ(GetDeviceSeam().OpenVolume(0, test.pszName, h), test.nError);
    EXPECT_EQ(h, NO_HANDLE);
  }
}

}  // namespace
