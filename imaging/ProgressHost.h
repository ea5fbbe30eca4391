#pragma once
#include <cstdint>
#include <string>

// What an engine reports to while it runs: the GUI's progress bar, the CLI's
// terminal line, or a recorder in tests. Every call comes from the thread that
// runs the engine.
class CProgressHost {
public:
  virtual ~CProgressHost() = default;
  virtual void SetRange(std::uint32_t nUpper) = 0;
  virtual void SetPos(std::uint32_t nPos) = 0;
  virtual void SetCaption(const std::string& strCaption) = 0;
  // Handles the user input that arrived since the last poll. For each cancel
  // request (Escape, Ctrl-C) it asks strQuestion as a Yes/No question through
  // the message-box service; true once an answer was Yes.
  virtual bool PollCancel(const std::string& strQuestion) = 0;
  // Called about every WAIT_TICK while the thread that runs the operation
  // waits for the device, however long one request takes: the front end
  // lets its pending events through, shows the caption set last, and asks
  // strQuestion at once for a cancel request (none while strQuestion is
  // empty: the disk is being opened or the run has already ended). True
  // once the user confirmed cancelling; the Yes is also kept for the next
  // PollCancel, which then returns true without asking.
  virtual bool Waiting(const std::string& strQuestion) {
    (void)strQuestion;
    return false;
  }
};
