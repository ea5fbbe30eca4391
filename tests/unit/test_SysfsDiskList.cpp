/*
 * Checks the Linux disk list against sysfs trees captured into the fixtures directory. Each
 * enumeration points a LinuxDeviceSeam at one tree, installs it with SetDeviceSeam, runs
 * DiskAccess::EnumerateDisks and uninstalls it again before returning. The tests then compare
 * labels and sizes for each mode. SysfsTree is also queried on its own for the volumes of a tree
 * and for a disk's name by its number. Every enumeration expects the seam to have counted no
 * permission refusals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHost.h"
#include "imaging/engines/DiskAccess.h"
#include "device/linux/LinuxDeviceSeam.h"

// The disk list on the Linux back end, read from sysfs trees captured from
// real machines: no root, no real disks, and no device opened.
namespace {

// Joins the fixtures directory from the macro with the tree's name, e.g. "loop-device" gives
// "<fixtures>/sysfs/loop-device".
std::string TreeRoot(const char* pszTree) {
  return std::string(VODRAK_FIXTURES_DIR) + "/sysfs/" + pszTree;
}

struct TreeCase {
  const char* pszTree;
  std::vector<std::string> removable;  // mode 0
  std::vector<std::string> all;        // mode 1
};

// Mode 0 lists only removable media, and mode 1 adds fixed disks and loop devices. A reader with
// no medium, or with a zero-size card, gives no entry in either mode. The first number in
// parentheses is the entry's disk number, as loop0's 10 shows below.
const TreeCase TREES[] = {
    {"sd-card-in-reader",
     {"sdb1:(12,1)   29.7GB (Removable)"},
     {"sdb1:(12,1)   29.7GB (Removable)"}},
    {"mmcblk-card",
     {"mmcblk0p1:(9,1)    7.4GB (Removable)"},
     {"mmcblk0p1:(9,1)    7.4GB (Removable)"}},
    {"usb-stick-two-partitions",
     {"sdc1:(14,1)   14.3GB (Removable)", "sdc2:(14,2)   14.3GB (Removable)"},
     {"sdc1:(14,1)   14.3GB (Removable)", "sdc2:(14,2)   14.3GB (Removable)"}},
    {"fixed-sata-disk", {}, {"sda1:(1,1)  238.5GB (HDD)", "sda2:(1,2)  238.5GB (HDD)"}},
    {"optical-drive-without-medium", {}, {}},
    {"zero-size-card-reader", {}, {}},
    {"loop-device", {}, {"loop0:(10,0)    3.0MB (HDD)"}},
};

class SysfsDiskListTest : public ::testing::Test {
protected:
  // Clears the global seam even when a test stops early, so no later test sees a pointer to a seam
  // that no longer exists.
  ~SysfsDiskListTest() override { SetDeviceSeam(nullptr); }

  // The seam is a local, so it must be uninstalled before returning or the global would point at a
  // destroyed object. The list is kept in m_list so tests can read the other fields afterwards.
  std::vector<std::string> Labels(const char* pszTree, int nMode) {
    LinuxDeviceSeam seam(TreeRoot(pszTree));
    SetDeviceSeam(&seam);
    DiskAccess access;
    // Clearing first keeps only this call's entries, whether or not EnumerateDisks appends.
    m_list.clear();
    access.EnumerateDisks(m_list, nMode);
    SetDeviceSeam(nullptr);
    EXPECT_EQ(seam.PermissionRefusals(), 0u);
    std::vector<std::string> labels;
    for (const CDiskinfo& entry : m_list) labels.push_back(entry.m_strLabel);
    return labels;
  }

  // Records any message box; the first test expects none to be shown across all enumerations.
  CScriptedMessageBox m_boxes;
  std::vector<CDiskinfo> m_list;
};

TEST_F(SysfsDiskListTest, CapturedTreesGiveTheLabelsOfEachMode) {
  for (const TreeCase& tree : TREES) {
    SCOPED_TRACE(tree.pszTree);
    EXPECT_EQ(Labels(tree.pszTree, 0), tree.removable);
    EXPECT_EQ(Labels(tree.pszTree, 1), tree.all);
  }
  EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(SysfsDiskListTest, SizeAndSectorSizeComeFromSysfs) {
  // 768 sectors of 4096 bytes are 3145728 bytes, which the label shows as 3.0MB.
  Labels("loop-device", 1);
  ASSERT_EQ(m_list.size(), 1u);
  EXPECT_EQ(m_list[0].m_nBytesPerSector, 4096u);
  EXPECT_EQ(m_list[0].m_nSectorCount, 768u);
  EXPECT_EQ(m_list[0].m_nDiskSize, 3145728u);
  EXPECT_EQ(m_list[0].m_nDiskNumber, 10);
  EXPECT_EQ(m_list[0].m_strDrive, "loop0");

  // 62333952 sectors of 512 bytes are 31914983424 bytes, about 29.7 GiB as in the label.
  Labels("sd-card-in-reader", 0);
  ASSERT_EQ(m_list.size(), 1u);
  EXPECT_EQ(m_list[0].m_nBytesPerSector, 512u);
  EXPECT_EQ(m_list[0].m_nSectorCount, 62333952u);
  EXPECT_EQ(m_list[0].m_nDiskSize, 62333952ull * 512);
}

TEST(SysfsTreeTest, VolumesCarryTheDiskTheyBelongTo) {
  const SysfsTree tree(TreeRoot("usb-stick-two-partitions"));
  const std::vector<VolumeEntry> volumes = tree.Volumes();
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].strName, "sdc1");
  EXPECT_EQ(volumes[0].nPartitionNumber, 1);
  EXPECT_EQ(volumes[1].strName, "sdc2");
  // Where each partition lies, from sysfs's start and size in 512-byte units.
  EXPECT_EQ(volumes[0].nStartByte, 2048ull * 512);
  EXPECT_EQ(volumes[0].nVolumeBytes, 262144ull * 512);
  // The second partition starts at 2048 + 262144 = 264192, and 264192 + 29767680 = 30031872, the
  // disk's sector count, so it runs to the disk's end.
  EXPECT_EQ(volumes[1].nStartByte, 264192ull * 512);
  EXPECT_EQ(volumes[1].nVolumeBytes, 29767680ull * 512);
  for (const VolumeEntry& volume : volumes) {
    EXPECT_EQ(volume.nDiskNumber, 14);
    EXPECT_EQ(volume.nDriveType, DRIVE_REMOVABLE);
    EXPECT_EQ(volume.nMediaType, RemovableMedia);
    EXPECT_EQ(volume.nDiskBytes, 30031872ull * 512);
  }
  // A number that belongs to no disk gives an empty name.
  EXPECT_EQ(tree.DiskNameBySeq(14), "sdc");
  EXPECT_EQ(tree.DiskNameBySeq(15), "");
}

// A root that does not exist yields an empty list rather than an error.
TEST(SysfsTreeTest, MissingTreeGivesNoVolumes) {
  EXPECT_TRUE(SysfsTree(TreeRoot("no-such-tree")).Volumes().empty());
}

}  // namespace
