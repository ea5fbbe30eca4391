// How one disk of a run on several ended, in the few words of the line or
// box that names the disk: in English word for word as scripts match them,
// and in Japanese when the interface is Japanese, the values in their places.

#include <cerrno>
#include <memory>

#include "EngineFixture.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/DiskOutcomeText.h"
#include "imaging/run/TransferFrame.h"

namespace {

// Builds a bare outcome with only its end and done bytes set; the helpers below start from it and
// fill in the rest.
RunOutcome Outcome(EngineEnd eEnd, std::uint64_t nDoneBytes = 0) {
  RunOutcome outcome;
  outcome.eEnd = eEnd;
  outcome.nDoneBytes = nDoneBytes;
  return outcome;
}

// The failing offset also becomes the done byte count, so a failure at byte 524288 reports 524288
// bytes done.
RunOutcome Failure(RunSide eSide, int nError, std::uint64_t nOffset, const std::string& strReason = {}) {
  RunOutcome outcome = Outcome(EngineEnd::Failed, nOffset);
  outcome.eSide = eSide;
  outcome.nError = nError;
  outcome.nOffset = nOffset;
  outcome.strReason = strReason;
  return outcome;
}

// With 512-byte sectors, byte 1049088 is 1 MiB plus 512, which is sector 2049, as the case below
// expects.
RunOutcome Difference(std::uint64_t nByte, std::uint64_t nSector) {
  RunOutcome outcome = Outcome(EngineEnd::Mismatch, nByte);
  outcome.nFirstDifference = nByte;
  outcome.nDifferenceSector = nSector;
  return outcome;
}

// Only the reason and the disk side are added, so the reason text shows untranslated after the
// Japanese word as well.
RunOutcome Refusal(const std::string& strReason) {
  RunOutcome outcome = Outcome(EngineEnd::Refused);
  outcome.eSide = RunSide::Disk;
  outcome.strReason = strReason;
  return outcome;
}

// Marks the image side with the system's error, whose text follows "not started" in both
// languages.
RunOutcome NotStarted(int nError) {
  RunOutcome outcome = Outcome(EngineEnd::NotStarted);
  outcome.eSide = RunSide::Image;
  outcome.nError = nError;
  return outcome;
}

class DiskOutcomeWords : public EngineFixture {};

TEST_F(DiskOutcomeWords, InEnglishAndInJapanese) {
  // 3 MiB makes the image read "3.0 MB"; a restore that wrote only 1048576 of it reads "1.0 MB".
  const std::uint64_t nImageBytes = 3 * 1048576;
  WriteImage(PatternBytes(nImageBytes));
  auto pImage = std::make_shared<CImageReader>(m_sim);
  ASSERT_EQ(pImage->Open(m_strImage), 0);
  COperation restore;
  restore.nKind = COperation::Restore;
  restore.strImagePath = m_strImage;
  restore.pImage = pImage;
  // The verify copies the restore and changes only its kind, so both name the same image file and
  // reader.
  COperation verify = restore;
  verify.nKind = COperation::Verify;
  // Taken from the same simulated seam the function under test is given, so the expected wording
  // matches whatever that seam returns for EIO.
  const std::string strEio = SystemErrorText(m_sim, EIO);

  struct Case {
    const char* pszName;
    // Held by reference, which stays valid because restore and verify outlive the case table.
    const COperation& op;
    RunOutcome outcome;
    std::string strEnglish;
    std::string strJapanese;
  };
  const Case cases[] = {
      {"RestoreCompleted", restore, Outcome(EngineEnd::Completed, nImageBytes), "completed", "完了"},
      {"RestoreCutShortByTheDisk", restore, Outcome(EngineEnd::Completed, 1048576),
       "completed: only the first 1.0 MB of the image's 3.0 MB were written",
       "完了: 最初の 1.0 MB だけを書き込みました（イメージは 3.0 MB）"},
      {"VerifyMatched", verify, Outcome(EngineEnd::Completed, nImageBytes), "matches", "一致"},
      {"Cancelled", restore, Outcome(EngineEnd::Cancelled, 1572864), "cancelled after 1.5 MB", "1.5 MB で中止"},
      {"DigestsDiffer", verify, Outcome(EngineEnd::Mismatch), "does not match: the digests differ",
       "不一致: ダイジェストが異なります"},
      {"FirstDifference", verify, Difference(1049088, 2049),
       "does not match: first difference at byte 1049088 (sector 2049)",
       "不一致: 最初の相違はバイト 1049088（セクター 2049）"},
      {"DiskFailedWithTheSystemsReason", restore, Failure(RunSide::Disk, EIO, 524288),
       "failed: the disk: " + strEio + " at byte 524288", "失敗: ディスク: " + strEio + "（バイト 524288）"},
      {"ImageFailedWithNoReason", restore, Failure(RunSide::Image, 0, 0), "failed: the image file: failed at byte 0",
       "失敗: イメージファイル: 失敗（バイト 0）"},
      {"Declined", restore, Outcome(EngineEnd::Declined), "declined", "取りやめ"},
      {"RefusedWithoutAReason", restore, Outcome(EngineEnd::Refused), "refused", "拒否"},
      {"RefusedWithAReason", restore, Refusal("the disk is gone"), "refused: the disk is gone",
       "拒否: the disk is gone"},
      {"NotStarted", restore, NotStarted(EIO), "not started: " + strEio, "開始できませんでした: " + strEio},
  };
  for (const Case& c : cases) {
    // The language is set before each call, so every case is checked in both languages; the test
    // ends with Japanese still selected.
    SetUiLanguage(UiLanguage::English);
    EXPECT_EQ(DiskOutcomeText(m_sim, c.op, c.outcome), c.strEnglish) << c.pszName;
    SetUiLanguage(UiLanguage::Japanese);
    EXPECT_EQ(DiskOutcomeText(m_sim, c.op, c.outcome), c.strJapanese) << c.pszName;
  }
}

}  // namespace
