/*
 * Tests how interface text is chosen: the built-in catalogue for each language, the [Message]
 * section of a settings file that can replace catalogue text key by key, the locale variables that
 * pick the language, and the start-up pass that copies switches from the settings file into
 * process-wide globals. MessagesTest saves those globals and the LC_ALL, LC_MESSAGES and LANG
 * variables before each test, restores them afterwards, and gives each test its own temporary
 * directory for a settings file. CMessageOverrides is exercised on a path the test chooses. The
 * derived fixture instead writes Vodrak.ini beside the test executable, where InitSettings and
 * LoadMessage read it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/Catalogue.h"
#include "app/IniFile.h"
#include "app/MessageOverrides.h"
#include "app/Messages.h"
#include "app/ModulePath.h"
#include "app/Settings.h"
#include "app/UiLanguage.h"

namespace {

namespace fs = std::filesystem;

// Keeps the process-wide switches and the locale variables as they were.
class MessagesTest : public ::testing::Test {
protected:
  // An unset variable is saved as nullopt, so TearDown can unset it again rather than set it to an
  // empty string, which the locale rules treat differently.
  void SetUp() override {
    m_nIniMessages = g_bIniMessages;
    m_eLanguage = GetUiLanguage();
    for (const char* pszName : kLocaleVariables) {
      const char* pszValue = std::getenv(pszName);
      // Entry i of m_aSaved belongs to kLocaleVariables[i]; TearDown depends on that pairing.
      m_aSaved.push_back(pszValue ? std::optional<std::string>(pszValue) : std::nullopt);
    }
    // mkdtemp replaces the trailing six X's in place and creates the directory, so each run gets
    // its own folder. On failure it returns null and the ASSERT ends SetUp before the test body
    // runs.
    std::string strTemplate = (fs::temp_directory_path() / "vodrak-msg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
    m_dir = strTemplate;
  }
  // Globals and variables are put back before the directory is removed. remove_all also deletes
  // any settings file or directory a test left at IniPath.
  void TearDown() override {
    g_bIniMessages = m_nIniMessages;
    SetUiLanguage(m_eLanguage);
    for (std::size_t i = 0; i < std::size(kLocaleVariables); ++i) {
      if (m_aSaved[i])
        ::setenv(kLocaleVariables[i], m_aSaved[i]->c_str(), 1);
      else
        ::unsetenv(kLocaleVariables[i]);
    }
    fs::remove_all(m_dir);
  }

  // Arguments follow the order of kLocaleVariables. nullptr unsets a variable; any other string,
  // including an empty one, is set.
  static void SetLocale(const char* pszAll, const char* pszMessages, const char* pszLang) {
    const char* apszValues[] = {pszAll, pszMessages, pszLang};
    for (std::size_t i = 0; i < std::size(kLocaleVariables); ++i) {
      if (apszValues[i])
        ::setenv(kLocaleVariables[i], apszValues[i], 1);
      else
        ::unsetenv(kLocaleVariables[i]);
    }
  }

  // The path only names a file; nothing exists there until WriteIni creates it.
  std::string IniPath() const { return (m_dir / "Vodrak.ini").string(); }

  // Binary mode with trunc leaves exactly strContent, with nothing left over from a longer earlier
  // write. The temporary stream is flushed and closed at the end of the statement, so the very
  // next lookup sees the new content.
  void WriteIni(const std::string& strContent) const {
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << strContent;
  }

  static constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // Saved copy of g_bIniMessages.
  int m_nIniMessages = 0;
  UiLanguage m_eLanguage = UiLanguage::English;
  std::vector<std::optional<std::string>> m_aSaved;
  fs::path m_dir;
};

struct TextCase {
  unsigned nId;
  const char* pszKey;
  UiLanguage eLanguage;
  const char* pszExpected;
};

TEST_F(MessagesTest, CatalogueTextInTheInterfaceLanguage) {
  // With the switch off, LoadMessage ignores any settings file and returns catalogue text only.
  // Ids 101 and 999 fall outside the catalogue's range of 102 to 259, so both give an empty
  // string.
  g_bIniMessages = 0;
  const TextCase aCases[] = {
      {112, "SELECT_DISK_INFO", UiLanguage::English, "select a disk"},
      {112, "SELECT_DISK_INFO", UiLanguage::Japanese, "ディスクを選択して下さい。"},
      {113, "OVERWRITE", UiLanguage::English,
       "The image file already exists.\nDo you want to replace the existing file?"},
      {119, "START_INFO", UiLanguage::English,
       "Writes a image file to the disk you selected. Do you agree with that?"},
      {119, "START_INFO", UiLanguage::Japanese, "指定したディスクへイメージを書き込みます。\nよろしいですか？"},
      {133, "WRITEING", UiLanguage::English, "Writing"},
      {133, "WRITEING", UiLanguage::Japanese, "書込中"},
      {138, "VERIFY_INFO", UiLanguage::English,
       "tart Verifying a image file and the disk you selected. Do you agree with that?"},
      {141, "VERIFY_MD5_ERROR", UiLanguage::Japanese, "一致しませんでした。"},
      {143, "VERIFY_CANCEL_INFO", UiLanguage::English, "Do you cencel verifying?"},
      {146, "ERR_UNLOCK_DEVICE", UiLanguage::English, "Cannot unlovk the device."},
      {147, "ERR_UNMOUNT_DEVICE", UiLanguage::Japanese, "デバイスをアンマウントできませんでした。"},
      {104, "READ_BUTTON", UiLanguage::English, "read a disk image of from the target disk  the target file."},
      {101, "NO_SUCH_MESSAGE", UiLanguage::English, ""},
      {999, "NO_SUCH_MESSAGE", UiLanguage::Japanese, ""},
  };
  for (const TextCase& c : aCases) {
    // LoadMessage reads the current interface language, so it is set again for each case.
    SetUiLanguage(c.eLanguage);
    EXPECT_EQ(LoadMessage(c.nId, c.pszKey), c.pszExpected) << c.nId << " " << c.pszKey;
  }
}

// Rows are compared index by index, so both tables must list the same ids and keys in the same
// order. Each text must be non-empty and differ between the two languages. The 150 ids span 102 to
// 259, which is 158 possible values, so the ids are not contiguous.
TEST_F(MessagesTest, BothLanguagesHoldEveryMessage) {
  const auto english = CatalogueRows(UiLanguage::English);
  const auto japanese = CatalogueRows(UiLanguage::Japanese);
  ASSERT_EQ(english.size(), japanese.size());
  std::set<unsigned> ids;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < english.size(); ++i) {
    EXPECT_EQ(english[i].nId, japanese[i].nId);
    EXPECT_STREQ(english[i].pszKey, japanese[i].pszKey);
    EXPECT_STRNE(english[i].pszText, "") << english[i].pszKey;
    EXPECT_STRNE(japanese[i].pszText, "") << japanese[i].pszKey;
    EXPECT_NE(std::string(english[i].pszText), japanese[i].pszText) << english[i].pszKey;
    ids.insert(english[i].nId);
    EXPECT_TRUE(keys.insert(english[i].pszKey).second) << "key twice: " << english[i].pszKey;
  }
  EXPECT_EQ(ids.size(), 150u);
  EXPECT_EQ(*ids.begin(), 102u);
  EXPECT_EQ(*ids.rbegin(), 259u);
  // Both keys exist separately; the next test relies on this, since a file value for one must not
  // answer a lookup of the other.
  EXPECT_TRUE(keys.count("VERIFY_ERROR") && keys.count("VERIFY_MD5_ERROR"));
}

TEST_F(MessagesTest, SettingsValueReplacesOnlyItsOwnKey) {
  // The file tests three things: a lowercase key still matches its uppercase lookup, an empty
  // value still replaces the text, and a 5000-character value comes back cut to 4095 characters.
  WriteIni("[Message]\nSELECT_DISK_INFO=Pick a card\nverify_md5_error=Digests differ\nOVERWRITE=\n"
           "TARGET_FILE=" + std::string(5000, 'v') + "\n");
  CMessageOverrides overrides(IniPath());
  // The English catalogue text for id 141 is the fallback for both verify keys; VERIFY_ERROR has
  // no file entry, so it gets this text back.
  const std::string strMismatch(CatalogueText(141, UiLanguage::English));
  EXPECT_EQ(overrides.Lookup("SELECT_DISK_INFO", "select a disk"), "Pick a card");
  EXPECT_EQ(overrides.Lookup("VERIFY_MD5_ERROR", strMismatch), "Digests differ");
  EXPECT_EQ(overrides.Lookup("VERIFY_ERROR", strMismatch), "Does not match.");
  EXPECT_EQ(overrides.Lookup("READ_DONE", "Reading has completed."), "Reading has completed.");
  EXPECT_EQ(overrides.Lookup("OVERWRITE", "catalogue text"), "");
  EXPECT_EQ(overrides.Lookup("TARGET_FILE", "catalogue text"), std::string(4095, 'v'));
}

// Neither a missing file nor an unreadable path causes an error; the caller's fallback text is
// returned unchanged.
TEST_F(MessagesTest, FileThatCannotBeReadKeepsTheCatalogueText) {
  CMessageOverrides missing(IniPath());
  EXPECT_EQ(missing.Lookup("SELECT_DISK_INFO", "select a disk"), "select a disk");
  // A directory at the settings path exists but cannot be read as a file.
  fs::create_directory(IniPath());
  CMessageOverrides directory(IniPath());
  EXPECT_EQ(directory.Lookup("SELECT_DISK_INFO", "select a disk"), "select a disk");
}

// Each step changes the file right after the previous lookup, within the
// same second and often with the same size.
TEST_F(MessagesTest, EveryEditIsSeenAtTheNextLookup) {
  // The object is built before the file exists, so the first lookup must fall back and later
  // lookups must notice the file once it appears.
  CMessageOverrides overrides(IniPath());
  const auto Lookup = [&] { return overrides.Lookup("READING", "reading"); };
  EXPECT_EQ(Lookup(), "reading");
  WriteIni("[Message]\nREADING=AAAA\n");
  EXPECT_EQ(Lookup(), "AAAA");
  WriteIni("[Message]\nREADING=BBBB\n");
  EXPECT_EQ(Lookup(), "BBBB");
  WriteIni("[Message]\nREADING=CCCC\n");
  EXPECT_EQ(Lookup(), "CCCC");
  WriteIni("[Message]\nREADING=a much longer text\n");
  EXPECT_EQ(Lookup(), "a much longer text");
  const std::string strOther = (m_dir / "other.ini").string();
  std::ofstream(strOther) << "[Message]\nREADING=renamed\n";
  // rename puts a different file at the same path; its content must still be picked up.
  fs::rename(strOther, IniPath());
  EXPECT_EQ(Lookup(), "renamed");
  fs::remove(IniPath());
  // Once the file is gone, the previously parsed value is no longer returned.
  EXPECT_EQ(Lookup(), "reading");
}

// Once the file has been quiet long enough its parsed content is kept; an
// edit that keeps the size and even the modification time must still be
// seen.
TEST_F(MessagesTest, EditAfterAQuietFileIsSeen) {
  using namespace std::chrono_literals;
  WriteIni("[Message]\nREADING=AAAA\n");
  CMessageOverrides overrides(IniPath(), 50'000'000);
  // The sleep leaves the file unchanged for a while before the first lookup, so the lookups after
  // it run in the quiet-file state this test is about.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(overrides.Lookup("READING", "reading"), "AAAA");
  EXPECT_EQ(overrides.Lookup("READING", "reading"), "AAAA");

  struct stat before {};
  ASSERT_EQ(::stat(IniPath().c_str(), &before), 0);
  WriteIni("[Message]\nREADING=BBBB\n");
  // utimensat puts the access and modification times back to their values before the write.
  // Because "BBBB" is the same length as "AAAA", the file's size and times now both match the
  // earlier state, yet the lookup at 193 must still return the new value.
  const struct timespec aTimes[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, IniPath().c_str(), aTimes, 0), 0);
  EXPECT_EQ(overrides.Lookup("READING", "reading"), "BBBB");

  // After another quiet period, a plain edit that does not reset the times must be seen too.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(overrides.Lookup("READING", "reading"), "BBBB");
  WriteIni("[Message]\nREADING=CCCC\n");
  EXPECT_EQ(overrides.Lookup("READING", "reading"), "CCCC");
}

// "ja" counts as Japanese when it stands alone or is followed by '_', '.' or '@'. "jam", uppercase
// "JA_JP", empty and other names do not.
TEST_F(MessagesTest, LocaleNames) {
  const std::pair<const char*, bool> aCases[] = {
      {"ja_JP.UTF-8", true}, {"ja", true},     {"ja_JP", true},        {"ja.eucJP", true}, {"ja@x", true},
      {"en_US.UTF-8", false}, {"C", false},    {"POSIX", false},       {"", false},        {"jam", false},
      {"de_DE", false},       {"JA_JP", false}, {"C.UTF-8", false},
  };
  for (const auto& [pszName, bJapanese] : aCases)
    EXPECT_EQ(IsJapaneseLocaleName(pszName), bJapanese) << pszName;
}

// Values for LC_ALL, LC_MESSAGES and LANG; nullptr means the variable is unset.
struct EnvironmentCase {
  const char* pszAll;
  const char* pszMessages;
  const char* pszLang;
  UiLanguage eExpected;
};

// The first variable that is set and non-empty, in the order LC_ALL, LC_MESSAGES, LANG, decides
// the language. Empty ones are passed over. A non-Japanese name such as "C" decides English even
// when LANG is Japanese.
TEST_F(MessagesTest, LocaleVariablesInTheirOrder) {
  const EnvironmentCase aCases[] = {
      {nullptr, nullptr, nullptr, UiLanguage::English},
      {nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Japanese},
      {nullptr, nullptr, "en_US.UTF-8", UiLanguage::English},
      {"en_US.UTF-8", nullptr, "ja_JP.UTF-8", UiLanguage::English},
      {"ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", UiLanguage::Japanese},
      {nullptr, "ja", "en_US.UTF-8", UiLanguage::Japanese},
      {"", "", "ja_JP.UTF-8", UiLanguage::Japanese},
      {"C", nullptr, "ja_JP.UTF-8", UiLanguage::English},
  };
  for (const EnvironmentCase& c : aCases) {
    SetLocale(c.pszAll, c.pszMessages, c.pszLang);
    EXPECT_EQ(LanguageFromEnvironment(), c.eExpected)
        << (c.pszAll ? c.pszAll : "-") << " " << (c.pszMessages ? c.pszMessages : "-") << " "
        << (c.pszLang ? c.pszLang : "-");
  }
}

struct StartCase {
  const char* pszIni; // nullptr: no settings file
  const char* pszLang;
  bool bIniMessages;
  UiLanguage eExpected;
};

// A [Message] Language value of 1 or -1 turns file overrides on; 0 or a non-number leaves them
// off. ENGLISH=1 forces English over a Japanese locale, while 0 or "yes" leaves the locale's
// choice. Section and key names match in any case, and the same keys in another section are
// ignored.
TEST_F(MessagesTest, StartUpReadsTheTwoSwitches) {
  const StartCase aCases[] = {
      {nullptr, "ja_JP.UTF-8", false, UiLanguage::Japanese},
      {nullptr, "en_GB.UTF-8", false, UiLanguage::English},
      {"[Message]\nLanguage=1\n", "ja_JP.UTF-8", true, UiLanguage::Japanese},
      {"[Message]\nLanguage=-1\n", "C", true, UiLanguage::English},
      {"[Message]\nLanguage=0\n", "C", false, UiLanguage::English},
      {"[Message]\nLanguage=abc\n", "C", false, UiLanguage::English},
      {"[message]\nenglish=1\n", "ja_JP.UTF-8", false, UiLanguage::English},
      {"[Message]\nENGLISH=0\n", "ja_JP.UTF-8", false, UiLanguage::Japanese},
      {"[Message]\nENGLISH=yes\n", "ja_JP.UTF-8", false, UiLanguage::Japanese},
      {"[Other]\nENGLISH=1\nLanguage=1\n", "ja_JP.UTF-8", false, UiLanguage::Japanese},
  };
  for (const StartCase& c : aCases) {
    fs::remove(IniPath());
    if (c.pszIni)
      WriteIni(c.pszIni);
    SetLocale(nullptr, nullptr, c.pszLang);
    // Cleared before each case, so a case that expects overrides on proves InitSettingsFrom set
    // the switch.
    g_bIniMessages = 0;
    InitSettingsFrom(CIniFile(IniPath(), false));
    EXPECT_EQ(g_bIniMessages != 0, c.bIniMessages) << (c.pszIni ? c.pszIni : "no file");
    EXPECT_EQ(GetUiLanguage(), c.eExpected) << (c.pszIni ? c.pszIni : "no file") << " " << c.pszLang;
  }
}

// With no file, [BlockMap] Beside defaults to 1. 0 and the non-number "no" both give 0, names
// match in any case, and the key in [Message] is ignored.
TEST_F(MessagesTest, StartUpReadsWhetherMapsBesideImagesAreUsed) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 1},
      {"[BlockMap]\nBeside=0\n", 0},
      {"[blockmap]\nbeside=0\n", 0},
      {"[BlockMap]\nBeside=1\n", 1},
      {"[BlockMap]\nBeside=no\n", 0},
      {"[Message]\nBeside=0\n", 1},
  };
  for (const auto& [pszIni, nExpected] : cases) {
    fs::remove(IniPath());
    if (pszIni) WriteIni(pszIni);
    // Preset to the opposite of the expected value, so a pass shows InitSettingsFrom wrote the
    // global.
    g_bBlockMapsBeside = 1 - nExpected;
    InitSettingsFrom(CIniFile(IniPath(), false));
    EXPECT_EQ(g_bBlockMapsBeside, nExpected) << (pszIni ? pszIni : "no file");
  }
  // The fixture does not save this global, so the test restores the default it found with no file.
  g_bBlockMapsBeside = 1;
}

TEST_F(MessagesTest, StartUpReadsWhetherBackupMapsTheBlocksInUse) {
  struct Case {
    const char* pszIni;
    int bBlockMap;
    int bUsedOnly;
  };
  // UsedBlocksOnly=1 also turns BlockMap on, even when BlockMap=0 is given. The same key under
  // [BlockMap] has no effect.
  const Case cases[] = {
      {nullptr, 0, 0},
      {"[Backup]\nBlockMap=1\n", 1, 0},
      {"[Backup]\nUsedBlocksOnly=1\n", 1, 1},  // reading the blocks in use alone needs their map
      {"[Backup]\nBlockMap=0\nUsedBlocksOnly=1\n", 1, 1},
      {"[backup]\nblockmap=1\n", 1, 0},
      {"[Backup]\nBlockMap=0\n", 0, 0},
      {"[BlockMap]\nUsedBlocksOnly=1\n", 0, 0},
  };
  for (const Case& c : cases) {
    fs::remove(IniPath());
    if (c.pszIni) WriteIni(c.pszIni);
    // -1 matches no expected value, so a global left unwritten fails the check.
    g_bBackupBlockMap = g_bBackupUsedOnly = -1;
    InitSettingsFrom(CIniFile(IniPath(), false));
    EXPECT_EQ(g_bBackupBlockMap, c.bBlockMap) << (c.pszIni ? c.pszIni : "no file");
    EXPECT_EQ(g_bBackupUsedOnly, c.bUsedOnly) << (c.pszIni ? c.pszIni : "no file");
  }
  g_bBackupBlockMap = g_bBackupUsedOnly = 0;
}

TEST_F(MessagesTest, StartUpReadsWhetherToPowerTheDriveOff) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false},
      {"[Settings]\nEjectWhenDone=1\n", true},
      {"[Settings]\nEjectWhenDone=0\n", false},
      {"[Message]\nEjectWhenDone=1\n", false},
  };
  for (const auto& [pszIni, bEject] : cases) {
    fs::remove(IniPath());
    if (pszIni) WriteIni(pszIni);
    // -1 compares as nonzero, so the no-file case passes only if InitSettingsFrom writes 0.
    g_bEjectWhenDone = -1;
    InitSettingsFrom(CIniFile(IniPath(), false));
    EXPECT_EQ(g_bEjectWhenDone != 0, bEject) << (pszIni ? pszIni : "no file");
  }
  g_bEjectWhenDone = 0;
}

// The real path: Vodrak.ini beside the running executable, read by
// InitSettings and LoadMessage.
class SettingsBesideExecutableTest : public MessagesTest {
protected:
  // The test is skipped if a settings file already exists beside the executable. m_bOwnFile is set
  // only after that check, so TearDown never deletes a file this fixture did not create.
  void SetUp() override {
    MessagesTest::SetUp();
    m_strBeside = MakeModulePath("Vodrak.ini");
    ASSERT_FALSE(m_strBeside.empty());
    if (fs::exists(m_strBeside))
      GTEST_SKIP() << m_strBeside << " exists already; not touching it";
    m_bOwnFile = true;
  }
  void TearDown() override {
    if (m_bOwnFile)
      fs::remove(m_strBeside);
    // The file is removed first, then the base TearDown restores globals and locale variables.
    MessagesTest::TearDown();
  }
  void WriteBeside(const std::string& strContent) const {
    std::ofstream(m_strBeside, std::ios::binary | std::ios::trunc) << strContent;
  }

  std::string m_strBeside;
  bool m_bOwnFile = false;
};

// With locale "C" the language is English. Only a nonzero Language value lets the file's
// SELECT_DISK_INFO replace the catalogue text. READ_DONE has no file entry, so it keeps its
// catalogue text in every case.
TEST_F(SettingsBesideExecutableTest, LanguageSwitchDecidesWhetherKeysCount) {
  const std::pair<const char*, const char*> aCases[] = {
      {"Language=1\n", "Pick a card"},
      {"Language=0\n", "select a disk"},
      {"", "select a disk"},
      {"Language=abc\n", "select a disk"},
  };
  SetLocale(nullptr, nullptr, "C");
  for (const auto& [pszSwitch, pszExpected] : aCases) {
    WriteBeside(std::string("[Message]\n") + pszSwitch + "SELECT_DISK_INFO=Pick a card\nNO_SUCH=extra\n");
    // The switch is read only here, so InitSettings is called again after each rewrite.
    InitSettings();
    EXPECT_EQ(LoadMessage(112, "SELECT_DISK_INFO"), pszExpected) << pszSwitch;
    EXPECT_EQ(LoadMessage(130, "READ_DONE"), "Reading has completed.") << pszSwitch;
  }
  // An id without a catalogue entry still takes the file's value.
  EXPECT_EQ(LoadMessage(999, "NO_SUCH"), "");
  WriteBeside("[Message]\nLanguage=1\nNO_SUCH=extra\n");
  InitSettings();
  EXPECT_EQ(LoadMessage(999, "NO_SUCH"), "extra");
}

// The READING value is re-read on every lookup, but Language and ENGLISH keep the values
// InitSettings read. Overrides stay on and the language stays English, as the catalogue text of
// READ_CANCEL shows.
TEST_F(SettingsBesideExecutableTest, EditsCountButSwitchesStayAsReadAtStart) {
  SetLocale(nullptr, nullptr, "ja_JP.UTF-8");
  WriteBeside("[Message]\nLanguage=1\nENGLISH=1\nREADING=one\n");
  InitSettings();
  EXPECT_EQ(GetUiLanguage(), UiLanguage::English);
  EXPECT_EQ(LoadMessage(127, "READING"), "one");
  EXPECT_EQ(LoadMessage(129, "READ_CANCEL"), "cancelled");
  WriteBeside("[Message]\nLanguage=0\nENGLISH=0\nREADING=two\n");
  EXPECT_EQ(LoadMessage(127, "READING"), "two");
  EXPECT_EQ(LoadMessage(129, "READ_CANCEL"), "cancelled");
  EXPECT_EQ(GetUiLanguage(), UiLanguage::English);
}

} // namespace
