#pragma once
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/Diskinfo.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/engines/PublishedChecksum.h"
#include "ui/Dialog.h"
#include "ui/DiskWatchNotifier.h"
#include "ui/OrgButton.h"
#include "ui/OrgProgressCtrl.h"

class CGuiRun;
class CRunChannel;
class CToolTipCtrl;
struct RunOutcome;
class QMouseEvent;

// 1 while the pointer, at the last mouse move the main window took, was over
// its notice line; 0 otherwise.
extern int g_bLogoHover;

// The main window: the chosen disk and image file, the MD5 text of the last
// operation, the skinned command buttons and the progress bar.
class CVodrakDlg : public CDialog {
public:
  explicit CVodrakDlg(QWidget* pParent = nullptr);
  ~CVodrakDlg() override;

  // Enables or disables the command controls around a long command; the
  // target disk field, the progress bar and the protection check box stay.
  void EnableCommandControls(bool bEnable);
  // True while an engine runs: every command but the check box waits.
  bool IsEngineRunning() const { return m_pRun != nullptr; }

  COrgButton m_btnChooseFile;
  COrgButton m_btnRestore;
  COrgButton m_btnVerify;
  COrgButton m_btnBackup;
  COrgButton m_btnChooseDisk;
  COrgProgressCtrl m_progress;
  std::string m_strTargetDisk;
  std::string m_strTargetPath;
  std::string m_strTargetFile;
  int m_nSelDiskNumber = -1;
  std::uint64_t m_nSelDiskSize = 0;
  std::string m_strSelDrive;  // volume of the chosen disk; empty when none
  DiskDetails m_selDetails;   // of the chosen disk, for the disk field's tooltip
  // The other disks chosen with it (Ctrl or Shift in the chooser): Restore
  // and Verify run on all of them, Backup refuses. Empty for one disk.
  std::vector<CDiskinfo> m_otherDisks;
  std::string m_strSelLabel;  // the chosen disk's line in the chooser
  int m_bLogoPressed = 0;
  QPoint m_ptDragStart;
  QRect m_rcDragWindow;
  QIcon m_hIcon;
  CToolTipCtrl* m_pToolTip = nullptr;
  std::string m_strMd5;
  COrgButton m_btnMd5;
  int m_bUnprotect = 0;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(int nId) override;

  void OnChooseDisk();
  void OnChooseFile();
  void OnUnprotect();
  void OnBackup();
  void OnRestore();
  void OnVerify();
  void OnMd5();
  // The info button, Escape and the close box: the about dialog.
  void OnInfo();

  // The skin and the pointer on the window's own surface.
  void OnEraseBkgnd(QPainter& painter, const QRect& rcClient) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void DrawLabel(QPainter& painter, int nControlId, const QColor& crShadow, const QColor& crText);
  void DrawBitmapAt(QPainter& painter, int nBitmapId, int nControlId);

private:
  void CreateToolTips();
  void SetButtonIcon(int nId, const QString& strResource);
  void PreselectFirstDisk();
  void ClearDiskSelection();
  void SelectEntry(const CDiskinfo& entry);

  // Disks that arrive and leave while the window is open: a chosen disk that
  // left is no longer chosen; with no disk chosen, a removable disk that
  // arrived is chosen as at start-up. Not while an engine runs or the
  // chooser is open: then once they are over.
  void OnDisksChanged();
  void CatchUpDiskChanges();
  // The disk field and its tooltip, from the members.
  void ShowTargetDisk();
  std::unique_ptr<CDiskWatchNotifier> m_pDiskWatch;
  std::set<int> m_knownDisks;       // disk numbers present at the last look
  QString m_strTargetDiskTip;       // the field's catalogue tooltip
  bool m_bChoosing = false;
  bool m_bDisksChangedLater = false;
  // Empties the progress caption before a command's checks.
  void ClearOutcome();
  void RefreshSelectedEntry(const std::vector<CDiskinfo>& all);
  // Runs pfnCheck (when given) and then op on the run's thread: Backup,
  // Restore and Verify. The commands are off while the operation runs.
  void RunChecked(Decision (*pfnCheck)(const COperationInput&, COperation&), COperation op, int nFocusId);
  // Restore and Verify on every chosen disk in one run: each disk checked
  // with pfnCheck, one question naming them all, then a box listing any disk
  // that did not complete, with its reason.
  void RunCheckedOnDisks(Decision (*pfnCheck)(const COperationInput&, COperation&), int nFocusId);
  // The window's side once a checked run is over; bStarted: its checks
  // passed and the frame began.
  void EndChecked(bool bStarted, int nFocusId);
  // The disk field's text and tooltip lines for several chosen disks.
  std::string SeveralDisksText() const;
  QString SeveralDisksTip() const;
  // The commands off, the MD5 field emptied: the operation's checks passed.
  void BeginFrame();
  // On the run's thread, after a run that read the image at strImagePath:
  // the MD5 field's tooltip shows the image's SHA-256, what the checksum file
  // published beside the image (found before the run) and its signature
  // say, then strNotes (what the run kept to or left out); a box when the
  // image does not match or the signature is bad.
  void ReportImageDigests(CRunChannel& channel, const std::string& strImagePath,
                          const std::optional<PublishedChecksum>& published, const RunOutcome& outcome,
                          const std::string& strNotes = std::string());
  // The checksum file published beside the image, found before the run,
  // on the run's thread: the run takes the MD5 of a compressed file as
  // stored only when it lists an MD5.
  static std::optional<PublishedChecksum> FindPublished(const std::string& strImagePath, bool& bStoredFileMd5);

  // The operation on its own thread; fnWork runs there, fnEnded on the
  // window's thread once it is over. One at a time.
  std::unique_ptr<CGuiRun> m_pRun;
  // Carries out what the run queued without waking the window (its captions).
  QTimer m_runTick;
  void StartRun(std::function<void(CRunChannel&)> fnWork, std::function<void()> fnEnded);
  // Carries out what the run sent; ends it once it is over.
  void ServeRun();
  // Escape or the close command during a run: the run's cancel question.
  void AskCancel();
  // The window goes while a run works: it is cancelled and waited for.
  void EndRunNow();

  bool m_bCancelRequested = false;  // Escape came before there was anything to cancel

  void SetUpPointer();
  QRect GetNoticeRect() const;
  QPoint ClientPoint(const QMouseEvent* pEvent) const;
  bool IsOnSurface(const QMouseEvent* pEvent) const;
  void DragTo(const QPoint& ptScreen);
  void RepaintNotice(bool bLit);

  bool m_bMouseCaptured = false;    // a press on the surface awaits its release
  bool m_bNoticeLitPaint = false;   // this paint shows the lit notice picture
};
