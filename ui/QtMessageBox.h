#pragma once
#include "app/MessageBox.h"

// The GUI's message boxes: application-modal, titled "Vodrak"; OK boxes show
// no icon, Yes/No boxes the exclamation icon, MB_ICONHAND the stop icon.
class CQtMessageBoxService : public CMessageBoxService {
public:
  int Show(const std::string& strText, unsigned nStyle) override;
};
