/*
 * Paints captions in place only on an interactive terminal; the destructor ends the status line
 * once something was painted.
 */
#include "cli/MeasuringHost.h"

#include "cli/StatusLine.h"
#include "cli/Terminal.h"

CMeasuringHost::CMeasuringHost() : m_bInteractive(IsInteractive()) {}

CMeasuringHost::~CMeasuringHost() {
  if (m_bShown) StatusBreak();
}

void CMeasuringHost::SetCaption(const std::string& strCaption) {
  if (!m_bInteractive) return;
  StatusPaint(strCaption);
  m_bShown = true;
}
