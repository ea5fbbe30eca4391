#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "../CliRun.h"
#include "LoopDevice.h"
#include "StallingDisk.h"

// Disks that come and go while vodrak-cli watches, with the kernel's own
// events (no udev daemon runs in the test machines), and what the list and
// its JSON tell of a loop device with a labelled file system.
namespace {

namespace fs = std::filesystem;

constexpr char VOLUME_LABEL[] = "VODRAK \"Q\"";

bool WaitFor(const std::function<bool()>& fnDone, std::chrono::seconds nLimit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + nLimit;
  while (!fnDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

// The text after the last empty line: the listing printed last.
std::string LastListing(const std::string& strText) {
  const std::size_t nBreak = strText.rfind("\n\n");
  return nBreak == std::string::npos ? strText : strText.substr(nBreak + 2);
}

class DiskEvents : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_diskevents_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A loop device holding ext4 labelled VOLUME_LABEL, detached again: the
  // test attaches it while the list is watched.
  static bool PrepareLabelled(LoopDevice& loop) {
    if (!loop.Ok() || !loop.MakeExt4()) return false;
    if (RunCommand("e2label " + loop.Path() + " '" + VOLUME_LABEL + "'") != 0) return false;
    loop.Detach();
    return true;
  }

  fs::path m_dir;
};

TEST_F(DiskEvents, ListWatchShowsLoopDevicesArrivingAndLeaving) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(16 << 20));
  ASSERT_TRUE(PrepareLabelled(loop)) << loop.Error();

  const fs::path out = m_dir / "stdout";
  std::string strAttached, strDetached;
  const CliResult r = RunCli(m_dir, {"list", "--all", "--watch"}, {}, [&](pid_t pid) {
    const auto output = [&] { return SlurpFile(out); };
    EXPECT_TRUE(WaitFor([&] { return !output().empty(); })) << "no first listing";
    ASSERT_TRUE(loop.Attach());
    const std::string strName = loop.Name() + ":(" + std::to_string(loop.DiskSeq()) + ",0)";
    EXPECT_TRUE(WaitFor([&] { return Has(LastListing(output()), strName); })) << output();
    strAttached = LastListing(output());
    loop.Detach();
    EXPECT_TRUE(WaitFor([&] { return Has(output(), strName) && !Has(LastListing(output()), strName); }))
        << output();
    strDetached = LastListing(output());
    ::kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.nSignal, SIGTERM) << r.strErr;
  // The label line keeps its form; model, bus and volume labels follow it.
  EXPECT_TRUE(Has(strAttached, " (HDD)\tloop device of " + loop.BackingFile() + "\tvirtual\t" + VOLUME_LABEL + "\n"))
      << strAttached;
  EXPECT_FALSE(Has(strDetached, loop.BackingFile())) << strDetached;
}

TEST_F(DiskEvents, JsonListGivesEveryFactOfTheDisk) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(16 << 20));
  ASSERT_TRUE(PrepareLabelled(loop) && loop.Attach()) << loop.Error();

  const CliResult r = RunCli(m_dir, {"list", "--all", "--json"});
  ASSERT_EQ(r.nExit, 0) << r.strErr;
  const nlohmann::json list = nlohmann::json::parse(r.strOut);
  const auto it = std::find_if(list.begin(), list.end(), [&](const nlohmann::json& entry) {
    return entry.at("volume") == loop.Name();
  });
  ASSERT_NE(it, list.end()) << r.strOut;
  const nlohmann::json& entry = *it;
  EXPECT_EQ(entry.at("label"), loop.Name() + ":(" + std::to_string(loop.DiskSeq()) + ",0)   16.0MB (HDD)");
  EXPECT_EQ(entry.at("device"), loop.Path());
  EXPECT_EQ(entry.at("disk_number"), loop.DiskSeq());
  EXPECT_EQ(entry.at("size"), 16 << 20);
  EXPECT_EQ(entry.at("bytes_per_sector"), 512);
  EXPECT_EQ(entry.at("model"), "loop device of " + loop.BackingFile());
  EXPECT_EQ(entry.at("bus"), "virtual");
  ASSERT_EQ(entry.at("volumes").size(), 1u) << r.strOut;
  EXPECT_EQ(entry.at("volumes")[0].at("label"), VOLUME_LABEL);
  EXPECT_EQ(entry.at("volumes")[0].at("type"), "ext4");
}

