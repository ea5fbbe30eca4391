#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A digest that runs on a thread of its own, so that a run can keep two
// digests of the same bytes (MD5 and SHA-256) at once: the caller lends a
// piece, digests it itself with its own digest, and waits for this one
// before it reuses the piece. Nothing is copied.
class CDigestThread {
public:
  using DigestFn = std::function<void(const void* pData, std::size_t nLength)>;

  explicit CDigestThread(DigestFn fnDigest);
  // Joins the thread, after the piece it is digesting.
  ~CDigestThread();
  CDigestThread(const CDigestThread&) = delete;
  CDigestThread& operator=(const CDigestThread&) = delete;

  // Hands the nLength bytes at pData to the digest; they must stay as they
  // are until Wait returns. Waits for the piece lent before.
  void Lend(const void* pData, std::size_t nLength);
  // Waits until the piece lent last went through the digest.
  void Wait();

private:
  void Loop();

  DigestFn m_fnDigest;
  const void* m_pData = nullptr;
  std::size_t m_nLength = 0;
  std::mutex m_mutex;
  std::condition_variable m_wake;     // the thread: a piece arrived, or stop
  std::condition_variable m_settled;  // the caller: the piece was digested
  bool m_bPending = false;
  bool m_bStop = false;
  std::thread m_thread;
};
