#pragma once
// Runs an operation the way the front ends do: on a thread of its own, its
// progress, boxes and questions carried over a channel to the calling
// thread, which serves them until the run has ended.

#include <chrono>
#include <functional>

#include "imaging/run/RunChannel.h"
#include "imaging/run/RunOutcome.h"
#include "imaging/run/RunThread.h"

// fnServe, when given, is called on the calling thread between steps, as a
// front end looks at its keys (to ask the cancel question, say).
inline RunOutcome RunServed(CProgressView& view, const std::function<RunOutcome(CRunChannel&)>& fnRun,
                            const std::function<void(CRunChannel&)>& fnServe = {}) {
  RunOutcome outcome;
  CRunChannel channel(view);
  {
    CRunThread run(channel, [&] { outcome = fnRun(channel); });
    while (!channel.Ended()) {
      channel.WaitPending(std::chrono::milliseconds(10));
      channel.RunPending();
      if (fnServe) fnServe(channel);
    }
  }
  return outcome;
}
