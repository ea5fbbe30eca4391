#include "app/WaitHook.h"

#include <atomic>
#include <chrono>
#include <future>

namespace {

// Often enough for a window to repaint smoothly, rare enough to cost nothing.
constexpr std::chrono::milliseconds kPumpInterval{15};

std::atomic<CWaitHook*> g_pWaitHook{nullptr};

}  // namespace

void SetWaitHook(CWaitHook* pHook) { g_pWaitHook.store(pHook); }

void RunWhileWaiting(const std::function<void()>& fnWork) {
  CWaitHook* pHook = g_pWaitHook.load();
  if (!pHook) {
    fnWork();
    return;
  }
  std::future<void> done = std::async(std::launch::async, fnWork);
  while (done.wait_for(kPumpInterval) != std::future_status::ready) pHook->Pump();
  done.get();
}
