/*
 * Checks that DifferenceExplanation turns a mismatch outcome into text in a fixed order. It gives
 * the byte and sector of the first difference, then, when the disk is partitioned, the volume that
 * holds it or that none does. Last it says what reading twice more showed, or gives the system's
 * error text when that reread failed. Each test sets the interface language and clears
 * g_bIniMessages before any text is built.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "imaging/engines/DifferenceText.h"
#include "tests/support/SimDeviceSeam.h"

namespace {

// Every outcome shares one place: byte 1049088 is 2049 × 512, so with 512-byte sectors it falls in
// sector 2049. With bPartitioned set, an empty pszVolume gives the "outside every volume" line.
RunOutcome Difference(DifferenceVerdict eVerdict, bool bPartitioned, const char* pszVolume, int nRereadError = 0) {
  RunOutcome outcome;
  outcome.eEnd = EngineEnd::Mismatch;
  outcome.nFirstDifference = 1049088;
  outcome.nDifferenceSector = 2049;
  outcome.bPartitioned = bPartitioned;
  outcome.strDifferenceVolume = pszVolume;
  outcome.eVerdict = eVerdict;
  outcome.nRereadError = nRereadError;
  return outcome;
}

TEST(DifferenceText, TellsThePlaceThenWhatReadingAgainShowed) {
  SetUiLanguage(UiLanguage::English);
  g_bIniMessages = 0;
  SimDeviceSeam sim;
  const std::string strPlace = "The first difference is at byte 1049088, in sector 2049.";
  struct Case {
    RunOutcome outcome;
    std::string strText;
  } cases[] = {
      {Difference(DifferenceVerdict::SameEachRead, false, ""),
       strPlace + "\nRead twice more, the disk gave the same wrong bytes each time: the card holds different data."},
      {Difference(DifferenceVerdict::ChangesEachRead, true, "sdb1"),
       strPlace +
           "\nIt lies in volume sdb1.\nRead twice more, the disk gave different bytes on each read: the card reads "
           "back differently each time: the reader, cable, hub or port is unreliable; try another."},
      {Difference(DifferenceVerdict::SameEachRead, true, ""),
       strPlace + "\nIt lies outside every volume of the disk.\nRead twice more, the disk gave the same wrong bytes "
                  "each time: the card holds different data."},
      {Difference(DifferenceVerdict::NotExamined, false, "", EIO),
       strPlace + "\nThe disk could not be read there again: " + sim.ErrorText(EIO)},
  };
  // The volume line appears only when bPartitioned is set. With NotExamined and a reread error,
  // the error text replaces the verdict.
  for (const Case& c : cases) EXPECT_EQ(DifferenceExplanation(c.outcome, sim), c.strText);
  // A default-constructed outcome explains nothing.
  EXPECT_EQ(DifferenceExplanation(RunOutcome{}, sim), "");
}

TEST(DifferenceText, JapaneseInterfaceTellsItInJapanese) {
  SetUiLanguage(UiLanguage::Japanese);
  g_bIniMessages = 0;
  SimDeviceSeam sim;
  const std::string strText = DifferenceExplanation(Difference(DifferenceVerdict::ChangesEachRead, true, "sdb2"), sim);
  // Restores English for the tests that follow before checking the text.
  SetUiLanguage(UiLanguage::English);
  EXPECT_EQ(strText,
            "最初の相違はバイト 1049088、セクター 2049 にあります。\nボリューム sdb2 の中です。\n"
            "さらに2回読み直したところ、読むたびに異なるバイトが返りました: カードの読み出しが毎回変わります。"
            "カードリーダー、ケーブル、ハブまたはポートが不安定です。別のものを試してください。");
}

}  // namespace
