/*
 * Tests how LocateSettingsFile chooses between a settings file beside the executable and one in a
 * system directory. The fixture makes a fresh temporary directory whose "bin" and "etc" folders
 * stand for the two places, and it removes that directory after each test. Make puts a chosen kind
 * of entry at a path. The table cases show that the beside path wins whenever anything exists
 * there, even an empty file, a dangling link or a directory. The last test uses the real places
 * and checks that CIniFile follows the same choice.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/IniFile.h"
#include "app/ModulePath.h"
#include "app/SettingsLocation.h"

namespace {

namespace fs = std::filesystem;

class SettingsLocationTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string strTemplate = (fs::temp_directory_path() / "vodrak-location-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, so strTemplate then names the directory
    // it created.
    ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
    m_dir = strTemplate;
    fs::create_directories(Beside());
    fs::create_directories(System());
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path Beside() const { return m_dir / "bin"; }
  fs::path System() const { return m_dir / "etc"; }

  fs::path m_dir;
};

enum class Entry { None, File, EmptyFile, DanglingLink, Directory };

void Make(const fs::path& path, Entry entry) {
  switch (entry) {
  case Entry::None:
    return;
  case Entry::File:
    std::ofstream(path, std::ios::binary) << "[Message]\nENGLISH=1\n";
    return;
  case Entry::EmptyFile:
    std::ofstream(path, std::ios::binary).flush();
    return;
  case Entry::DanglingLink:
    fs::create_symlink(path.parent_path() / "nowhere.ini", path);
    return;
  case Entry::Directory:
    fs::create_directory(path);
    return;
  }
}

struct LocationCase {
  const char* pszWhat;
  Entry eBeside;
  Entry eSystem;
  bool bExpectBeside;
};

TEST_F(SettingsLocationTest, BesideTheExecutableComesFirstWhateverIsThere) {
  const LocationCase aCases[] = {
      {"both files", Entry::File, Entry::File, true},
      {"only the system's", Entry::None, Entry::File, false},
      {"neither", Entry::None, Entry::None, false},
      {"only beside", Entry::File, Entry::None, true},
      {"an empty file beside", Entry::EmptyFile, Entry::File, true},
      {"a dangling link beside", Entry::DanglingLink, Entry::File, true},
      {"a directory beside", Entry::Directory, Entry::File, true},
  };
  for (const LocationCase& c : aCases) {
    // remove_all rather than remove, since an earlier case may have left a directory at this path.
    fs::remove_all(Beside() / "Vodrak.ini");
    fs::remove_all(System() / "Vodrak.ini");
    Make(Beside() / "Vodrak.ini", c.eBeside);
    Make(System() / "Vodrak.ini", c.eSystem);
    // In the "neither" case the system path is still expected, so the fallback is returned whether
    // or not a file is there.
    const fs::path expected = (c.bExpectBeside ? Beside() : System()) / "Vodrak.ini";
    EXPECT_EQ(LocateSettingsFile("Vodrak.ini", Beside().string(), System().string()), expected.string())
        << c.pszWhat;
  }
}

TEST_F(SettingsLocationTest, UnknownExecutableDirectoryMeansTheSystemsFile) {
  Make(System() / "Vodrak.ini", Entry::File);
  // An empty executable directory goes straight to the system's file.
  EXPECT_EQ(LocateSettingsFile("Vodrak.ini", "", System().string()), (System() / "Vodrak.ini").string());
  EXPECT_FALSE(SettingsFileIsThere(""));
}

// The real places: a file of a name no other test uses, beside this test
// program, and /etc/vodrak, which the test only names and never touches.
TEST(SettingsLocation, InstalledProgramFallsBackToEtcVodrak) {
  // The process id keeps test programs running at the same time from sharing one file beside the
  // executable.
  const std::string strName = "vodrak-location-test-" + std::to_string(::getpid()) + ".ini";
  const std::string strBeside = MakeModulePath(strName);
  ASSERT_FALSE(strBeside.empty());
  const std::string strSystem = "/etc/vodrak/" + strName;

  // No file is created under /etc/vodrak; the fallback path is returned without one.
  EXPECT_EQ(LocateSettingsFile(strName), strSystem);
  EXPECT_EQ(CIniFile(strName, true).GetPath(), strSystem);

  std::ofstream(strBeside, std::ios::binary) << "[Message]\nLanguage=7\n";
  EXPECT_EQ(LocateSettingsFile(strName), strBeside);
  EXPECT_EQ(CIniFile(strName, true).GetInt("Message", "Language", 0), 7);
  fs::remove(strBeside);

  // Once the beside file is removed, a new CIniFile resolves to the system path again.
  EXPECT_EQ(CIniFile(strName, true).GetPath(), strSystem);
}

} // namespace
