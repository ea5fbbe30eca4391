/*
 * Builds a Qt dialog from a loaded template and drives it the way its derived dialogs expect.
 * CreateFromTemplate loads the template in the UI language, sets the font and dialog units, sizes
 * the window around a frame, creates one widget per item and keeps the (id, widget) pairs in
 * template order. DoModal creates the dialog, calls OnInitDialog, centres it and runs exec. Button
 * clicks, Escape, Enter, the close box and reject all reach OnCommand through SendCommand, and
 * only EndDialog lets the dialog actually close. The DDX functions move values between members and
 * controls when UpdateData runs, and DDX_Control swaps a template control for a caller's widget.
 */
#include "ui/Dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "app/MessageBox.h"
#include "ui/ListBox.h"
#include "ui/ProgressCtrl.h"
#include "app/UiLanguage.h"

namespace {

// Width of the fixed dialog frame and of the sunken client edge, in pixels.
constexpr int kModalFrame = 3;
// FrameWidth adds this to kModalFrame, so a frameless dialog with both styles has a 5-pixel border
// on each side.
constexpr int kClientEdge = 2;

// Holds each control's template text, so GetDlgItemText returns that text and not whatever the
// widget shows now.
const char* const kCaptionProperty = "vodrakCaption";

// One-pixel outline: top and left in crTopLeft, right and bottom in
// crBottomRight.
void DrawEdgeRing(QPainter& painter, const QRect& rc, const QColor& crTopLeft,
                  const QColor& crBottomRight) {
  // QRect::right() and bottom() are the last pixel row and column, and the top and left strokes
  // stop one pixel short of them.
  painter.fillRect(QRect(rc.left(), rc.top(), rc.width() - 1, 1), crTopLeft);
  painter.fillRect(QRect(rc.left(), rc.top(), 1, rc.height() - 1), crTopLeft);
  painter.fillRect(QRect(rc.right(), rc.top(), 1, rc.height()), crBottomRight);
  painter.fillRect(QRect(rc.left(), rc.bottom(), rc.width(), 1), crBottomRight);
}

}  // namespace

CDialog::CDialog(int nTemplateId, QWidget* pParent) : QDialog(pParent), m_nTemplateId(nTemplateId) {}

CDialog::~CDialog() = default;

bool CDialog::CreateFromTemplate() {
  // DoModal calls this on every run, so the controls are created only once.
  if (m_bCreated) return true;
  QString strError;
  if (!LoadDialogTemplate(m_nTemplateId, GetUiLanguage() == UiLanguage::Japanese, m_template,
                          strError)) {
    VodrakMessageBox(strError.toStdString(), MB_OK | MB_ICONHAND);
    return false;
  }
  // UpdateData refuses to run until this is set.
  m_bCreated = true;
  const QFont font = MakePointFont(m_template.strFont, m_template.nPoints);
  setFont(font);
  m_units = GetDialogBaseUnits(font);

  // A captioned dialog gets a native title bar and a fixed-size hint; otherwise it is frameless
  // and PaintFrame draws its edges.
  Qt::WindowFlags flags = Qt::Dialog;
  if (m_template.nStyle & DS_CAPTION) {
    flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  } else {
    flags = Qt::Window | Qt::FramelessWindowHint;
  }
  setWindowFlags(flags);
  setWindowTitle(m_template.strTitle);

  const QRect rcClient = MapDialogRect(m_units, 0, 0, m_template.cx, m_template.cy);
  // The frame is added to both sides, so with FrameWidth 5 the window is 10 pixels wider and
  // taller than the client area.
  const QSize size(rcClient.width() + 2 * FrameWidth(), rcClient.height() + 2 * FrameWidth());
  if (m_template.nStyle & DS_THICKFRAME) {
    resize(size);
  } else {
    setFixedSize(size);
  }
  // m_controls keeps the template's order, and FocusFirstTabStop relies on index i matching
  // items[i]; AttachControl replaces entries in place to keep that order.
  for (const DlgItem& item : m_template.items) {
    QWidget* pWidget = CreateControl(item);
    m_controls.emplace_back(item.nId, pWidget);
    ApplyItemState(item, *pWidget);
    ConnectCommand(item.nId, *pWidget);
  }
  RebuildTabOrder();
  return true;
}

