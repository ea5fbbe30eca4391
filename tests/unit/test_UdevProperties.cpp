/*
 * Tests turning udev property text into a map, and deriving disk details (model text, bus, serial)
 * and volume labels from it. It then tests formatting those facts as tooltip text and as list
 * output in JSON and tab-separated text. Most inputs are `udevadm` captures read from the fixtures
 * directory. The kernel-only cases build their two-line property text inline.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/ListOutput.h"
#include "device/linux/UdevProperties.h"

// What the list tells of a disk, from udev property sets captured from real
// machines (`udevadm info --query=property`), and from the kernel's own
// properties alone where no udev daemon runs.
namespace {

// A missing fixture fails the expectation but still parses the empty text read, so the test goes
// on to report its other mismatches.
UdevPropertyMap Captured(const std::string& strName) {
  std::ifstream in(std::string(VODRAK_FIXTURES_DIR) + "/udev/" + strName);
  EXPECT_TRUE(in) << strName;
  return ParseUdevProperties(std::string(std::istreambuf_iterator<char>(in), {}));
}

struct DiskCase {
  const char* pszFixture;
  const char* pszModelText;
  const char* pszBus;
  const char* pszSerial;
};

// Model texts and serials are kept as the captures give them, with the vendor's spacing and the
// mmc serial's hex form.
const DiskCase DISKS[] = {
    {"usb-card-reader", "Generic- SD/MMC", "usb", "20120501030900000"},
    {"mmc-card", "SC32G", "mmc", "0x8e7d1c3a"},
    {"usb-stick", "SanDisk Cruzer Blade", "usb", "4C530001234567891234"},
    {"sata-disk", "Samsung SSD 860 EVO 250GB", "ata", "S3YJNB0K123456A"},
};

TEST(UdevProperties, CapturedDisksGiveModelBusAndSerial) {
  for (const DiskCase& c : DISKS) {
    SCOPED_TRACE(c.pszFixture);
    const DiskDetails details = DiskDetailsFromProperties(Captured(c.pszFixture));
    EXPECT_EQ(ModelText(details), c.pszModelText);
    EXPECT_EQ(details.strBus, c.pszBus);
    EXPECT_EQ(details.strSerial, c.pszSerial);
  }
}

// Without udev's database only the kernel's own properties are there; the
// bus is then read from where the device sits.
TEST(UdevProperties, BusFromTheDevicePathAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "mmc"},
      {"/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "usb"},
      {"/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "ata"},
      {"/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme"},
      {"/devices/virtual/block/loop3", "virtual"},
  };
  for (const auto& [pszPath, pszBus] : cases) {
    SCOPED_TRACE(pszPath);
    // Only DEVPATH and DEVTYPE are given, one KEY=value per line, so the bus can come only from
    // the path's parts.
    const UdevPropertyMap kernelOnly = ParseUdevProperties(std::string("DEVPATH=") + pszPath + "\nDEVTYPE=disk\n");
    EXPECT_EQ(DiskDetailsFromProperties(kernelOnly).strBus, pszBus);
  }
}

// The ext4 label "my card" keeps its inner blank.
TEST(UdevProperties, VolumeLabelsKeepTheirBlanks) {
  const VolumeLabel boot = VolumeLabelFromProperties("sdb1", Captured("usb-card-reader-sdb1"));
  EXPECT_EQ(boot.strLabel, "boot");
  EXPECT_EQ(boot.strFsType, "vfat");
  const VolumeLabel root = VolumeLabelFromProperties("mmcblk0p2", Captured("mmc-card-p2"));
  EXPECT_EQ(root.strLabel, "my card");
  EXPECT_EQ(root.strFsType, "ext4");
}

TEST(UdevProperties, TooltipTextNamesEveryKnownFact) {
  DiskDetails details = DiskDetailsFromProperties(Captured("usb-card-reader"));
  details.volumes = {VolumeLabelFromProperties("sdb1", Captured("usb-card-reader-sdb1")),
                     {"sdb2", "rootfs", "ext4"},
                     {"sdb3", "", ""}};
  // Each volume appears as "label (type)"; sdb3, with neither, is left out. The model, bus and
  // serial come first, separated by ", ".
  EXPECT_EQ(DetailsText(details),
            "Generic- SD/MMC, usb, serial 20120501030900000, volumes boot (vfat), rootfs (ext4)");
  EXPECT_EQ(VolumeLabelsText(details), "boot, rootfs");
  // Details with no facts give an empty string, not a bare separator.
  EXPECT_EQ(DetailsText(DiskDetails{}), "");
}

// A label may hold quotes, control characters and bytes that are not UTF-8;
// the JSON stays valid and gives back what it can.
TEST(ListOutput, JsonIsValidForAnyLabel) {
  // Quotes, a backslash, a tab and a newline must survive a round trip through JSON. The lone 0xFF
  // byte comes back as U+FFFD, bytes EF BF BD. The size stays a full 64-bit integer.
  CDiskinfo entry;
  entry.m_strLabel = "sdb1:(12,1)   29.7GB (Removable)";
  entry.m_strDrive = "sdb1";
  entry.m_nDiskSize = 31914983424ULL;
  entry.m_details.strModel = "SD/MMC";
  entry.m_details.volumes = {{"sdb1", "a \"b\" \\c\td\n", "vfat"}, {"sdb2", "bad\xff", "ext4"}};
  const nlohmann::json list = nlohmann::json::parse(ListJson({entry}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("label"), entry.m_strLabel);
  EXPECT_EQ(list[0].at("size"), 31914983424ULL);
  EXPECT_EQ(list[0].at("volumes")[0].at("label"), "a \"b\" \\c\td\n");
  EXPECT_EQ(list[0].at("volumes")[1].at("label"), "bad\xEF\xBF\xBD");
}

TEST(ListOutput, TextLineKeepsTheLabelBeforeTheFacts) {
  CDiskinfo entry;
  entry.m_strLabel = "sdc1:(14,1)   14.3GB (Removable)";
  entry.m_details = DiskDetailsFromProperties(Captured("usb-stick"));
  entry.m_details.volumes = {{"sdc1", "STICK", "vfat"}, {"sdc2", "data", "exfat"}};
  // Fields are tab-separated in the order label, model, bus and the volume labels joined by ", ",
  // ending in a newline; the serial is not on this line.
  EXPECT_EQ(ListText({entry}), "sdc1:(14,1)   14.3GB (Removable)\tSanDisk Cruzer Blade\tusb\tSTICK, data\n");
}

}  // namespace
