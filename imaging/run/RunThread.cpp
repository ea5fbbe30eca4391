/*
 * Runs fnRun on a thread of its own with boxes routed through the channel, then closes the channel
 * however fnRun ended.
 */
#include "imaging/run/RunThread.h"

#include <exception>

#include "app/MessageBox.h"
#include "imaging/run/RunChannel.h"

CRunThread::CRunThread(CRunChannel& channel, std::function<void()> fnRun)
    : m_thread([&channel, fnRun = std::move(fnRun)] {
        {
          CThreadMessageBoxScope boxes(channel);
          try {
            fnRun();
          } catch (const std::exception& e) {
            VodrakMessageBox(e.what(), MB_OK | MB_ICONHAND);
          }
        }
        // Queued after any error box, so Ended() follows it.
        channel.Close();
      }) {}

CRunThread::~CRunThread() {
  if (m_thread.joinable()) m_thread.join();
}
