#pragma once
#include <functional>
#include <thread>

class CRunChannel;

// An operation on a thread of its own: fnRun is called there with its
// boxes and questions going through channel to the front end's thread, and
// the channel is closed after it, whatever happened. An exception that
// escapes fnRun is shown in a box with the stop icon, so the user always
// gets the front end back. The destructor waits for the thread.
class CRunThread {
public:
  CRunThread(CRunChannel& channel, std::function<void()> fnRun);
  ~CRunThread();
  CRunThread(const CRunThread&) = delete;
  CRunThread& operator=(const CRunThread&) = delete;

private:
  std::thread m_thread;
};
