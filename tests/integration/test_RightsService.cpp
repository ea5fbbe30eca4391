// A user who is neither root nor in the disk group backs up, verifies and
// restores loop devices through vodrak-cli, with udisks2 and polkit running
// on a private system bus: with a rule that allows the user, with none, with
// one that refuses, and with no service at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "LoopDevice.h"
#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "tests/CliRun.h"
#include "tests/Md5sum.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t MIB = 1 << 20;
constexpr const char* TEST_USER = "vodrak-test";

std::string English(unsigned nId, const char* pszKey) {
  SetUiLanguage(UiLanguage::English);
  return LoadMessage(nId, pszKey);
}

class RightsService : public ::testing::Test {
protected:
  void SetUp() override {
    VODRAK_REQUIRE_ROOT();
    m_dir = fs::path("/tmp") / ("vodrak_rights_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "user");
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(RunCommand(std::string("id -u ") + TEST_USER + " >/dev/null 2>&1 || useradd --system "
                         "--no-create-home --shell /usr/sbin/nologin " + TEST_USER),
              0);
    // The build tree may lie where the user cannot reach (under /root).
    ASSERT_EQ(RunCommand("cp '" VODRAK_CLI_PATH "' '" + (m_dir / "vodrak-cli").string() + "' && chown " +
                         TEST_USER + " '" + (m_dir / "user").string() + "'"),
              0);
    m_rule = "/etc/polkit-1/rules.d/10-vodrak-test-" + std::to_string(::getpid()) + ".rules";
  }

  void TearDown() override {
    if (m_bStarted) RunCommand(Script() + " stop '" + m_dir.string() + "'");
    if (!m_rule.empty()) fs::remove(m_rule);
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  static std::string Script() { return "'" VODRAK_TEST_SCRIPTS "/private-udisks'"; }

  // A polkit rule for the test user's udisks2 requests ("YES", "NO"), read
  // by polkitd when it starts.
  void SetRule(const std::string& strResult) {
    std::ofstream(m_rule) << "polkit.addRule(function(action, subject) {\n"
                          << "  if (action.id.indexOf(\"org.freedesktop.udisks2.\") == 0 && subject.user == \""
                          << TEST_USER << "\")\n    return polkit.Result." << strResult << ";\n});\n";
  }

  // Starts the private services for the devices; false, with the reason in
  // m_strSkip, when they cannot run here.
  bool StartServices(const std::vector<std::string>& devices) {
    std::string strCommand = Script() + " start '" + m_dir.string() + "'";
    for (const std::string& strDevice : devices) strCommand += " " + strDevice;
    std::string strOutput;
    const int nStatus = RunCommand(strCommand + " 2>&1", &strOutput);
    m_bStarted = true;
    if (nStatus == 0) {
      m_strAddress = SlurpFile(m_dir / "address");
      while (!m_strAddress.empty() && m_strAddress.back() == '\n') m_strAddress.pop_back();
      return true;
    }
    m_strSkip = "skipped: udisksd and polkitd cannot run here: " + strOutput;
    return false;
  }

  // vodrak-cli run by the test user, without a terminal, in English.
  CliResult RunAsUser(const std::vector<std::string>& args, const std::string& strAddress) {
    std::string strCommand = "runuser -u " + std::string(TEST_USER) +
                             " -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DBUS_SYSTEM_BUS_ADDRESS='" +
                             strAddress + "' '" + (m_dir / "vodrak-cli").string() + "'";
    for (const std::string& strArg : args) strCommand += " '" + strArg + "'";
    const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
    CliResult result;
    result.nExit = RunCommand(strCommand + " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'");
    result.strOut = SlurpFile(out);
    result.strErr = SlurpFile(err);
    return result;
  }

  std::string UserFile(const std::string& strName) const { return (m_dir / "user" / strName).string(); }

  std::string WriteImage(const std::string& strName, std::uint64_t nBytes, unsigned nSeed) {
    std::mt19937 random(nSeed);
    std::string data(nBytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const std::string strPath = UserFile(strName);
    std::ofstream(strPath, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return strPath;
  }

  fs::path m_dir;
  std::string m_rule;
  std::string m_strAddress;
  std::string m_strSkip;
  bool m_bStarted = false;
};

TEST_F(RightsService, AllowedUserRestoresBacksUpAndVerifiesALoopDevice) {
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  SetRule("YES");
  if (!StartServices({loop.Path()})) GTEST_SKIP() << m_strSkip;
  // The user's own rights do not reach the device.
  EXPECT_NE(RunCommand("runuser -u " + std::string(TEST_USER) + " -- test -r " + loop.Path()), 0);

  const std::string strImage = WriteImage("in.vrk", 8 * MIB, 13);
  const std::string strDigest = Md5sumOf(strImage);
  const CliResult restore = RunAsUser({"restore", strImage, loop.Path(), "--unprotect", "--yes"}, m_strAddress);
  EXPECT_EQ(restore.nExit, 0) << restore.strErr;
  EXPECT_EQ(restore.strOut, strDigest + "\n");
  EXPECT_EQ(Md5sumOf(loop.BackingFile()), strDigest);

  const CliResult backup = RunAsUser({"backup", loop.Path(), UserFile("out.vrk"), "--unprotect"}, m_strAddress);
  EXPECT_EQ(backup.nExit, 0) << backup.strErr;
  EXPECT_EQ(Md5sumOf(UserFile("out.vrk")), strDigest);

  const CliResult verify = RunAsUser({"verify", strImage, loop.Path(), "--unprotect", "--yes"}, m_strAddress);
  EXPECT_EQ(verify.nExit, 0) << verify.strErr;
  EXPECT_NE(verify.strErr.find("Match."), std::string::npos) << verify.strErr;
}

// restore --eject asks udisks2 for the drive of the disk. A loop device has
// none (its Drive property is "/"), so the answer is a refusal in words, and
// the Restore, which wrote everything, still exits 0.
TEST_F(RightsService, EjectAfterRestoreAsksTheServiceForTheDrive) {
  LoopDevice loop(LoopOptions().Bytes(4 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  SetRule("YES");
  if (!StartServices({loop.Path()})) GTEST_SKIP() << m_strSkip;
  const std::string strImage = WriteImage("in.vrk", 4 * MIB, 5);
  const CliResult restore =
      RunAsUser({"restore", strImage, loop.Path(), "--unprotect", "--yes", "--eject"}, m_strAddress);
  EXPECT_EQ(restore.nExit, 0) << restore.strErr;
  EXPECT_EQ(Md5sumOf(loop.BackingFile()), Md5sumOf(strImage));
  EXPECT_NE(restore.strErr.find("the drive could not be powered off: the udisks2 service knows no drive for this "
                                "disk\n"),
            std::string::npos)
      << restore.strErr;
}

TEST_F(RightsService, AllowedUserBacksUpAndRestoresAMountedLoopDevice) {
  LoopDevice loop(LoopOptions().Bytes(16 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  // Read-only, so that the kernel writes nothing (no lazy inode table
  // initialisation) while the backup is compared with the device.
  const fs::path mountDir = m_dir / "mnt";
  fs::create_directories(mountDir);
  ASSERT_TRUE(loop.MountWith("-o ro " + loop.Path(), mountDir.string()));
  SetRule("YES");
  if (!StartServices({loop.Path()})) GTEST_SKIP() << m_strSkip;

  // Reading leaves the volume mounted.
  const CliResult backup = RunAsUser({"backup", loop.Path(), UserFile("card.vrk"), "--unprotect"}, m_strAddress);
  EXPECT_EQ(backup.nExit, 0) << backup.strErr;
  EXPECT_EQ(Md5sumOf(UserFile("card.vrk")), Md5sumOf(loop.Path()));
  EXPECT_TRUE(loop.IsMounted());

  // Writing has the service unmount it first.
  const std::string strImage = WriteImage("in.vrk", 16 * MIB, 7);
  const CliResult restore = RunAsUser({"restore", strImage, loop.Path(), "--unprotect", "--yes"}, m_strAddress);
  EXPECT_EQ(restore.nExit, 0) << restore.strErr;
  EXPECT_FALSE(loop.IsMounted());
  EXPECT_EQ(Md5sumOf(loop.BackingFile()), Md5sumOf(strImage));
}

TEST_F(RightsService, AVolumeInUseIsLeftMountedAndTheUserIsToldTheDiskIsBusy) {
  LoopDevice loop(LoopOptions().Bytes(16 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  ASSERT_TRUE(loop.MakeExt4());
  const std::string strMountDir = loop.Mount();
  ASSERT_FALSE(strMountDir.empty());
  // A program working in the volume keeps it from being unmounted.
  std::string strPid;
  ASSERT_EQ(RunCommand("(cd '" + strMountDir + "' && exec sleep 120) >/dev/null 2>&1 & echo $!", &strPid), 0);
  SetRule("YES");
  const bool bStarted = StartServices({loop.Path()});
  if (bStarted) {
    const std::string strBefore = Md5sumOf(loop.BackingFile());
    const std::string strImage = WriteImage("in.vrk", 16 * MIB, 5);
    const CliResult restore = RunAsUser({"restore", strImage, loop.Path(), "--unprotect", "--yes"}, m_strAddress);
    EXPECT_EQ(restore.nExit, 1);
    EXPECT_NE(restore.strErr.find(English(156, "RIGHTS_BUSY") + "\n" + English(120, "ERR_OPEN_DRIVE")),
              std::string::npos)
        << restore.strErr;
    EXPECT_NE(restore.strErr.find(":E10h)"), std::string::npos) << restore.strErr;
    EXPECT_TRUE(loop.IsMounted());
    EXPECT_EQ(Md5sumOf(loop.BackingFile()), strBefore);
  }
  RunCommand("kill " + strPid);
  if (!bStarted) GTEST_SKIP() << m_strSkip;
}

TEST_F(RightsService, WithoutAnAllowingRuleTheUserIsToldWhyAndTheDiskIsUntouched) {
  struct RuleCase {
    const char* pszRule;  // nullptr: no rule, so polkit would ask for a password
    unsigned nId;
    const char* pszKey;
  };
  const RuleCase aCases[] = {
      {nullptr, 153, "RIGHTS_NO_AGENT"},
      {"NO", 154, "RIGHTS_REFUSED"},
  };
  for (const RuleCase& c : aCases) {
    SCOPED_TRACE(c.pszKey);
    LoopDevice loop(LoopOptions().Bytes(8 * MIB));
    ASSERT_TRUE(loop.Ok()) << loop.Error();
    fs::remove(m_rule);
    if (c.pszRule) SetRule(c.pszRule);
    if (!StartServices({loop.Path()})) GTEST_SKIP() << m_strSkip;
    const std::string strBefore = Md5sumOf(loop.BackingFile());
    const std::string strImage = WriteImage("in.vrk", 8 * MIB, 3);

    const CliResult restore = RunAsUser({"restore", strImage, loop.Path(), "--unprotect", "--yes"}, m_strAddress);
    EXPECT_EQ(restore.nExit, 1);
    EXPECT_NE(restore.strErr.find(English(c.nId, c.pszKey) + "\n" + English(120, "ERR_OPEN_DRIVE")),
              std::string::npos)
        << restore.strErr;
    EXPECT_NE(restore.strErr.find(":EDh)"), std::string::npos) << restore.strErr;
    EXPECT_EQ(Md5sumOf(loop.BackingFile()), strBefore);

    const CliResult backup = RunAsUser({"backup", loop.Path(), UserFile("out.vrk"), "--unprotect"}, m_strAddress);
    EXPECT_EQ(backup.nExit, 1);
    EXPECT_NE(backup.strErr.find(English(c.nId, c.pszKey)), std::string::npos) << backup.strErr;
    EXPECT_FALSE(fs::exists(UserFile("out.vrk")));

    RunCommand(Script() + " stop '" + m_dir.string() + "'");
    m_bStarted = false;
  }
}

// A loop device is a fixed disk: named without --unprotect it is refused
// from what the system publishes of it, before the service is asked (which,
// with no rule for the user, would want a password).
TEST_F(RightsService, AFixedDiskIsRefusedBeforeTheServiceIsAsked) {
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  fs::remove(m_rule);
  if (!StartServices({loop.Path()})) GTEST_SKIP() << m_strSkip;
  const std::string strBefore = Md5sumOf(loop.BackingFile());
  const std::string strImage = WriteImage("in.vrk", 8 * MIB, 5);
  const std::vector<std::vector<std::string>> commands = {
      {"restore", strImage, loop.Path(), "--yes"},
      {"backup", loop.Path(), UserFile("out.vrk"), "--yes"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const CliResult r = RunAsUser(args, m_strAddress);
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.strErr.find("\n" + English(123, "HARDDISK") + "\n"), std::string::npos) << r.strErr;
    EXPECT_EQ(r.strErr.find(English(153, "RIGHTS_NO_AGENT")), std::string::npos) << r.strErr;
    EXPECT_EQ(r.strErr.find(English(120, "ERR_OPEN_DRIVE")), std::string::npos) << r.strErr;
  }
  EXPECT_EQ(Md5sumOf(loop.BackingFile()), strBefore);
}

TEST_F(RightsService, WithoutTheServiceTheUserIsToldItIsNotRunning) {
  LoopDevice loop(LoopOptions().Bytes(8 * MIB));
  ASSERT_TRUE(loop.Ok()) << loop.Error();
  const std::string strNoBus = "unix:path=" + (m_dir / "no_bus_here").string();
  const CliResult backup = RunAsUser({"backup", loop.Path(), UserFile("out.vrk"), "--unprotect"}, strNoBus);
  EXPECT_EQ(backup.nExit, 1);
  EXPECT_NE(backup.strErr.find(English(152, "RIGHTS_NO_SERVICE") + "\n" + English(120, "ERR_OPEN_DRIVE")),
            std::string::npos)
      << backup.strErr;
  EXPECT_NE(backup.strErr.find(English(148, "NEED_DISK_RIGHTS")), std::string::npos) << backup.strErr;
}

}  // namespace
