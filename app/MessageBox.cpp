/*
 * Routes each box to the calling thread's service when a scope has set one, else to the
 * process-wide service, which starts as a silent one. Scopes nest: each restores the service that
 * was current when it began.
 */
#include "app/MessageBox.h"

namespace {

// Without a front end nobody can answer, so every question counts as No.
class CSilentMessageBoxService : public CMessageBoxService {
public:
  int Show(const std::string&, unsigned nStyle) override {
    // MB_YESNO is tested as a bit, so a style with an icon or-ed in still counts as a question.
    return (nStyle & MB_YESNO) ? IDNO : IDOK;
  }
};

CSilentMessageBoxService g_silentMessageBox;
CMessageBoxService* g_pMessageBox = &g_silentMessageBox;
thread_local CMessageBoxService* t_pThreadMessageBox = nullptr;

}  // namespace

void SetMessageBoxService(CMessageBoxService* pService) {
  g_pMessageBox = pService ? pService : &g_silentMessageBox;
}

CThreadMessageBoxScope::CThreadMessageBoxScope(CMessageBoxService& service) : m_pOuter(t_pThreadMessageBox) {
  t_pThreadMessageBox = &service;
}

CThreadMessageBoxScope::~CThreadMessageBoxScope() { t_pThreadMessageBox = m_pOuter; }

int VodrakMessageBox(const std::string& strText, unsigned nStyle) {
  CMessageBoxService* pService = t_pThreadMessageBox ? t_pThreadMessageBox : g_pMessageBox;
  return pService->Show(strText, nStyle);
}
