#include "cli/TerminalMessageBox.h"

#include <cstdio>

#include "app/PrintableText.h"
#include "cli/StatusLine.h"
#include "cli/Terminal.h"

CTerminalMessageBox& GetTerminalMessageBox() {
  static CTerminalMessageBox box;
  return box;
}

int CTerminalMessageBox::Show(const std::string& strMessage, unsigned nStyle) {
  StatusBreak();
  // A box may carry a path, the rights service's words or a disk's text:
  // its own line breaks stay, every other control is shown escaped.
  const std::string strText = PrintableLines(strMessage);
  if (!(nStyle & MB_YESNO)) {
    std::fprintf(stderr, "%s\n", strText.c_str());
    return IDOK;
  }
  return Answer(strText);
}

int CTerminalMessageBox::Answer(const std::string& strText) {
  if (m_bAssumeYes) {
    std::fprintf(stderr, "%s [y/n] y\n", strText.c_str());
    return IDYES;
  }
  if (!IsInteractive()) {
    std::fprintf(stderr, "%s [y/n] n (no terminal to answer; --yes answers Yes)\n", strText.c_str());
    return IDNO;
  }
  return AskOnTerminal(strText);
}

int CTerminalMessageBox::AskOnTerminal(const std::string& strText) {
  CKeyMode keys;
  ReadPendingKeys();  // keys typed before the question are no answer to it
  TakeInterrupts();
  std::fprintf(stderr, "%s [y/n] ", strText.c_str());
  std::fflush(stderr);
  for (;;) {
    const int nKey = ReadKey();
    if (nKey == 'y' || nKey == 'Y') {
      std::fputs("y\n", stderr);
      return IDYES;
    }
    if (nKey == 'n' || nKey == 'N' || nKey < 0) {
      TakeInterrupts();
      std::fputs("n\n", stderr);
      return IDNO;
    }
  }
}
