#include <gtest/gtest.h>

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/UiLanguage.h"
#include "device/linux/LinuxDeviceSeam.h"

// The system's error texts follow the interface language, not the locale of
// the process: English when the interface is English even under a Japanese
// locale, the locale's own translation when the interface is Japanese.
namespace {

class ErrorTextTest : public ::testing::Test {
protected:
  ErrorTextTest() {
    const char* pszOld = std::getenv("LC_ALL");
    m_bHadLcAll = pszOld != nullptr;
    if (m_bHadLcAll) m_strOldLcAll = pszOld;
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
  }
  ~ErrorTextTest() override {
    if (m_bHadLcAll) {
      setenv("LC_ALL", m_strOldLcAll.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    SetUiLanguage(UiLanguage::English);
  }

  // The C library's own Japanese text for nError; empty when the locale is
  // not generated here.
  static std::string JapaneseText(int nError) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return {};
    std::string strText = ::strerror_l(nError, locale);
    ::freelocale(locale);
    return strText;
  }

  LinuxDeviceSeam m_seam;
  bool m_bHadLcAll = false;
  std::string m_strOldLcAll;
};

TEST_F(ErrorTextTest, EnglishInterfaceGivesEnglishUnderAJapaneseLocale) {
  SetUiLanguage(UiLanguage::English);
  EXPECT_EQ(m_seam.ErrorText(EACCES), "Permission denied");
  EXPECT_EQ(m_seam.ErrorText(EIO), "Input/output error");
}

TEST_F(ErrorTextTest, JapaneseInterfaceGivesTheSystemsTranslation) {
  const std::string strExpected = JapaneseText(EACCES);
  if (strExpected.empty() || strExpected == "Permission denied")
    GTEST_SKIP() << "no Japanese error texts on this system (ja_JP.UTF-8 or libc-l10n missing)";
  SetUiLanguage(UiLanguage::Japanese);
  EXPECT_EQ(m_seam.ErrorText(EACCES), strExpected);
  EXPECT_EQ(m_seam.ErrorText(EIO), JapaneseText(EIO));
}

}  // namespace
