#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RecordingHost.h"
#include "cli/DiskArgument.h"
#include "cli/ListOutput.h"
#include "imaging/engines/DiskAccess.h"
#include "tests/support/SimDeviceSeam.h"

// A disk set up by someone else may carry escape sequences, line breaks and
// bytes that are not UTF-8 in its labels, its model and serial, and the name
// of the file behind a loop device. The lines vodrak-cli prints show them
// escaped, one disk a line; the JSON keeps them as they are.
namespace {

constexpr int DISK = 7;
const std::string HOSTILE_LABEL = "L\x1B]0;T\a\n\tX";
const std::string HOSTILE_MODEL = "loop device of /tmp/a\nb\x1B[2J";

class DiskTextsInCliLines : public ::testing::Test {
protected:
  DiskTextsInCliLines() {
    SetDeviceSeam(&m_sim);
    SimDisk& disk = m_sim.AddDisk(DISK, "loop3", 16 << 20, 512, false);
    m_sim.AddVolume(DISK, "loop3p1", 1);
    m_sim.AddVolume(DISK, "loop3p2", 2);
    disk.details.strModel = HOSTILE_MODEL;
    disk.details.strBus = "virtual";
    disk.details.volumes = {{"loop3p1", HOSTILE_LABEL, "ext4"}, {"loop3p2", "写真\xFF", "vfat"}};
  }
  ~DiskTextsInCliLines() override { SetDeviceSeam(nullptr); }

  std::vector<CDiskinfo> List() {
    DiskAccess access;
    std::vector<CDiskinfo> list;
    access.EnumerateDisks(list, 1);
    return list;
  }

  SimDeviceSeam m_sim;
  CScriptedMessageBox m_boxes;
};

TEST_F(DiskTextsInCliLines, ListShowsOneLineForEachVolumeWithTheTextsEscaped) {
  const std::string strFacts = "\tloop device of /tmp/a\\nb\\e[2J\tvirtual\tL\\e]0;T\\a\\n\\tX, 写真\\xFF\n";
  EXPECT_EQ(ListText(List()), "loop3p1:(7,1)   16.0MB (HDD)" + strFacts + "loop3p2:(7,2)   16.0MB (HDD)" + strFacts);
}

TEST_F(DiskTextsInCliLines, JsonKeepsTheTextsAsTheyAre) {
  const nlohmann::json list = nlohmann::json::parse(ListJson(List()));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("model"), HOSTILE_MODEL);
  EXPECT_EQ(list[0].at("volumes")[0].at("label"), HOSTILE_LABEL);
  EXPECT_EQ(list[0].at("volumes")[1].at("label"), "写真\xEF\xBF\xBD");
}

TEST_F(DiskTextsInCliLines, TargetLineStaysOneLineWithTheTextsEscaped) {
  for (const char* pszArgument : {"/dev/loop3", "loop3p1"}) {
    SCOPED_TRACE(pszArgument);
    const CDiskChoice disk = ResolveDiskArgument(pszArgument);
    ASSERT_EQ(disk.nDiskNumber, DISK) << disk.strProblem;
    const std::string strLine = DescribeTarget(pszArgument, disk, "is written");
    EXPECT_EQ(strLine.rfind("the whole disk /dev/loop3 (16.0 MB, 16777216 bytes; loop device of /tmp/a\\nb\\e[2J; "
                            "volumes L\\e]0;T\\a\\n\\tX, 写真\\xFF) is written",
                            0),
              0u)
        << strLine;
    EXPECT_EQ(strLine.find_first_of("\n\t\x1B\a"), std::string::npos) << strLine;
  }
}

}  // namespace
