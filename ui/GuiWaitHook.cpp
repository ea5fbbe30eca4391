/*
 * Registers itself as the core's wait hook for its lifetime, and lets all pending Qt events
 * through each time it is pumped.
 */
#include "ui/GuiWaitHook.h"

#include <QCoreApplication>

CGuiWaitHook::CGuiWaitHook() { SetWaitHook(this); }

CGuiWaitHook::~CGuiWaitHook() { SetWaitHook(nullptr); }

void CGuiWaitHook::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
