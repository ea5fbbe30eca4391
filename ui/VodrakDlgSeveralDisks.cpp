/*
 * Carries out the window's part of a check-and-run over the selected disk and every disk in
 * m_otherDisks. RunCheckedOnDisks checks each disk without asking and then asks one question that
 * lists them all. It runs the operation on every disk, then reports failures, card removals and
 * digests through the run channel. The shared flag pStarted tells the end callback whether the run
 * actually began. SeveralDisksText and SeveralDisksTip describe the same set of disks, with the
 * selected disk first.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "app/Settings.h"
#include "device/DeviceSeam.h"
#include "imaging/engines/CardRemoval.h"
#include "imaging/engines/DiskOutcomeText.h"
#include "imaging/run/OperationRun.h"
#include "imaging/run/RunChannel.h"
#include "ui/VodrakDlg.h"

// Restore (and fill) and Verify on several chosen disks: the window's side
// of a run on several disks (imaging/engines/SeveralDisks.h).

std::string CVodrakDlg::SeveralDisksText() const {
  std::string strNames = m_strSelDrive;
  for (const CDiskinfo& entry : m_otherDisks) strNames += ", " + entry.m_strDrive;
  // The count includes the selected disk. For example, the selected drive E: with F: and G: as
  // others gives 3 and "E:, F:, G:".
  return FormatText(LoadMessage(191, "SEVERAL_DISKS").c_str(), static_cast<int>(m_otherDisks.size() + 1),
                    strNames.c_str());
}

// Each disk's label on a line of its own.
QString CVodrakDlg::SeveralDisksTip() const {
  QString strTip = QString::fromStdString(m_strSelLabel);
  for (const CDiskinfo& entry : m_otherDisks) strTip += QStringLiteral("\n") + QString::fromStdString(entry.m_strLabel);
  return strTip;
}

namespace {

// The digest every disk agrees on; empty unless each completed with it.
std::string CommonDigest(const std::vector<RunOutcome>& outcomes) {
  // No outcomes yields an empty digest rather than reading front() of an empty vector.
  if (outcomes.empty()) return std::string();
  // Every outcome is compared with the first. For example, two completed outcomes with the same
  // digest "X" give "X", but one cancelled outcome gives empty.
  for (const RunOutcome& outcome : outcomes)
    if (outcome.eEnd != EngineEnd::Completed || outcome.strDigest != outcomes.front().strDigest) return std::string();
  return outcomes.front().strDigest;
}

}  // namespace

void CVodrakDlg::RunCheckedOnDisks(Decision (*pfnCheck)(const COperationInput&, COperation&), int nFocusId) {
  // Shared by the run callback and the end callback. It becomes true only when the posted
  // BeginFrame step runs, so EndChecked can tell a run that began from one stopped during the
  // checks or at the question.
  auto pStarted = std::make_shared<bool>(false);
  CDiskinfo first;
  first.m_strLabel = m_strSelLabel;
  first.m_nDiskNumber = m_nSelDiskNumber;
  first.m_nDiskSize = m_nSelDiskSize;
  first.m_strDrive = m_strSelDrive;
  // The selected disk comes first and the others follow in their own order. The outcomes are later
  // indexed against this vector, so outcomes[i] belongs to disks[i].
  std::vector<CDiskinfo> disks{first};
  disks.insert(disks.end(), m_otherDisks.begin(), m_otherDisks.end());
  // Copied into locals and captured by value, so the run uses the target and the unprotect setting
  // as they were at start.
  const std::string strPath = m_strTargetPath;
  const std::string strFile = m_strTargetFile;
  const int bUnprotect = m_bUnprotect;
  StartRun(
      [this, pfnCheck, disks, strPath, strFile, bUnprotect, pStarted](CRunChannel& channel) {
        // A single operation is filled in by every check in turn, and its kind and image path
        // decide the question and the steps that follow.
        COperation op;
        for (const CDiskinfo& disk : disks) {
          COperationInput in{disk.m_nDiskNumber, disk.m_nDiskSize, strPath, strFile, &channel};
          // The individual checks do not ask for confirmation; one combined question further down
          // covers every disk.
          in.bConfirm = false;
          const Decision decision = pfnCheck(in, op);
          channel.SetCancelQuestion(std::string());
          // If any one disk fails its check, the whole run ends before anything is written and
          // pStarted stays false.
          if (decision != Decision::GoOn) return;
        }
        std::string strQuestion =
            op.nKind == COperation::Verify ? LoadMessage(138, "VERIFY_INFO") : LoadMessage(119, "START_INFO");
        for (const CDiskinfo& disk : disks) strQuestion.append("\n").append(disk.m_strLabel);
        if (VodrakMessageBox(strQuestion, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
        channel.Post([this, pStarted] {
          *pStarted = true;
          BeginFrame();
        });
        std::vector<CRunDisk> runDisks;
        for (const CDiskinfo& disk : disks) runDisks.push_back({disk.m_nDiskNumber, disk.m_strDrive});
        // Fill has no image, so no published checksum is looked up for it.
        const std::optional<PublishedChecksum> published =
            op.nKind != COperation::Fill ? FindPublished(op.strImagePath, op.bStoredFileMd5) : std::nullopt;
        const std::vector<RunOutcome> outcomes = RunOperationOnDisks(op, runDisks, bUnprotect, &channel);
        std::string strFailed;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
          // Completed and cancelled disks are not failures; only the other ends are listed, each
          // under its disk's label.
          if (outcomes[i].eEnd == EngineEnd::Completed || outcomes[i].eEnd == EngineEnd::Cancelled) continue;
          strFailed.append("\n").append(disks[i].m_strLabel).append(": ").append(
              DiskOutcomeText(GetDeviceSeam(), op, outcomes[i]));
        }
        if (!strFailed.empty())
          channel.Show(LoadMessage(190, "DISKS_NOT_COMPLETED") + strFailed, MB_OK | MB_ICONEXCLAMATION);
        // Runs only while g_bEjectWhenDone is set, and only for outcomes that LeavesCardToRemove
        // accepts. A message appears only when the removal was refused.
        for (std::size_t i = 0; i < outcomes.size() && g_bEjectWhenDone; ++i) {
          if (!LeavesCardToRemove(op, outcomes[i])) continue;
          bool bRefused = false;
          const std::string strText = CardRemovalText(GetDeviceSeam(), disks[i].m_nDiskNumber, true, bRefused);
          if (bRefused) channel.Show(disks[i].m_strLabel + ": " + strText, MB_OK | MB_ICONEXCLAMATION);
        }
        // The window's digest field shows a digest only if every disk completed with the same one;
        // otherwise it is emptied.
        channel.Post([this, strDigest = CommonDigest(outcomes)] { m_strMd5 = strDigest; });
        // Image digests are reported once, against the first disk's outcome.
        if (op.nKind != COperation::Fill && !outcomes.empty())
          ReportImageDigests(channel, op.strImagePath, published, outcomes.front());
      },
      [this, pStarted, nFocusId] { EndChecked(*pStarted, nFocusId); });
}
