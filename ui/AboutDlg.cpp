#include "ui/AboutDlg.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <algorithm>

#include "app/HelpText.h"
#include "app/MessageBox.h"
#include "app/Version.h"
#include "ui/ControlIds.h"

namespace {

constexpr int kVersionLineId = IDC_VERSION_LINE;
constexpr int kHelpBoxId = IDC_HELP_TEXT;

// Larger client areas than this are not measured, and the dialog then keeps
// its layout when resized.
constexpr int kMaxMeasuredWidth = 3840;
constexpr int kMaxMeasuredHeight = 2400;

// The help box shows CR LF and lone LF alike as one line break.
QString HelpBoxText(const std::string& strHelp) {
  QString str = QString::fromUtf8(strHelp.data(), static_cast<qsizetype>(strHelp.size()));
  str.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return str;
}

void ExchangeLabelText(CDataExchange* pDX, int nId, std::string& strValue) {
  auto* pLabel = qobject_cast<QLabel*>(pDX->m_pDlgWnd->GetDlgItem(nId));
  if (!pLabel) return;
  if (pDX->m_bSaveAndValidate) {
    strValue = pLabel->text().toStdString();
  } else {
    pLabel->setText(QString::fromStdString(strValue));
  }
}

// The help box is read-only, so nothing flows back from it.
void ExchangeHelpText(CDataExchange* pDX, int nId, const std::string& strHelp) {
  auto* pBox = qobject_cast<QPlainTextEdit*>(pDX->m_pDlgWnd->GetDlgItem(nId));
  if (!pBox || pDX->m_bSaveAndValidate) return;
  pBox->setPlainText(HelpBoxText(strHelp));
}

}  // namespace

std::string GetBuiltInHelp(bool bEnglish) {
  QFile file(bEnglish ? QStringLiteral(":/help/help_en.txt") : QStringLiteral(":/help/help_ja.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

CAboutDlg::CAboutDlg() : CDialog(100) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  ExchangeHelpText(pDX, kHelpBoxId, m_strHelp);
  ExchangeLabelText(pDX, kVersionLineId, m_strVersion);
}

bool CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_strVersion = "Vodrak  Ver " + GetVersionString();

  // The English template names "Arial" and the Japanese one does not, so the
  // built-in text follows the language of the dialog.
  const bool bEnglishFont = GetTemplate().strFont == QLatin1String("Arial");
  if (std::optional<std::string> strFile = LoadConfiguredHelpText()) {
    m_strHelp = std::move(*strFile);
  } else {
    m_strHelp = GetBuiltInHelp(bEnglishFont);
  }

  m_rcOk = GetItemClientRect(IDOK);
  m_rcHelp = GetItemClientRect(kHelpBoxId);
  const QRect rcClient = GetClientRect();
  if (rcClient.width() <= kMaxMeasuredWidth && rcClient.height() <= kMaxMeasuredHeight) {
    m_nHelpSpareY = rcClient.height() - m_rcHelp.height();
    m_nOkFromBottom = rcClient.height() - m_rcOk.top();
    m_rcInitWindow = geometry();
  }
  ApplyMinTrackSize();

  UpdateData(false);
  return true;
}

void CAboutDlg::ApplyMinTrackSize() {
  if (m_rcInitWindow.width() <= 10) return;
  setMinimumSize(std::max(minimumWidth(), m_rcInitWindow.width()),
                 std::max(minimumHeight(), m_rcInitWindow.height()));
}

void CAboutDlg::resizeEvent(QResizeEvent* pEvent) {
  CDialog::resizeEvent(pEvent);
  const QRect rcClient = GetClientRect();
  OnSize(rcClient.width(), rcClient.height());
}

void CAboutDlg::OnSize(int cx, int cy) {
  if (m_nHelpSpareY == -1 || cx == 0 || cy == 0) return;
  if (QWidget* pHelp = GetDlgItem(kHelpBoxId)) pHelp->resize(cx - 2 * m_rcHelp.left(), cy - m_nHelpSpareY);
  if (QWidget* pOk = GetDlgItem(IDOK)) {
    pOk->move(GetClientOrigin() + QPoint((cx - m_rcOk.width()) / 2, cy - m_nOkFromBottom));
  }
}
