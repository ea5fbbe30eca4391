#include <QMetaObject>
#include <QPointer>

#include <filesystem>
#include <optional>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "app/Settings.h"
#include "device/DeviceSeam.h"
#include "imaging/engines/BlockMapChoice.h"
#include "imaging/engines/BlockMapNotes.h"
#include "imaging/engines/CardRemoval.h"
#include "imaging/engines/DifferenceText.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/engines/PublishedChecksum.h"
#include "imaging/engines/ShortRestore.h"
#include "imaging/run/OperationRun.h"
#include "imaging/run/RunChannel.h"
#include "imaging/run/RunThread.h"
#include "ui/ControlIds.h"
#include "ui/GuiRun.h"
#include "ui/VodrakDlg.h"

namespace {

bool ReadFileStatus(const std::string& strPath, FileStatus& status) {
  return !strPath.empty() && GetDeviceSeam().GetFileStatus(strPath, status) == 0 && status.bExists;
}

}  // namespace

void CVodrakDlg::StartRun(std::function<void(CRunChannel&)> fnWork, std::function<void()> fnEnded) {
  QPointer<CVodrakDlg> pDlg(this);
  auto fnWake = [pDlg] {
    QMetaObject::invokeMethod(
        pDlg, [pDlg] { if (pDlg) pDlg->ServeRun(); }, Qt::QueuedConnection);
  };
  m_pRun = std::make_unique<CGuiRun>(m_progress, std::move(fnWake), std::move(fnEnded));
  CRunChannel& channel = m_pRun->channel;
  m_runTick.start(CRunChannel::PROGRESS_WAKE);
  m_pRun->pThread = std::make_unique<CRunThread>(channel, [&channel, fnWork = std::move(fnWork)] { fnWork(channel); });
}

void CVodrakDlg::ServeRun() {
  if (!m_pRun) return;
  m_pRun->channel.RunPending();
  // An Escape that came while the disk was being opened is asked about as
  // soon as there is something to cancel.
  if (m_bCancelRequested && !m_pRun->channel.Cancel().Question().empty()) AskCancel();
  if (!m_pRun || !m_pRun->channel.Ended()) return;
  const std::function<void()> fnEnded = std::move(m_pRun->fnEnded);
  m_runTick.stop();
  m_pRun.reset();
  m_bCancelRequested = false;
  fnEnded();
}

