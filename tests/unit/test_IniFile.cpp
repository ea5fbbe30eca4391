/*
 * Tests how CIniFile reads strings and integers from settings files and how the module path
 * helpers name files. The fixture gives each test its own temporary directory and writes each
 * case's content to a file there, which the test then opens as a CIniFile. Expected results come
 * from the cases' data: lookups ignore case, blanks and matching quotes are dropped, the first
 * match wins and values are cut to 4095 bytes. Unreadable paths, absent keys and empty integer
 * values give the default. The last test checks that the constructor's second argument chooses
 * between locating a settings file and keeping the path as given.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/IniFile.h"
#include "app/ModulePath.h"
#include "app/SettingsLocation.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory, so files written by one test never reach another, and TearDown
// removes everything left behind.
class IniFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs the writable buffer of strTemplate; the
    // ASSERT stops the test before m_dir is set if creation fails.
    std::string strTemplate = (fs::temp_directory_path() / "vodrak-ini-XXXXXX").string();
    ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
    m_dir = strTemplate;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Binary mode keeps CR, CR LF and NUL bytes exactly as the cases spell them. Without a name
  // every call writes Vodrak.ini again, so each case overwrites the one before.
  std::string Write(const std::string& strContent, const char* pszName = "Vodrak.ini") {
    const fs::path path = m_dir / pszName;
    std::ofstream(path, std::ios::binary) << strContent;
    return path.string();
  }

  fs::path m_dir;
};

struct StringCase {
  const char* pszWhat;
  std::string strContent;
  const char* pszSection;
  const char* pszKey;
  std::string strExpected;
};

TEST_F(IniFileTest, ReadsValuesLikeTheProfileFunctions) {
  const std::string strLong(10000, 'a');
  // strLong is 10000 bytes, longer than the cut: both the bare and the quoted value come back as
  // 4095 'a', so the quotes are removed before the value is cut.
  const StringCase aCases[] = {
      {"plain, no line end at the end", "[Message]\nKEY=value", "Message", "KEY", "value"},
      {"names ignore case", "[mEsSaGe]\nkey=value\n", "Message", "KEY", "value"},
      {"blanks around names and value", "  [ Message ]  \n \t KEY \t=  some value \t\n", "Message", "KEY",
       "some value"},
      {"double quotes dropped", "[Message]\nKEY=\"  quoted  \"\n", "Message", "KEY", "  quoted  "},
      {"single quotes dropped", "[Message]\nKEY='x'\n", "Message", "KEY", "x"},
      {"quotes that do not match stay", "[Message]\nKEY=\"x'\n", "Message", "KEY", "\"x'"},
      {"a lone quote stays", "[Message]\nKEY=\"\n", "Message", "KEY", "\""},
      {"quote inside stays", "[Message]\nKEY=say \"hi\"\n", "Message", "KEY", "say \"hi\""},
      {"first occurrence wins", "[Message]\nKEY=one\nkey=two\n", "Message", "KEY", "one"},
      {"only the first section of a name", "[Message]\nA=1\n[Other]\n[Message]\nKEY=late\n", "Message", "KEY",
       "default"},
      {"key of another section", "[Other]\nKEY=value\n[Message]\n", "Message", "KEY", "default"},
      {"key before any section", "KEY=value\n[Message]\n", "Message", "KEY", "default"},
      {"CR LF line ends", "[Message]\r\nKEY=value\r\nB=2\r\n", "Message", "KEY", "value"},
      {"CR line ends", "[Message]\rKEY=value\rB=2\r", "Message", "KEY", "value"},
      {"empty value is empty, not the default", "[Message]\nKEY=\n", "Message", "KEY", ""},
      {"equals sign inside the value", "[Message]\nKEY=a=b\n", "Message", "KEY", "a=b"},
      {"backslash n stays two characters", "[Message]\nKEY=a\\nb\n", "Message", "KEY", "a\\nb"},
      {"byte order mark before the first section", "\xEF\xBB\xBF[Message]\nKEY=value\n", "Message", "KEY", "value"},
      {"section header without bracket is passed over", "[Message\nKEY=value\n", "Message", "KEY", "default"},
      {"line without equals sign is passed over", "[Message]\nKEY\nKEY=value\n", "Message", "KEY", "value"},
      {"UTF-8 value", "[Message]\nKEY=読込中\n", "Message", "KEY", "読込中"},
      {"value cut to 4095 bytes", "[Message]\nKEY=" + strLong + "\n", "Message", "KEY", std::string(4095, 'a')},
      {"quotes dropped before the cut", "[Message]\nKEY=\"" + strLong + "\"\n", "Message", "KEY",
       std::string(4095, 'a')},
      {"very long line before the section", std::string(3'000'000, 'x') + "\n[Message]\nKEY=value", "Message",
       "KEY", "value"},
      {"binary garbage around the section",
       std::string("\x00\x01\xFF\xFE[\x80=\x00", 8) + "\n[Message]\nKEY=value\n" + std::string("\xC3\x00\x9F", 3),
       "Message", "KEY", "value"},
      {"NUL ends the value", std::string("[Message]\nKEY=ab\0cd\n", 20), "Message", "KEY", "ab"},
      {"garbage only", std::string("\x7F" "ELF\x02\x01\x01\x00\x00\xFF\xFF", 11), "Message", "KEY", "default"},
      {"empty file", "", "Message", "KEY", "default"},
  };
  for (const StringCase& c : aCases) {
    // False keeps the written path as given, as the last test shows, so the file read is the one
    // just written.
    const CIniFile iniFile(Write(c.strContent), false);
    EXPECT_EQ(iniFile.GetString(c.pszSection, c.pszKey, "default"), c.strExpected) << c.pszWhat;
  }
}

struct IntCase {
  const char* pszValue;
  int nExpected;
};

TEST_F(IniFileTest, ReadsIntegersFromTheStartOfTheValue) {
  // Only leading digits count after blanks, quotes and one sign. "0x10" stops at the x, giving 0,
  // and "1.9" stops at the dot, giving 1. Values beyond int clamp rather than wrap: "4294967296",
  // which is 2^32, gives INT_MAX, not 0.
  const IntCase aCases[] = {
      {"12", 12},   {"+12", 12},  {"-3", -3},         {"12abc", 12},          {"abc", 0},
      {"  7  ", 7}, {"\"5\"", 5}, {"0x10", 0},        {"+", 0},               {"- 3", 0},
      {"1.9", 1},   {"007", 7},   {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"4294967296", INT_MAX},
  };
  for (const IntCase& c : aCases) {
    const CIniFile iniFile(Write(std::string("[Message]\nLanguage=") + c.pszValue + "\n"), false);
    // The file holds "Language" and the lookup asks for "language", so every case also checks that
    // key names ignore case.
    EXPECT_EQ(iniFile.GetInt("Message", "language", 42), c.nExpected) << "value '" << c.pszValue << "'";
  }
}

TEST_F(IniFileTest, IntegerDefaultsWhenAbsentOrEmpty) {
  // An empty value gives the integer default 42, while GetString returns an empty value as empty.
  EXPECT_EQ(CIniFile(Write("[Message]\nLanguage=\n"), false).GetInt("Message", "Language", 42), 42);
  EXPECT_EQ(CIniFile(Write("[Message]\nOther=1\n"), false).GetInt("Message", "Language", 42), 42);
  EXPECT_EQ(CIniFile(Write("[Other]\nLanguage=1\n"), false).GetInt("Message", "Language", 42), 42);
}

TEST_F(IniFileTest, FilesThatCannotBeReadGiveTheDefaults) {
  const std::string strDirectory = (m_dir / "dir.ini").string();
  fs::create_directory(strDirectory);
  const std::string strFifo = (m_dir / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  // A missing file, a directory, a FIFO and an empty path each give the defaults from both
  // getters.
  const std::string aPaths[] = {(m_dir / "missing.ini").string(), strDirectory, strFifo, ""};
  for (const std::string& strPath : aPaths) {
    const CIniFile iniFile(strPath, false);
    EXPECT_EQ(iniFile.GetString("Message", "KEY", "default"), "default") << strPath;
    EXPECT_EQ(iniFile.GetInt("Message", "Language", 0), 0) << strPath;
  }
}

TEST_F(IniFileTest, DefaultIsCutLikeAValue) {
  const CIniFile iniFile((m_dir / "missing.ini").string(), false);
  // The default goes through the same cut as a value read from the file: 5000 'd' come back as
  // 4095.
  EXPECT_EQ(iniFile.GetString("Message", "KEY", std::string(5000, 'd')), std::string(4095, 'd'));
}

TEST(ModulePath, NamesFilesInTheExecutablesDirectory) {
  // canonical resolves the /proc/self/exe link to the running test binary, whose directory the
  // helpers must report.
  const fs::path executable = fs::canonical("/proc/self/exe");
  EXPECT_EQ(GetModuleDirectory(), executable.parent_path().string());
  EXPECT_EQ(MakeModulePath("Vodrak.ini"), (executable.parent_path() / "Vodrak.ini").string());
  EXPECT_EQ(CIniFile("Vodrak.ini", true).GetPath(), LocateSettingsFile("Vodrak.ini"));
  EXPECT_EQ(CIniFile("some/where.ini", false).GetPath(), "some/where.ini");
}

} // namespace
