#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A helper thread that carries one request at a time for the thread that
// owns it, which serves its front end (ServeWait) until the request returns.
class CRequestCarrier {
public:
  CRequestCarrier();
  ~CRequestCarrier();
  CRequestCarrier(const CRequestCarrier&) = delete;
  CRequestCarrier& operator=(const CRequestCarrier&) = delete;

  // Runs fnRequest on the helper and gives its result once it returned.
  int Carry(const std::function<int()>& fnRequest);

private:
  void Loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;  // the helper: a request arrived, or stop
  std::condition_variable m_done;  // the owner: the request returned
  const std::function<int()>* m_pRequest = nullptr;
  int m_nResult = 0;
  bool m_bDone = false;
  bool m_bStop = false;
  std::thread m_helper;
};
