#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A digest that runs on a thread of its own, so that a run can keep two
// digests of the same bytes (MD5 and SHA-256, or the image and the file it is
// stored in) without either waiting for the other. The pieces handed to it
// are copied, so the caller may reuse its buffer at once; one piece waits
// while the one before it is digested, so memory stays at two pieces.
class CDigestThread {
public:
  using DigestFn = std::function<void(const void* pData, std::size_t nLength)>;

  explicit CDigestThread(DigestFn fnDigest);
  // Joins the thread; pieces not yet digested are dropped.
  ~CDigestThread();
  CDigestThread(const CDigestThread&) = delete;
  CDigestThread& operator=(const CDigestThread&) = delete;

  void Add(const void* pData, std::size_t nLength);
  // Waits until every piece handed over went through the digest.
  void Wait();

private:
  void Loop();

  DigestFn m_fnDigest;
  std::vector<std::uint8_t> m_pending;
  std::vector<std::uint8_t> m_working;
  std::mutex m_mutex;
  std::condition_variable m_wake;     // the thread: a piece arrived, or stop
  std::condition_variable m_settled;  // the callers: a piece was taken or digested
  bool m_bPending = false;
  bool m_bBusy = false;
  bool m_bStop = false;
  std::thread m_thread;
};
