#pragma once
#include <QRect>
#include <string>

#include "ui/Dialog.h"

// The version and help box (template 100): the application icon, the
// version line, the makers' notice and the usage help, either built in (in
// the language of the dialog's font) or read from the help file that the
// settings file names. The help box and the OK button follow the dialog
// when the user resizes it; it never gets smaller than it opened.
class CAboutDlg : public CDialog {
public:
  CAboutDlg();
  ~CAboutDlg() override;

  std::string m_strHelp;     // text of the help box
  std::string m_strVersion;  // text of the version line

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  void OnSize(int cx, int cy);
  void ApplyMinTrackSize();

  QRect m_rcHelp;            // help box in client coordinates, at set-up
  QRect m_rcOk;              // OK button in client coordinates, at set-up
  int m_nHelpSpareY = -1;    // client height minus the help box's; -1: not measured
  int m_nOkFromBottom = 0;   // OK button's top edge to the client area's bottom
  QRect m_rcInitWindow;      // window rectangle at set-up: the smallest size
};

// The built-in help text in English or in Japanese, CR LF line ends included.
std::string GetBuiltInHelp(bool bEnglish);
