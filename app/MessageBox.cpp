#include "app/MessageBox.h"

namespace {

// Without a front end nobody can answer, so every question counts as No.
class CSilentMessageBoxService : public CMessageBoxService {
public:
  int Show(const std::string&, unsigned nStyle) override {
    return (nStyle & MB_YESNO) ? IDNO : IDOK;
  }
};

CSilentMessageBoxService g_silentMessageBox;
CMessageBoxService* g_pMessageBox = &g_silentMessageBox;

}  // namespace

void SetMessageBoxService(CMessageBoxService* pService) {
  g_pMessageBox = pService ? pService : &g_silentMessageBox;
}

int VodrakMessageBox(const std::string& strText, unsigned nStyle) {
  return g_pMessageBox->Show(strText, nStyle);
}
