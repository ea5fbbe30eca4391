/*
 * Tests a simulated device layer in which disks, volumes and image files stand behind handles, and
 * scripted faults set on a disk's or file's fields change later calls. Each test adds a disk with
 * an id, name and size, opens a handle, calls ReadAt, WriteAt, Mount or the lock calls, and checks
 * the errno-style result, the bytes done and, where logged, the recorded call. Fault fields are
 * set before the open or call they affect, and results depend on the order of calls, such as
 * dismount before a write open or close before Mount.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/SimDeviceSeam.h"

namespace {

// 1 << 20 is 1048576; it fits in an int before the widening to 64 bits.
constexpr std::uint64_t MIB = 1 << 20;

class SimDeviceSeamTest : public ::testing::Test {
protected:
  SimDeviceSeam m_sim;
};

TEST_F(SimDeviceSeamTest, WrittenBytesReadBackAndTheRestIsFill) {
  SimDisk& disk = m_sim.AddDisk(7, "sdb", 4 * MIB);
  disk.nFillByte = 0xA5;
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenDisk(7, true, h), 0);
  const std::string strData(1000, 'x');
  std::size_t nDone = 0;
  // Straddles the simulator's storage blocks on purpose.
  ASSERT_EQ(m_sim.WriteAt(h, 65536 - 500, strData.data(), strData.size(), nDone), 0);
  EXPECT_EQ(nDone, 1000u);
  std::vector<char> buffer(1200);
  // The read starts 100 bytes before the write and runs 100 bytes past it (100 + 1000 + 100 =
  // 1200), so indexes 99 and 1100 are the fill bytes just outside the written run.
  ASSERT_EQ(m_sim.ReadAt(h, 65536 - 600, buffer.data(), buffer.size(), nDone), 0);
  EXPECT_EQ(nDone, 1200u);
  EXPECT_EQ(static_cast<unsigned char>(buffer[99]), 0xA5);
  EXPECT_EQ(std::string(buffer.data() + 100, 1000), strData);
  EXPECT_EQ(static_cast<unsigned char>(buffer[1100]), 0xA5);
  m_sim.Close(h);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
}

TEST_F(SimDeviceSeamTest, EndOfDiskShortensReadsAndRefusesWrites) {
  m_sim.AddDisk(1, "sdb", 10240);
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenDisk(1, true, h), 0);
  std::vector<char> buffer(4096);
  std::size_t nDone = 0;
  // A 10240-byte disk holds only 10240 - 8192 = 2048 bytes from offset 8192; a read at the very
  // end gives 0 bytes and no error.
  EXPECT_EQ(m_sim.ReadAt(h, 8192, buffer.data(), buffer.size(), nDone), 0);
  EXPECT_EQ(nDone, 2048u);
  EXPECT_EQ(m_sim.ReadAt(h, 10240, buffer.data(), buffer.size(), nDone), 0);
  EXPECT_EQ(nDone, 0u);
  // A write past the end stores the 2048 bytes that fit and then reports ENOSPC.
  EXPECT_EQ(m_sim.WriteAt(h, 8192, buffer.data(), buffer.size(), nDone), ENOSPC);
  EXPECT_EQ(nDone, 2048u);
  m_sim.Close(h);
}

// The script edits the disk before the open; the first read takes 4096 bytes at offset 0 and the
// second takes 4096 at offset 4096.
struct ReadFaultCase {
  const char* pszName;
  void (*script)(SimDisk&);
  int nFirstError;
  std::size_t nFirstDone;
  int nSecondError;  // the following read of the next 4096 bytes
  std::size_t nSecondDone;
};

const ReadFaultCase READ_FAULTS[] = {
    {"ReadFailsAtSector", [](SimDisk& d) { d.nReadFailAt = 2 * 512; d.nReadError = EIO; },
     EIO, 0, 0, 4096},
    {"ShortReadOnce", [](SimDisk& d) { d.nShortReadAt = 1000; }, 0, 1000, 0, 4096},
    {"EndsEarly", [](SimDisk& d) { d.nEndsAt = 6000; }, 0, 4096, 0, 1904},
    {"Vanishes", [](SimDisk& d) { d.nVanishAt = 5000; }, 0, 4096, ENODEV, 0},
};

TEST_F(SimDeviceSeamTest, ScriptedReadFaults) {
  for (const ReadFaultCase& test : READ_FAULTS) {
    SCOPED_TRACE(test.pszName);
    // A fresh simulator for each case keeps one case's faults off the next.
    SimDeviceSeam sim;
    test.script(sim.AddDisk(3, "sdc", MIB));
    OsHandle h = NO_HANDLE;
    ASSERT_EQ(sim.OpenDisk(3, false, h), 0);
    std::vector<char> buffer(4096);
    std::size_t nDone = 0;
    EXPECT_EQ(sim.ReadAt(h, 0, buffer.data(), buffer.size(), nDone), test.nFirstError);
    EXPECT_EQ(nDone, test.nFirstDone);
    EXPECT_EQ(sim.ReadAt(h, 4096, buffer.data(), buffer.size(), nDone), test.nSecondError);
    EXPECT_EQ(nDone, test.nSecondDone);
    sim.Close(h);
  }
}

TEST_F(SimDeviceSeamTest, WriteFailureKeepsWhatCameBefore) {
  SimDisk& disk = m_sim.AddDisk(3, "sdc", MIB);
  disk.nWriteFailAt = 1536;
  disk.nWriteError = EIO;
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenDisk(3, true, h), 0);
  const std::vector<char> data(2048, 'w');
  std::size_t nDone = 0;
  EXPECT_EQ(m_sim.WriteAt(h, 1024, data.data(), data.size(), nDone), EIO);
  // The failure at 1536 leaves 1536 - 1024 = 512 bytes stored, so byte 1535 is 'w' and byte 1536
  // stays 0; the call log keeps the requested offset and size beside the bytes done.
  EXPECT_EQ(nDone, 512u);
  EXPECT_EQ(m_sim.Contents(3, 1535, 2), (std::vector<std::uint8_t>{'w', 0}));
  const SimCall call = m_sim.Calls(SimCallKind::WriteAt).at(0);
  EXPECT_EQ(call.nOffset, 1024u);
  EXPECT_EQ(call.nBytes, 2048u);
  EXPECT_EQ(call.nDone, 512u);
  m_sim.Close(h);
}

TEST_F(SimDeviceSeamTest, WritingNeedsTheDiskFreeOfMounts) {
  m_sim.AddDisk(4, "sdd", MIB);
  m_sim.AddVolume(4, "sdd1", 1, true);
  OsHandle h = NO_HANDLE;
  // With the volume added as mounted, a write open is refused, while a read-only open succeeds but
  // its writes give EBADF.
  EXPECT_EQ(m_sim.OpenDisk(4, true, h), EBUSY);
  EXPECT_EQ(m_sim.OpenDisk(4, false, h), 0);
  std::size_t nDone = 0;
  EXPECT_EQ(m_sim.WriteAt(h, 0, "x", 1, nDone), EBADF);
  m_sim.Close(h);
  EXPECT_EQ(m_sim.DismountDisk(4), 0);
  ASSERT_EQ(m_sim.OpenDisk(4, true, h), 0);
  // A disk held open for writing refuses to mount its volume until the handle closes.
  EXPECT_EQ(m_sim.Mount("sdd1"), EBUSY);
  m_sim.Close(h);
  EXPECT_EQ(m_sim.Mount("sdd1"), 0);
}

TEST_F(SimDeviceSeamTest, WriteProtectedDiskOpensForWritingButEveryWriteFails) {
  SimDisk& disk = m_sim.AddDisk(4, "sdd", MIB);
  m_sim.AddVolume(4, "sdd1", 1);
  const std::vector<std::uint8_t> old(1024, 0x5A);
  m_sim.SetContents(4, 0, old.data(), old.size());
  disk.bWriteProtected = true;
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenDisk(4, true, h), 0);
  EXPECT_TRUE(m_sim.IsHeldForWriting(4));
  EXPECT_EQ(m_sim.Mount("sdd1"), EBUSY);
  const std::vector<std::uint8_t> data(1024, 0xC3);
  // Starting at 99 shows that a refused write resets the bytes done to 0.
  std::size_t nDone = 99;
  EXPECT_EQ(m_sim.WriteAt(h, 0, data.data(), data.size(), nDone), EROFS);
  EXPECT_EQ(nDone, 0u);
  EXPECT_EQ(m_sim.WriteAt(h, 512, data.data(), 1, nDone), EROFS);
  EXPECT_EQ(m_sim.Calls(SimCallKind::WriteAt).at(0).nResult, EROFS);
  // Reads go on as before; nothing was stored.
  std::vector<std::uint8_t> buffer(1024);
  ASSERT_EQ(m_sim.ReadAt(h, 0, buffer.data(), buffer.size(), nDone), 0);
  EXPECT_EQ(buffer, old);
  EXPECT_EQ(m_sim.Flush(h), 0);
  m_sim.Close(h);
}

TEST_F(SimDeviceSeamTest, LockIsRefusedWhileMountedAndAsScripted) {
  m_sim.AddDisk(5, "sde", MIB);
  SimVolume& volume = m_sim.AddVolume(5, "sde1", 1, true);
  OsHandle h = NO_HANDLE;
  EXPECT_EQ(m_sim.OpenVolume(6, "sde1", h), ENODEV);  // the name is not on disk 6
  ASSERT_EQ(m_sim.OpenVolume(5, "sde1", h), 0);
  EXPECT_EQ(m_sim.LockVolume(h), EBUSY);
  EXPECT_EQ(m_sim.DismountVolume(h), 0);
  // One scripted refusal makes exactly one lock fail after the dismount; the next succeeds.
  volume.nLockRefusals = 1;
  EXPECT_EQ(m_sim.LockVolume(h), EBUSY);
  EXPECT_EQ(m_sim.LockVolume(h), 0);
  EXPECT_EQ(m_sim.Mount("sde1"), EBUSY);
  EXPECT_EQ(m_sim.UnlockVolume(h), 0);
  // A second unlock of a volume no longer locked gives EINVAL.
  EXPECT_EQ(m_sim.UnlockVolume(h), EINVAL);
  m_sim.Close(h);
}

TEST_F(SimDeviceSeamTest, VanishedDiskIsNotListedAndNotOpened) {
  m_sim.AddDisk(6, "sdf", MIB);
  m_sim.AddVolume(6, "sdf", 0);
  m_sim.Disk(6).bVanished = true;
  std::vector<VolumeEntry> volumes;
  EXPECT_EQ(m_sim.ListVolumes(volumes), 0);
  EXPECT_TRUE(volumes.empty());
  OsHandle h = NO_HANDLE;
  EXPECT_EQ(m_sim.OpenDisk(6, false, h), ENODEV);
  // A refused open leaves the handle at NO_HANDLE.
  EXPECT_EQ(h, NO_HANDLE);
}

TEST_F(SimDeviceSeamTest, PermissionRefusalsAreCounted) {
  m_sim.AddDisk(8, "sdg", MIB).nOpenError = EACCES;
  OsHandle h = NO_HANDLE;
  EXPECT_EQ(m_sim.OpenDisk(8, false, h), EACCES);
  EXPECT_EQ(m_sim.PermissionRefusals(), 1u);
}

class SimImageFileTest : public ::testing::Test {
protected:
  // A real 10000-byte file named with the process id keeps parallel test processes apart; TearDown
  // removes it.
  void SetUp() override {
    m_strPath = (std::filesystem::temp_directory_path() /
                 ("vodrak_sim_" + std::to_string(::getpid()) + ".vrk"))
                    .string();
    std::ofstream(m_strPath, std::ios::binary) << std::string(10000, 'i');
  }
  void TearDown() override { std::remove(m_strPath.c_str()); }
  SimDeviceSeam m_sim;
  std::string m_strPath;
};

TEST_F(SimImageFileTest, ReadFaultsAtAFileOffset) {
  m_sim.FileFaults(m_strPath).nShortReadAt = 100;
  m_sim.FileFaults(m_strPath).nReadFailAt = 5000;
  m_sim.FileFaults(m_strPath).nReadError = EIO;
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenFile(m_strPath, FileMode::ReadExisting, h), 0);
  std::vector<char> buffer(4096);
  std::size_t nDone = 0;
  EXPECT_EQ(m_sim.ReadFile(h, buffer.data(), buffer.size(), nDone), 0);
  EXPECT_EQ(nDone, 100u);
  EXPECT_EQ(m_sim.ReadFile(h, buffer.data(), buffer.size(), nDone), 0);
  EXPECT_EQ(nDone, 4096u);
  EXPECT_EQ(m_sim.ReadFile(h, buffer.data(), buffer.size(), nDone), EIO);
  // Reads go on from where the last one stopped: 100, then 100 + 4096 = 4196, so the third read
  // stops at the fault at 5000 with 804 bytes done.
  EXPECT_EQ(nDone, 5000u - 4196u);
  m_sim.Close(h);
}

TEST_F(SimImageFileTest, WriteFailureLeavesThePartWritten) {
  m_sim.FileFaults(m_strPath).nWriteFailAt = 3000;
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenFile(m_strPath, FileMode::CreateAlways, h), 0);
  const std::vector<char> data(4096, 'o');
  std::size_t nDone = 0;
  // With no error scripted, the failed write reports ENOSPC, and the file keeps the 3000 bytes
  // written before the fault.
  EXPECT_EQ(m_sim.WriteFile(h, data.data(), data.size(), nDone), ENOSPC);
  EXPECT_EQ(nDone, 3000u);
  std::uint64_t nSize = 0;
  EXPECT_EQ(m_sim.GetFileSize(h, nSize), 0);
  EXPECT_EQ(nSize, 3000u);
  m_sim.Close(h);
}

TEST_F(SimImageFileTest, AnImageHeldOpenIsRefusedToASecondOpen) {
  OsHandle h = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenFile(m_strPath, FileMode::ReadExisting, h), 0);
  OsHandle hSecond = NO_HANDLE;
  // The second open asks to truncate, so its refusal must come before the file is touched, as the
  // size check after the close shows.
  EXPECT_EQ(m_sim.OpenFile(m_strPath, FileMode::CreateAlways, hSecond), EWOULDBLOCK);
  m_sim.Close(h);
  // The refused open must not have emptied the file.
  FileStatus status;
  ASSERT_EQ(m_sim.GetFileStatus(m_strPath, status), 0);
  EXPECT_EQ(status.nSize, 10000u);
}

}  // namespace
