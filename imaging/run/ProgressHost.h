#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "imaging/run/EndCaption.h"

// What shows a run's progress: the window's progress bar, the terminal's
// line, a recorder in tests.
class CProgressView {
public:
  virtual ~CProgressView() = default;
  virtual void SetRange(std::uint32_t nUpper) = 0;
  virtual void SetPos(std::uint32_t nPos) = 0;
  virtual void SetCaption(const std::string& strCaption) = 0;
  // The caption the run ends with, to be rendered by the view itself.
  virtual void SetEndCaption(const RunEndCaption& end) = 0;
  // After a chunk: nDoneBytes of the run's nTotalBytes are done (0 as the
  // run begins). For percent, speed and time left; the position above is
  // what a bar shows.
  virtual void SetDone(std::uint64_t /*nDoneBytes*/, std::uint64_t /*nTotalBytes*/) {}
};

// What a run reports to while it works: the channel to the window or the
// terminal (imaging/run/RunChannel.h), or a recorder in tests. Every call comes
// from the thread that runs the operation.
class CProgressHost : public CProgressView {
public:
  // The cancel poll after a chunk: true once the user confirmed cancelling
  // with strQuestion (asked by the front end as Escape or Ctrl-C arrives).
  virtual bool PollCancel(const std::string& strQuestion) = 0;
  // The question a cancel request is answered with from now on; empty while
  // there is nothing to cancel (the disk is being opened, the run ended).
  virtual void SetCancelQuestion(const std::string&) {}
  // Set once cancelling is confirmed, for the run's helper threads, which
  // then begin no further request; null when the host cannot cancel.
  virtual const std::atomic<bool>* CancelFlag() const { return nullptr; }
  // For the writers of a run on several disks, from their own threads:
  // waits while the front end asks the cancel question, so that no disk is
  // written while the user decides; returns at once when nothing is asked.
  virtual void WaitWhileAsking() {}
};
