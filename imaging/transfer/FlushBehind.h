#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "device/DeviceSeam.h"

// Keeps the megabytes a writing engine shows close behind what the disk has
// acknowledged. A helper thread flushes the disk every half window written
// while the engine goes on writing; the engine waits only when it would run
// more than a whole window ahead of the last acknowledged flush.
class CFlushBehind {
public:
  static constexpr std::uint64_t WINDOW_BYTES = 64ull << 20;

  CFlushBehind(DeviceSeam& seam, OsHandle hDisk);
  ~CFlushBehind();
  CFlushBehind(const CFlushBehind&) = delete;
  CFlushBehind& operator=(const CFlushBehind&) = delete;

  // nWritten bytes of the run have been written. Returns 0, or the error
  // code of a flush that failed (then nothing counts as acknowledged beyond
  // Acknowledged()).
  int Written(std::uint64_t nWritten);
  // Flushes everything written so far and waits for it; 0 or the error code.
  int FlushAll(std::uint64_t nWritten);
  // Bytes of the run the disk has confirmed.
  std::uint64_t Acknowledged();

private:
  void StartFlush(std::uint64_t nUpTo);
  void FlushLoop();

  DeviceSeam& m_seam;
  OsHandle m_hDisk;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint64_t m_nRequested = 0;  // bytes covered by the last flush started
  std::uint64_t m_nAcked = 0;      // bytes covered by the last flush finished
  bool m_bInFlight = false;
  int m_nError = 0;
  bool m_bStop = false;
  std::thread m_flusher;
};
