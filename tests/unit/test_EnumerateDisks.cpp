/*
 * These tests check the disk list that DiskAccess::EnumerateDisks builds from a simulated device
 * seam. They cover which disks mode 0 and mode 1 list, the label with its size in MB or GB, the
 * sector fields, the order of entries, and that listing opens no device. The fixture installs
 * m_sim as the seam for each test and clears it afterwards. The size test swaps in a fresh seam
 * per case and restores m_sim at the end. NaturalLess is checked on its own against a list already
 * in order.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "RecordingHost.h"
#include "imaging/engines/DiskAccess.h"
#include "device/linux/LinuxSysfs.h"
#include "tests/support/SimDeviceSeam.h"

namespace {

// This is 2^30 bytes. A size of exactly this much is shown in MB; anything above it is shown in
// GB.
constexpr std::uint64_t ONE_GIB = 1073741824ULL;

class EnumerateDisksTest : public ::testing::Test {
protected:
  EnumerateDisksTest() { SetDeviceSeam(&m_sim); }
  // The seam is cleared so that nothing after this test reaches the destroyed m_sim.
  ~EnumerateDisksTest() override { SetDeviceSeam(nullptr); }

  // Fills m_list, which stays in place for later checks, and returns only the labels. pResult,
  // when given, receives the count EnumerateDisks returned.
  std::vector<std::string> Labels(int nMode, int* pResult = nullptr) {
    DiskAccess access;
    const int nResult = access.EnumerateDisks(m_list, nMode);
    if (pResult) *pResult = nResult;
    std::vector<std::string> labels;
    for (const CDiskinfo& entry : m_list) labels.push_back(entry.m_strLabel);
    return labels;
  }

  SimDeviceSeam m_sim;
  CScriptedMessageBox m_boxes;
  std::vector<CDiskinfo> m_list;
};

TEST_F(EnumerateDisksTest, NoUsableVolumeEmptiesTheListAndGivesZero) {
  // The false argument makes sda a fixed disk, which mode 0 skips, so nothing is listed.
  m_sim.AddDisk(3, "sda", 8 * ONE_GIB, 512, false);
  m_sim.AddVolume(3, "sda1", 1);
  // The list is pre-filled with two entries to show that EnumerateDisks clears it rather than
  // appending to it.
  m_list.resize(2);
  int nResult = -1;
  EXPECT_TRUE(Labels(0, &nResult).empty());
  EXPECT_EQ(nResult, 0);
}

TEST_F(EnumerateDisksTest, SizeTextSwitchesToGigabytesAboveOneGib) {
  struct Case {
    std::uint64_t nBytes;
    std::uint32_t nBytesPerSector;
    const char* pszLabel;
  };
  // The number is right-aligned in seven characters. ONE_GIB gives 1024.0MB, while one more sector
  // gives 1.0GB. 7,948,206,080 / 2^30 is 7.40, shown as 7.4GB. 1000 bytes make one 512-byte
  // sector, shown as 0.0MB.
  const Case cases[] = {
      {ONE_GIB, 512, "sdb:(4,0) 1024.0MB (Removable)"},
      {ONE_GIB + 512, 512, "sdb:(4,0)    1.0GB (Removable)"},
      {ONE_GIB + 4096, 4096, "sdb:(4,0)    1.0GB (Removable)"},
      {64 << 20, 512, "sdb:(4,0)   64.0MB (Removable)"},
      {7948206080ULL, 512, "sdb:(4,0)    7.4GB (Removable)"},
      {1000, 512, "sdb:(4,0)    0.0MB (Removable)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.pszLabel);
    // Each case gets its own seam, so disks from earlier cases do not show up in its list.
    SimDeviceSeam sim;
    SetDeviceSeam(&sim);
    sim.AddDisk(4, "sdb", test.nBytes, test.nBytesPerSector);
    sim.AddVolume(4, "sdb", 0);
    DiskAccess access;
    std::vector<CDiskinfo> list;
    EXPECT_EQ(access.EnumerateDisks(list, 0), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_strLabel, test.pszLabel);
    EXPECT_EQ(list[0].m_nBytesPerSector, test.nBytesPerSector);
    // The sector count is the byte count divided by the sector size, rounded down, and the disk
    // size is recomputed from that count. For example, 1000 bytes give 1 sector and 512 bytes.
    EXPECT_EQ(list[0].m_nSectorCount, test.nBytes / test.nBytesPerSector);
    EXPECT_EQ(list[0].m_nDiskSize,
              static_cast<std::uint64_t>(list[0].m_nSectorCount) * test.nBytesPerSector);
  }
  // m_sim is reinstalled so the destructor clears the seam that the fixture owns.
  SetDeviceSeam(&m_sim);
}

TEST_F(EnumerateDisksTest, TwoPartitionsOfOneDiskGiveTwoEntries) {
  m_sim.AddDisk(6, "mmcblk0", 8 * ONE_GIB);
  // The partitions are added out of order, and the list still starts with p1.
  m_sim.AddVolume(6, "mmcblk0p2", 2);
  m_sim.AddVolume(6, "mmcblk0p1", 1, true);
  // Each partition's label carries the whole disk's size of 8.0GB.
  EXPECT_EQ(Labels(0), (std::vector<std::string>{"mmcblk0p1:(6,1)    8.0GB (Removable)",
                                                 "mmcblk0p2:(6,2)    8.0GB (Removable)"}));
  EXPECT_EQ(m_list[0].m_nDiskNumber, 6);
  EXPECT_EQ(m_list[1].m_nDiskNumber, 6);
  EXPECT_EQ(m_list[0].m_nDiskSize, m_list[1].m_nDiskSize);
  EXPECT_EQ(m_list[0].m_strDrive, "mmcblk0p1");
  // The disk over 4 GiB is listed without a question, and nothing was
  // opened, locked or dismounted on the way.
  EXPECT_TRUE(m_boxes.m_asked.empty());
  EXPECT_TRUE(m_sim.Volume("mmcblk0p1").bMounted);
  // The whole listing makes a single call on the seam.
  EXPECT_EQ(m_sim.Calls().size(), 1u);
  EXPECT_EQ(m_sim.OpenHandleCount(), 0);
}

TEST_F(EnumerateDisksTest, ModeZeroSkipsFixedDisksAndModeOneListsThemAsHdd) {
  m_sim.AddDisk(2, "sda", 2 * ONE_GIB, 512, false);
  m_sim.AddVolume(2, "sda1", 1);
  // A removable medium behind a fixed-type drive is still skipped in mode 0.
  SimDisk& odd = m_sim.AddDisk(3, "sdc", ONE_GIB, 512, false);
  odd.nMediaType = RemovableMedia;
  m_sim.AddVolume(3, "sdc", 0);
  m_sim.AddDisk(4, "sdd", ONE_GIB);
  m_sim.AddVolume(4, "sdd", 0);
  // Mode 1 adds the fixed disks and labels them HDD, including sdc even though its medium is
  // removable.
  EXPECT_EQ(Labels(0), (std::vector<std::string>{"sdd:(4,0) 1024.0MB (Removable)"}));
  EXPECT_EQ(Labels(1), (std::vector<std::string>{"sda1:(2,1)    2.0GB (HDD)",
                                                 "sdc:(3,0) 1024.0MB (HDD)",
                                                 "sdd:(4,0) 1024.0MB (Removable)"}));
}

TEST_F(EnumerateDisksTest, OpticalDrivesAreNeverListed) {
  SimDisk& cd = m_sim.AddDisk(7, "sr0", 700 << 20);
  // A drive of type DRIVE_CDROM is left out in both modes, whatever its volume number.
  cd.nDriveType = DRIVE_CDROM;
  m_sim.AddVolume(7, "sr0", -1);
  EXPECT_TRUE(Labels(0).empty());
  EXPECT_TRUE(Labels(1).empty());
}

TEST_F(EnumerateDisksTest, ListingOpensNoDeviceSoRefusedOpensStillList) {
  // A user without rights to a disk sees it as root does; a hung device
  // cannot stall the list, since nothing is opened.
  m_sim.AddDisk(4, "sdb", ONE_GIB).nOpenError = EACCES;
  m_sim.AddVolume(4, "sdb1", 1).nOpenError = EACCES;
  m_sim.AddVolume(4, "sdb2", 2);
  EXPECT_EQ(Labels(1), (std::vector<std::string>{"sdb1:(4,1) 1024.0MB (Removable)",
                                                 "sdb2:(4,2) 1024.0MB (Removable)"}));
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenVolume), 0);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::OpenDisk), 0);
  EXPECT_EQ(m_sim.PermissionRefusals(), 0u);
}

TEST_F(EnumerateDisksTest, DisksOpenWouldRefuseAreLeftOut) {
  // A sector size of 0 leaves sdc out of the list.
  m_sim.AddDisk(5, "sdc", ONE_GIB, 0);
  m_sim.AddVolume(5, "sdc", 0);
  // sde has exactly 2^32 sectors and is refused. sdf has 2^32 - 1 sectors, which is
  // 2,199,023,255,040 bytes and shows as 2048.0GB.
  m_sim.AddDisk(8, "sde", (1ULL << 32) * 512, 512, false);
  m_sim.AddVolume(8, "sde", 0);
  m_sim.AddDisk(9, "sdf", (1ULL << 32) * 512 - 512, 512, false);
  m_sim.AddVolume(9, "sdf", 0);
  // No sector size, and 2^32 sectors or more, are refused in both modes.
  EXPECT_EQ(Labels(1), (std::vector<std::string>{"sdf:(9,0) 2048.0GB (HDD)"}));
  EXPECT_EQ(m_list[0].m_nSectorCount, 0xFFFFFFFFu);
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(EnumerateDisksTest, EntriesFollowTheOrderOfVolumeNames) {
  for (const auto& [nDisk, strName] :
       std::vector<std::pair<int, std::string>>{{1, "sdb"}, {2, "sda"}, {3, "mmcblk0"}}) {
    m_sim.AddDisk(nDisk, strName, 64 << 20);
  }
  // The volumes are added out of order. The result sorts by name, with digit runs compared by
  // value, so sdb2 comes before sdb10.
  m_sim.AddVolume(1, "sdb10", 10);
  m_sim.AddVolume(1, "sdb2", 2);
  m_sim.AddVolume(2, "sda1", 1);
  m_sim.AddVolume(3, "mmcblk0p1", 1);
  std::vector<std::string> names;
  Labels(0);
  for (const CDiskinfo& entry : m_list) names.push_back(entry.m_strDrive);
  EXPECT_EQ(names, (std::vector<std::string>{"mmcblk0p1", "sda1", "sdb2", "sdb10"}));
}

// Every ordered pair is compared, including each name with itself, which must give false. This
// checks for a strict order in which, for example, sdb precedes sdb2 and sdb10 precedes sdba.
TEST(NaturalOrder, DigitRunsCompareByValue) {
  const std::vector<std::string> ordered = {"loop2", "loop10", "mmcblk0p1", "mmcblk0p9",
                                            "mmcblk0p10", "sda1", "sdb", "sdb2", "sdb10", "sdba"};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(NaturalLess(ordered[i], ordered[j]), i < j) << ordered[i] << " vs " << ordered[j];
    }
  }
}

}  // namespace
