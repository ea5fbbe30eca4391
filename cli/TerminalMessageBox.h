#pragma once
#include <string>

#include "app/MessageBox.h"

// The message boxes of vodrak-cli: texts go to standard error; a Yes/No
// question is answered with y or n on the terminal. With AssumeYes (the
// commands' --yes) every question is answered Yes; without a terminal and
// without it, every question counts as No. Ctrl-C while a question waits
// answers No. Control characters of a text other than its line breaks, and
// bytes that are not UTF-8, are shown escaped (PrintableLines).
class CTerminalMessageBox : public CMessageBoxService {
public:
  int Show(const std::string& strText, unsigned nStyle) override;
  void SetAssumeYes(bool bAssumeYes) { m_bAssumeYes = bAssumeYes; }

private:
  int Answer(const std::string& strText);
  static int AskOnTerminal(const std::string& strText);
  bool m_bAssumeYes = false;
};

// The process's instance, installed by main before any command runs.
CTerminalMessageBox& GetTerminalMessageBox();