QWidget* CDialog::CreateControl(const DlgItem& item) {
  switch (item.kind) {
    case DlgKind::Button: {
      auto* pButton = new QPushButton(this);
      // Stops Qt from making a focused button the default; Enter is resolved by EnterCommand
      // instead.
      pButton->setAutoDefault(false);
      if (item.nStyle & CS_ICON) return pButton;  // the icon replaces the caption
      pButton->setText(item.strText);
      return pButton;
    }
    case DlgKind::CheckBox:
      return new QCheckBox(item.strText, this);
    case DlgKind::Edit: {
      if (item.nStyle & CS_MULTILINE) {
        auto* pText = new QPlainTextEdit(this);
        pText->setReadOnly(item.nStyle & CS_READONLY);
        pText->setVerticalScrollBarPolicy(item.nStyle & CS_VSCROLL ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
        return pText;
      }
      auto* pEdit = new QLineEdit(this);
      pEdit->setReadOnly(item.nStyle & CS_READONLY);
      pEdit->setFrame(item.nStyle & CS_BORDER);
      return pEdit;
    }
    case DlgKind::Progress: {
      auto* pProgress = new CProgressCtrl(this);
      pProgress->SetWindowText(item.strText);
      pProgress->SetBorder(item.nStyle & CS_BORDER);
      return pProgress;
    }
    case DlgKind::ListBox:
      return new CListBox(this);
    case DlgKind::Static:
      break;
  }
  // Static items, and any kind not handled above, become labels.
  auto* pLabel = new QLabel(this);
  if (item.nStyle & CS_ICON) {
    // The item text picks the picture, so text "1" loads ":/pictures/icon1.png".
    pLabel->setPixmap(QPixmap(QStringLiteral(":/pictures/icon%1.png").arg(item.strText)));
    return pLabel;
  }
  pLabel->setText(item.strText);
  pLabel->setAlignment((item.nStyle & CS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  pLabel->setWordWrap(true);
  return pLabel;
}

void CDialog::ApplyItemState(const DlgItem& item, QWidget& widget) {
  const QRect rc = MapDialogRect(m_units, item.x, item.y, item.cx, item.cy);
  // Dialog-unit geometry is shifted by the frame, because child widgets are placed in window
  // coordinates.
  widget.setGeometry(rc.translated(GetClientOrigin()));
  // An icon static takes the size of its picture, as on the original desktop.
  if (const auto* pPicture = qobject_cast<QLabel*>(&widget);
      pPicture && item.kind == DlgKind::Static && (item.nStyle & CS_ICON)) {
    widget.resize(pPicture->pixmap().size());
  }
  widget.setProperty(kCaptionProperty, item.strText);
  // Statics never take focus. Other controls take Tab focus only with CS_TABSTOP and otherwise
  // only take focus on a click.
  if (item.kind == DlgKind::Static) {
    widget.setFocusPolicy(Qt::NoFocus);
  } else {
    widget.setFocusPolicy(item.nStyle & CS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
  }
  widget.setVisible(!(item.nStyle & CS_HIDDEN));
}

void CDialog::ConnectCommand(int nId, QWidget& widget) {
  if (auto* pButton = qobject_cast<QAbstractButton*>(&widget)) {
    // Check boxes are QAbstractButtons too, so their clicks also send their id as a command.
    connect(pButton, &QAbstractButton::clicked, this, [this, nId] { SendCommand(nId); });
  }
}

// Chains the focusable controls in template order; it runs again after each control swap.
void CDialog::RebuildTabOrder() {
  QWidget* pPrevious = nullptr;
  for (const auto& [nId, pWidget] : m_controls) {
    if (pWidget->focusPolicy() == Qt::NoFocus) continue;
    if (pPrevious) QWidget::setTabOrder(pPrevious, pWidget);
    pPrevious = pWidget;
  }
}

// Nothing happens when no control has this id or the widget is already attached. The dialog
// becomes the new widget's parent and deletes the old one.
void CDialog::AttachControl(int nId, QWidget& widget) {
  auto it = std::find_if(m_controls.begin(), m_controls.end(),
                         [nId](const auto& control) { return control.first == nId; });
  if (it == m_controls.end() || it->second == &widget) return;
  QWidget* pOld = it->second;
  const bool bEnabled = pOld->isEnabled();
  // Done before ApplyItemState, because reparenting hides a widget and ApplyItemState then
  // restores its visibility and geometry from the template.
  widget.setParent(this);
  if (auto* pButton = qobject_cast<QAbstractButton*>(&widget)) {
    if (auto* pOldButton = qobject_cast<QAbstractButton*>(pOld)) pButton->setText(pOldButton->text());
  }
  for (const DlgItem& item : m_template.items) {
    if (item.nId == nId) ApplyItemState(item, widget);
  }
  if (auto* pProgress = dynamic_cast<CProgressCtrl*>(&widget)) {
    if (auto* pOldProgress = dynamic_cast<CProgressCtrl*>(pOld)) {
      pProgress->SetWindowText(pOldProgress->GetWindowText());
      // The old control counts as bordered when its client rectangle is smaller than the control
      // itself.
      pProgress->SetBorder(pOldProgress->GetClientRect().size() != pOldProgress->size());
    }
  }
  // The enabled state is carried over after ApplyItemState, so the swap does not enable or disable
  // the control.
  widget.setEnabled(bEnabled);
  it->second = &widget;
  ConnectCommand(nId, widget);
  // The old widget is deleted only after its entry points to the new one, so m_controls never
  // holds a deleted widget.
  delete pOld;
  RebuildTabOrder();
}

int CDialog::DoModal() {
  // Returns -1 when the template cannot be loaded, after its error has been shown.
  if (!CreateFromTemplate()) return -1;
  // Reset so that a dialog shown again turns the close box back into Cancel.
  m_bEnding = false;
  setResult(0);
  // Focus moves to the first tab stop only when OnInitDialog returns true.
  if (OnInitDialog()) FocusFirstTabStop();
  // Centred after OnInitDialog, which may change the dialog's size.
  if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
    QRect rc = rect();
    rc.moveCenter(pScreen->availableGeometry().center());
    move(rc.topLeft());
  }
  setWindowModality(Qt::ApplicationModal);
  return exec();
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::FocusFirstTabStop() {
  for (std::size_t i = 0; i < m_template.items.size(); ++i) {
    const DlgItem& item = m_template.items[i];
    QWidget* pWidget = m_controls[i].second;
    // Picks the first item in template order that is a tab stop, visible and enabled; if none is,
    // focus is left as it is.
    if ((item.nStyle & CS_TABSTOP) && !(item.nStyle & CS_HIDDEN) && pWidget->isEnabled()) {
      pWidget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void CDialog::EndDialog(int nResult) {
  // Marks the close as the dialog's own, so closeEvent and reject let it through instead of
  // turning it into another Cancel.
  m_bEnding = true;
  done(nResult);
}

void CDialog::OnOK() {
  // UpdateData(true) fails only before creation, and then the dialog stays open.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The base handles only IDOK and IDCANCEL; other ids do nothing here.
void CDialog::OnCommand(int nId) {
  if (nId == IDOK) OnOK();
  if (nId == IDCANCEL) OnCancel();
}

void CDialog::SendCommand(int nId) { OnCommand(nId); }

bool CDialog::UpdateData(bool bSaveAndValidate) {
  if (!m_bCreated) return false;
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return true;
}

QWidget* CDialog::GetDlgItem(int nId) const {
  for (const auto& [nControlId, pWidget] : m_controls) {
    if (nControlId == nId) return pWidget;
  }
  return nullptr;
}

QString CDialog::GetDlgItemText(int nId) const {
  const QWidget* pWidget = GetDlgItem(nId);
  return pWidget ? pWidget->property(kCaptionProperty).toString() : QString();
}

QRect CDialog::GetItemClientRect(int nId) const {
  const QWidget* pWidget = GetDlgItem(nId);
  return pWidget ? pWidget->geometry().translated(-GetClientOrigin()) : QRect();
}

QPoint CDialog::GetClientOrigin() const { return QPoint(FrameWidth(), FrameWidth()); }

QRect CDialog::GetClientRect() const {
  return QRect(QPoint(0, 0), size() - QSize(2 * FrameWidth(), 2 * FrameWidth()));
}

void CDialog::GotoDlgCtrl(int nId) {
  if (QWidget* pWidget = GetDlgItem(nId)) pWidget->setFocus(Qt::OtherFocusReason);
}

// The modal frame counts only without a caption, because a captioned dialog gets a native frame;
// the client edge adds its own 2 pixels.
int CDialog::FrameWidth() const {
  int nWidth = 0;
  if ((m_template.nStyle & DS_MODALFRAME) && !(m_template.nStyle & DS_CAPTION)) nWidth += kModalFrame;
  if (m_template.nStyle & DS_CLIENTEDGE) nWidth += kClientEdge;
  return nWidth;
}

// A focused push button decides first: its id if enabled, 0 if disabled. Otherwise the template's
// default push button decides, and otherwise IDOK does. A result of 0 sends nothing.
int CDialog::EnterCommand() const {
  auto* pFocus = qobject_cast<QAbstractButton*>(focusWidget());
  if (pFocus && !qobject_cast<QCheckBox*>(pFocus)) {
    for (const auto& [nId, pWidget] : m_controls) {
      if (pWidget == pFocus) return pFocus->isEnabled() ? nId : 0;
    }
  }
  for (const DlgItem& item : m_template.items) {
    if (item.kind == DlgKind::Button && (item.nStyle & CS_DEFPUSHBUTTON)) {
      return GetDlgItem(item.nId)->isEnabled() ? item.nId : 0;
    }
  }
  // A disabled quit button means a long command is under way: Enter waits.
  const QWidget* pOk = GetDlgItem(IDOK);
  return (!pOk || pOk->isEnabled()) ? IDOK : 0;
}

void CDialog::keyPressEvent(QKeyEvent* pEvent) {
  // Any modifier other than Shift or keypad, such as Ctrl+Enter, gets plain widget handling.
  // Calling QWidget's handler skips QDialog's own Escape and Enter handling.
  if (pEvent->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
    QWidget::keyPressEvent(pEvent);
    return;
  }
  switch (pEvent->key()) {
    case Qt::Key_Escape:
      SendCommand(IDCANCEL);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (const int nId = EnterCommand()) SendCommand(nId);
      return;
    default:
      QWidget::keyPressEvent(pEvent);
  }
}

void CDialog::closeEvent(QCloseEvent* pEvent) {
  if (m_bEnding) {
    pEvent->accept();
    return;
  }
  // Ignored so that OnCancel decides whether the dialog ends.
  pEvent->ignore();
  SendCommand(IDCANCEL);
}

void CDialog::reject() {
  if (m_bEnding) {
    QDialog::reject();
    return;
  }
  SendCommand(IDCANCEL);
}

void CDialog::OnEraseBkgnd(QPainter& painter, const QRect& rcClient) {
  painter.fillRect(rcClient, palette().color(QPalette::Window));
}

// Three rings for the modal frame and two for the client edge, matching the 3 and 2 pixels that
// FrameWidth reserves.
void CDialog::PaintFrame(QPainter& painter) {
  QRect rc = rect();
  const QPalette& pal = palette();
  if ((m_template.nStyle & DS_MODALFRAME) && !(m_template.nStyle & DS_CAPTION)) {
    DrawEdgeRing(painter, rc, pal.color(QPalette::Midlight), pal.color(QPalette::Shadow));
    rc.adjust(1, 1, -1, -1);
    DrawEdgeRing(painter, rc, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    rc.adjust(1, 1, -1, -1);
    DrawEdgeRing(painter, rc, pal.color(QPalette::Button), pal.color(QPalette::Button));
    rc.adjust(1, 1, -1, -1);
  }
  if (m_template.nStyle & DS_CLIENTEDGE) {
    DrawEdgeRing(painter, rc, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    rc.adjust(1, 1, -1, -1);
    DrawEdgeRing(painter, rc, pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
  }
}

void CDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFrame(painter);
  // Erasing happens in client coordinates and is clipped to the client area, so it cannot paint
  // over the frame.
  painter.translate(GetClientOrigin());
  const QRect rcClient = GetClientRect();
  painter.setClipRect(rcClient);
  OnEraseBkgnd(painter, rcClient);
}

void DDX_Control(CDataExchange* pDX, int nId, QWidget& control) {
  pDX->m_pDlgWnd->AttachControl(nId, control);
}

// A multi-line box is tried first, then a single-line edit; any other control is left alone.
void DDX_Text(CDataExchange* pDX, int nId, std::string& strValue) {
  if (auto* pText = qobject_cast<QPlainTextEdit*>(pDX->m_pDlgWnd->GetDlgItem(nId))) {
    if (pDX->m_bSaveAndValidate) {
      strValue = pText->toPlainText().toStdString();
    } else {
      pText->setPlainText(QString::fromStdString(strValue));
    }
    return;
  }
  auto* pEdit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->GetDlgItem(nId));
  if (!pEdit) return;
  // The member's own bytes ride along with the text they were shown as: a
  // path that is not valid UTF-8 (an argument of the command line) shows
  // with replacement characters but comes back unchanged unless edited.
  static const char* const BYTES = "vodrakBytes";
  if (pDX->m_bSaveAndValidate) {
    const QByteArray bytes = pEdit->property(BYTES).toByteArray();
    // If a member holding byte 0xFF shows U+FFFD and the user leaves the text unchanged, the
    // decoded stored bytes equal the text, so the original bytes come back.
    strValue = pEdit->text() == QString::fromUtf8(bytes) ? bytes.toStdString() : pEdit->text().toStdString();
    return;
  }
  pEdit->setProperty(BYTES, QByteArray::fromStdString(strValue));
  pEdit->setText(QString::fromUtf8(strValue.data(), static_cast<qsizetype>(strValue.size())));
  // An edit control shows a text set by the program from its first
  // character; Qt's would leave the caret, and the view, at its end.
  pEdit->setCursorPosition(0);
}

void DDX_Check(CDataExchange* pDX, int nId, int& bValue) {
  auto* pCheck = qobject_cast<QCheckBox*>(pDX->m_pDlgWnd->GetDlgItem(nId));
  if (!pCheck) return;
  if (pDX->m_bSaveAndValidate) {
    // Stored as 1 or 0; when shown, any nonzero value ticks the box.
    bValue = pCheck->isChecked() ? 1 : 0;
  } else {
    pCheck->setChecked(bValue != 0);
  }
}