// A device that does not answer costs only its own label: the list neither
// waits for it nor loses the labels of the other disks.
TEST_F(DiskEvents, StalledDeviceLeavesTheOtherLabelsAndTheList) {
  VODRAK_REQUIRE_ROOT();
  constexpr int STALL_MS = 6000;
  StallingDisk stalled(4 << 20);
  if (!stalled.Ok()) GTEST_SKIP() << stalled.Error();
  ASSERT_TRUE(stalled.SetStallMs(STALL_MS));
  LoopDevice loop(LoopOptions().Bytes(16 << 20));
  ASSERT_TRUE(PrepareLabelled(loop) && loop.Attach()) << loop.Error();

  // The list is printed without waiting for the stalled device; the
  // process may end only once the read in flight returned (the kernel lets
  // nothing end that waits for a block device's page).
  const auto start = std::chrono::steady_clock::now();
  long long nMsToList = -1;
  const CliResult r = RunCli(m_dir, {"list", "--all"}, {}, [&](pid_t) {
    if (WaitFor([&] { return !SlurpFile(m_dir / "stdout").empty(); }))
      nMsToList = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_GE(nMsToList, 0);
  EXPECT_LT(nMsToList, STALL_MS / 2);
  EXPECT_TRUE(Has(r.strOut, "\tvirtual\t" + std::string(VOLUME_LABEL) + "\n")) << r.strOut;
}

// Before a question the target line names the model and the volume labels.
TEST_F(DiskEvents, TargetLineNamesModelAndVolumeLabels) {
  VODRAK_REQUIRE_ROOT();
  LoopDevice loop(LoopOptions().Bytes(16 << 20));
  ASSERT_TRUE(PrepareLabelled(loop) && loop.Attach()) << loop.Error();

  const CliResult r = RunCli(m_dir, {"backup", loop.Path(), (m_dir / "copy.vrk").string(), "--unprotect"});
  EXPECT_TRUE(Has(r.strErr, "; loop device of " + loop.BackingFile() + "; volumes " + VOLUME_LABEL + ") is read"))
      << r.strErr;
}

// A label and a backing-file name set up to take over the terminal (set its
// title, ring, break the line) are shown escaped in every line: one line per
// disk in the list, one target line before the question, and the refusal
// box; the JSON keeps them as they are.
TEST_F(DiskEvents, HostileLabelAndBackingFileNameAreShownEscaped) {
  VODRAK_REQUIRE_ROOT();
  const std::string strLabel = "L\x1B]0;T\a\n\tX";
  const std::string strSuffix = "\x1B]0;PWNED\a\nX";
  LoopDevice loop(LoopOptions().Bytes(16 << 20).BackingSuffix(strSuffix));
  ASSERT_TRUE(loop.Ok() && loop.MakeExt4()) << loop.Error();
  ASSERT_EQ(RunCommand("e2label " + loop.Path() + " '" + strLabel + "'"), 0);
  const std::string strShownModel =
      "loop device of " + loop.BackingFile().substr(0, loop.BackingFile().size() - strSuffix.size()) +
      "\\e]0;PWNED\\a\\nX";
  const std::string strShownLabel = "L\\e]0;T\\a\\n\\tX";
  const auto clean = [](const std::string& strText) { return strText.find_first_of("\x1B\a") == std::string::npos; };

  const CliResult list = RunCli(m_dir, {"list", "--all"});
  ASSERT_EQ(list.nExit, 0) << list.strErr;
  EXPECT_TRUE(clean(list.strOut)) << list.strOut;
  const std::string strLine = loop.Name() + ":(" + std::to_string(loop.DiskSeq()) + ",0)   16.0MB (HDD)\t" +
                              strShownModel + "\tvirtual\t" + strShownLabel + "\n";
  EXPECT_TRUE(Has(list.strOut, "\n" + strLine) || list.strOut.rfind(strLine, 0) == 0) << list.strOut;

  const CliResult json = RunCli(m_dir, {"list", "--all", "--json"});
  ASSERT_EQ(json.nExit, 0) << json.strErr;
  const nlohmann::json entries = nlohmann::json::parse(json.strOut);
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const nlohmann::json& entry) { return entry.at("volume") == loop.Name(); });
  ASSERT_NE(it, entries.end()) << json.strOut;
  EXPECT_EQ(it->at("model"), "loop device of " + loop.BackingFile());
  EXPECT_EQ(it->at("volumes")[0].at("label"), strLabel);

  const CliResult fill = RunCli(m_dir, {"restore", "00", loop.Path(), "--unprotect"});
  EXPECT_EQ(fill.nExit, 3) << fill.strErr;
  EXPECT_TRUE(clean(fill.strErr)) << fill.strErr;
  EXPECT_TRUE(Has(fill.strErr, "vodrak-cli restore: the whole disk " + loop.Path() + " (16.0 MB, 16777216 bytes; " +
                                   strShownModel + "; volumes " + strShownLabel + ") is written from its first sector\n"))
      << fill.strErr;

  const fs::path folder = m_dir / "card\x1B[2J.img";
  fs::create_directories(folder);
  const CliResult refused = RunCli(m_dir, {"restore", folder.string(), loop.Path(), "--unprotect"});
  EXPECT_EQ(refused.nExit, 1) << refused.strErr;
  EXPECT_TRUE(clean(refused.strErr)) << refused.strErr;
  EXPECT_TRUE(Has(refused.strErr, "\n" + (m_dir / "card\\e[2J.img").string() + "\n")) << refused.strErr;
}

}  // namespace