void CVodrakDlg::AskCancel() {
  if (!m_pRun) return;
  CCancelState& cancel = m_pRun->channel.Cancel();
  m_bCancelRequested = cancel.Question().empty() && !cancel.Confirmed();
  if (!cancel.BeginQuestion()) return;
  const bool bYes = VodrakMessageBox(cancel.Question(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  if (m_pRun) m_pRun->channel.Cancel().Answer(bYes);
  // What the run sent while the question was open.
  ServeRun();
}

void CVodrakDlg::EndRunNow() {
  if (!m_pRun) return;
  m_pRun->channel.Cancel().Confirm();
  while (m_pRun && !m_pRun->channel.Ended()) {
    m_pRun->channel.WaitPending(std::chrono::milliseconds(50));
    ServeRun();
  }
}

void CVodrakDlg::OnBackup() {
  ClearOutcome();
  UpdateData(true);
  if (!m_otherDisks.empty()) {
    VodrakMessageBox(LoadMessage(189, "BACKUP_ONE_DISK"), MB_OK);
    return;
  }
  const COperationInput in{m_nSelDiskNumber, m_nSelDiskSize, m_strTargetPath, m_strTargetFile, nullptr};
  COperation op;
  if (CheckBackup(in, op) != Decision::GoOn) return;
  op.bWriteBlockMap = g_bBackupBlockMap != 0;
  op.bUsedOnly = g_bBackupUsedOnly != 0;
  RunChecked(nullptr, op, IDC_BACKUP);
}

void CVodrakDlg::OnRestore() {
  ClearOutcome();
  UpdateData(true);
  if (!m_otherDisks.empty()) return RunCheckedOnDisks(CheckRestore, IDC_RESTORE);
  RunChecked(CheckRestore, COperation(), IDC_RESTORE);
}

void CVodrakDlg::OnVerify() {
  ClearOutcome();
  UpdateData(true);
  if (!m_otherDisks.empty()) return RunCheckedOnDisks(CheckVerify, IDC_RESTORE);
  RunChecked(CheckVerify, COperation(), IDC_RESTORE);
}

void CVodrakDlg::ClearOutcome() {
  // A run that never starts must not leave an earlier run's "completed" on
  // the bar as if it were its own.
  m_progress.SetWindowText(QString());
  if (QWidget* pField = GetDlgItem(IDC_MD5_TEXT)) pField->setToolTip(QString());
}

std::optional<PublishedChecksum> CVodrakDlg::FindPublished(const std::string& strImagePath, bool& bStoredFileMd5) {
  std::optional<PublishedChecksum> published = FindPublishedChecksum(strImagePath);
  bStoredFileMd5 = published && ListsMd5(*published);
  return published;
}

void CVodrakDlg::ReportImageDigests(CRunChannel& channel, const std::string& strImagePath,
                                    const std::optional<PublishedChecksum>& published, const RunOutcome& outcome,
                                    const std::string& strNotes) {
  if (outcome.eEnd != EngineEnd::Completed && outcome.eEnd != EngineEnd::Mismatch) return;
  std::string strTip = outcome.strImageSha256.empty() ? std::string() : "SHA-256: " + outcome.strImageSha256;
  const std::optional<ChecksumVerdict> verdict =
      published ? std::optional(JudgeRun(*published, strImagePath, outcome)) : std::nullopt;
  // The signature is checked against the user's own keys.
  const std::optional<ChecksumVerdict> signature =
      published ? std::optional(JudgeSignature(*published, false)) : std::nullopt;
  for (const std::optional<ChecksumVerdict>& line : {verdict, signature})
    if (line && !line->strLine.empty()) strTip += (strTip.empty() ? "" : "\n") + line->strLine;
  if (!strNotes.empty()) strTip += (strTip.empty() ? "" : "\n") + strNotes;
  channel.Post([this, strTip] {
    if (QWidget* pField = GetDlgItem(IDC_MD5_TEXT)) pField->setToolTip(QString::fromStdString(strTip));
  });
  if (signature && !signature->bPassed)
    channel.Show(LoadMessage(178, "SIGNATURE_BAD") + "\n" + signature->strLine, MB_OK);
  if (verdict && !verdict->bPassed)
    channel.Show(LoadMessage(166, "CHECKSUM_MISMATCH") + "\n" + verdict->strLine, MB_OK);
}

void CVodrakDlg::BeginFrame() {
  EnableCommandControls(false);
  GotoDlgCtrl(IDC_TARGET_DISK);
  m_strMd5.clear();
  UpdateData(false);
}

namespace {

// A Restore or Verify keeps to a block map found beside the image unless the
// settings turn that off; a map that is damaged or made for another image
// is refused in a box, and nothing runs. False when refused. strNote: what
// the run's digest field says of the map taken.
bool TakeBlockMapBeside(COperation& op, std::string& strNote) {
  BlockMapChoice choice = ChooseBlockMap(op, std::string(), g_bBlockMapsBeside != 0);
  if (!choice.strReason.empty()) {
    VodrakMessageBox(LoadMessage(182, "BLOCKMAP_REFUSED") + "\n" + BlockMapRefusalText(choice.strPath, choice.strReason),
                     MB_OK | MB_ICONHAND);
    return false;
  }
  if (choice.pMap)
    strNote = BlockMapUseText(std::filesystem::path(choice.strPath).filename().string(), *choice.pMap) + "\n" +
              BlockMapScopeText(op.nKind == COperation::Restore);
  op.pBlockMap = std::move(choice.pMap);
  return true;
}

}  // namespace

void CVodrakDlg::RunChecked(Decision (*pfnCheck)(const COperationInput&, COperation&), COperation op,
                            int nFocusId) {
  // Measuring a gzip or bzip2 image for Restore's and Verify's checks reads
  // it through once: on the run's thread, with the bar showing how far and
  // Escape able to stop it, and no other command starting meanwhile.
  auto pStarted = std::make_shared<bool>(false);
  const COperationInput in{m_nSelDiskNumber, m_nSelDiskSize, m_strTargetPath, m_strTargetFile, nullptr};
  const int nDiskNumber = m_nSelDiskNumber;
  const std::string strVolume = m_strSelDrive;
  const int bUnprotect = m_bUnprotect;
  // Backup's checks ran already: its frame begins before the run does.
  if (!pfnCheck) {
    *pStarted = true;
    BeginFrame();
  }
  StartRun(
      [this, pfnCheck, op, in, nDiskNumber, strVolume, bUnprotect, pStarted](CRunChannel& channel) mutable {
        std::string strNotes;
        if (pfnCheck) {
          COperationInput measured = in;
          measured.pProgress = &channel;
          const Decision decision = pfnCheck(measured, op);
          channel.SetCancelQuestion(std::string());
          if (decision != Decision::GoOn) return;
          if (!TakeBlockMapBeside(op, strNotes)) return;
          channel.Post([this, pStarted] {
            *pStarted = true;
            BeginFrame();
          });
        }
        const bool bReadsImage = op.nKind == COperation::Restore || op.nKind == COperation::Verify;
        const std::optional<PublishedChecksum> published =
            bReadsImage ? FindPublished(op.strImagePath, op.bStoredFileMd5) : std::nullopt;
        const RunOutcome outcome = RunOperation(op, nDiskNumber, strVolume, bUnprotect, &channel);
        // After the caption: the partitions a Backup's block map took whole,
        // and why.
        if (!outcome.mapNotes.empty()) {
          std::string strNotes;
          for (const std::string& strNote : outcome.mapNotes) strNotes += (strNotes.empty() ? "" : "\n") + strNote;
          channel.Show(strNotes, MB_OK | MB_ICONEXCLAMATION);
        }
        // After the mismatch caption: where the difference lies, and whether
        // the card or the way to it is at fault.
        if (outcome.eEnd == EngineEnd::Mismatch && outcome.nFirstDifference)
          channel.Show(DifferenceExplanation(outcome, GetDeviceSeam()), MB_OK | MB_ICONEXCLAMATION);
        // Everything is written and flushed: the drive is powered off when
        // the settings ask for it, and a refusal is told.
        if (g_bEjectWhenDone && LeavesCardToRemove(op, outcome)) {
          bool bRefused = false;
          const std::string strText = CardRemovalText(GetDeviceSeam(), nDiskNumber, true, bRefused);
          if (bRefused) channel.Show(strText, MB_OK | MB_ICONEXCLAMATION);
        }
        // The digest text is empty unless the engine completed.
        channel.Post([this, strDigest = outcome.strDigest] { m_strMd5 = strDigest; });
        // A Restore that stopped at the disk's end says what it left out.
        const std::string strShort = ShortRestoreText(op, outcome);
        if (!strShort.empty()) strNotes += (strNotes.empty() ? "" : "\n") + strShort;
        if (bReadsImage) ReportImageDigests(channel, op.strImagePath, published, outcome, strNotes);
      },
      [this, pStarted, nFocusId] { EndChecked(*pStarted, nFocusId); });
}

void CVodrakDlg::EndChecked(bool bStarted, int nFocusId) {
  m_progress.SetPos(0);
  // The checks ended the command (a No, a refusal): the caption of the
  // measuring they did is not left standing.
  if (!bStarted) {
    ClearOutcome();
    return;
  }
  UpdateData(false);
  EnableCommandControls(true);
  GotoDlgCtrl(nFocusId);
  CatchUpDiskChanges();
}

void CVodrakDlg::OnMd5() {
  ClearOutcome();
  // The members as the last exchange left them: what was typed since is not read.
  const std::string strPath = BuildImagePath(m_strTargetPath, m_strTargetFile);
  FileStatus status;
  if (!ReadFileStatus(strPath, status)) {
    VodrakMessageBox(LoadMessage(114, "SELECT_TARGET_FILE_INFO"), MB_OK);
    return;
  }
  m_strMd5.clear();
  UpdateData(false);
  if (!ReadFileStatus(strPath, status)) return;

  // No second engine may start under the digest: the commands are shut off
  // for its run, and the focus goes back where it was.
  QPointer<QWidget> pFocus = focusWidget();
  EnableCommandControls(false);
  StartRun(
      [this, strPath](CRunChannel& channel) {
        DiskAccess disk;
        disk.m_pProgress = &channel;
        const std::optional<PublishedChecksum> published = FindPublished(strPath, disk.m_bStoredFileMd5);
        std::string strDigest;
        if (disk.DigestFile(strPath, strDigest)) channel.Post([this, strDigest] { m_strMd5 = strDigest; });
        // An image that could not be opened (damaged, of a kind not read)
        // says why, as one found damaged while reading does.
        const RunOutcome& outcome = disk.Outcome();
        if (outcome.eEnd == EngineEnd::NotStarted && !outcome.strReason.empty())
          VodrakMessageBox(outcome.strReason, MB_OK | MB_ICONHAND);
        ReportImageDigests(channel, strPath, published, outcome);
      },
      [this, pFocus] {
        m_progress.SetPos(0);
        UpdateData(false);
        EnableCommandControls(true);
        if (pFocus) pFocus->setFocus(Qt::OtherFocusReason);
        CatchUpDiskChanges();
      });
}
