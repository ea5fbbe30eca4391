/*
 * Holds how the last engine run ended in one atomic, readable from any thread; engines return
 * through EngineReturn.
 */
#include "imaging/EngineEnd.h"

#include <atomic>

namespace {
std::atomic<EngineEnd> g_lastEngineEnd{EngineEnd::NotRun};
}

EngineEnd LastEngineEnd() { return g_lastEngineEnd.load(); }

void SetLastEngineEnd(EngineEnd end) { g_lastEngineEnd.store(end); }

int EngineReturn(EngineEnd end) {
  SetLastEngineEnd(end);
  return 1;
}
