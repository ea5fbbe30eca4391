#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/HelpText.h"
#include "app/IniFile.h"

namespace {

namespace fs = std::filesystem;

class HelpFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            (std::string("vodrak-help-") + pInfo->test_suite_name() + "-" + pInfo->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Write(const std::string& strName, const std::string& strBytes) const {
    const fs::path path = m_dir / strName;
    std::ofstream(path, std::ios::binary) << strBytes;
    return path.string();
  }

  // The help text as the about dialog finds it through a settings file in
  // m_dir whose content is strIni, with m_dir standing for the executable's directory.
  std::optional<std::string> Configured(const std::string& strIni) const {
    return LoadHelpText(CIniFile(Write("Vodrak.ini", strIni), false), m_dir.string());
  }

  fs::path m_dir;
};

// 2500 bytes without any zero byte, varied so that a lost block shows.
std::string Pattern2500() {
  std::string str(2500, ' ');
  for (std::size_t i = 0; i < str.size(); ++i)
    str[i] = static_cast<char>('A' + i % 26 + (i / 1000));
  return str;
}

TEST_F(HelpFileTest, MissingFileGivesNoText) {
  EXPECT_EQ(ReadHelpFile((m_dir / "absent.txt").string()), std::nullopt);
}

TEST_F(HelpFileTest, DirectoryGivesNoText) {
  EXPECT_EQ(ReadHelpFile(m_dir.string()), std::nullopt);
}

TEST_F(HelpFileTest, EmptyFileCountsAsLoadedAndEmpty) {
  EXPECT_EQ(ReadHelpFile(Write("help.txt", "")), std::optional<std::string>(""));
}

TEST_F(HelpFileTest, BytesAndLineEndsAreKept) {
  const std::string strBytes = "line one\r\nlone feed\nend\r\n\xe3\x81\x82\r\n";
  EXPECT_EQ(ReadHelpFile(Write("help.txt", strBytes)), strBytes);
}

TEST_F(HelpFileTest, LongFileIsReadWhole) {
  const std::string strBytes = Pattern2500();
  EXPECT_EQ(ReadHelpFile(Write("help.txt", strBytes)), strBytes);
}

// A zero byte ends the 1000-byte block it lies in; the next blocks still count.
TEST_F(HelpFileTest, ZeroByteHidesTheRestOfItsBlockOnly) {
  struct Case {
    std::size_t nZeroAt;
    std::string strExpected;
  };
  const std::string s = Pattern2500();
  const Case cases[] = {
      {0, s.substr(1000)},
      {1, s.substr(0, 1) + s.substr(1000)},
      {999, s.substr(0, 999) + s.substr(1000)},
      {1000, s.substr(0, 1000) + s.substr(2000)},
      {1500, s.substr(0, 1500) + s.substr(2000)},
      {2000, s.substr(0, 2000)},
      {2499, s.substr(0, 2499)},
  };
  for (const Case& c : cases) {
    std::string strBytes = s;
    strBytes[c.nZeroAt] = '\0';
    EXPECT_EQ(ReadHelpFile(Write("help.txt", strBytes)), c.strExpected) << "zero byte at " << c.nZeroAt;
  }
}

TEST_F(HelpFileTest, SettingsNameAFileInTheDirectory) {
  Write("help.txt", "my own help\r\n");
  EXPECT_EQ(Configured("[HELP]\nfile=help.txt\n"), "my own help\r\n");
}

// Each of these leaves the dialog with its built-in text.
TEST_F(HelpFileTest, SettingsWithoutAUsableFileGiveNoText) {
  const std::string strAbsolute = Write("help.txt", "reachable only by its absolute name");
  const std::string cases[] = {
      "",
      "[Message]\nLanguage=1\n",
      "[HELP]\n",
      "[HELP]\nfile=\n",
      "[HELP]\nfile=absent.txt\n",
      "[HELP]\nfile=" + strAbsolute + "\n",
  };
  for (const std::string& strIni : cases)
    EXPECT_EQ(Configured(strIni), std::nullopt) << strIni;
}

} // namespace
