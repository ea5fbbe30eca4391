#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "imaging/digest/Md5.h"
#include "imaging/digest/Sha256.h"

// The SHA-256 (and, when asked, the MD5) of an image file as stored, taken
// from the pieces its decoding reads (CImageReader::WatchStored), so that a
// compressed download is read once for its image and its digests alike.
//
// Each byte of the file goes through the digests once, in file order: they
// keep the offset they need next and take it from any piece that covers
// it, passing over what they had already and what lies beyond (the magic
// bytes, the xz index and the zip directory read apart from the data).
// Pieces are copied into a few slots and digested on a thread of their own:
// the decoding waits only when the digests fall behind by every slot.
class CStoredFileDigests {
public:
  // Reads nBytes of the file at nOffset, as CImageReader::ReadStoredAt.
  using ReadFn = std::function<int(std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone)>;

  // The file holds nFileBytes. pCancel (may be null) stops the digests as
  // soon as a cancel is confirmed: what they took is dropped.
  CStoredFileDigests(std::uint64_t nFileBytes, bool bMd5, const std::atomic<bool>* pCancel);
  // Stops the digests' thread, dropping what it still holds.
  ~CStoredFileDigests();
  CStoredFileDigests(const CStoredFileDigests&) = delete;
  CStoredFileDigests& operator=(const CStoredFileDigests&) = delete;

  // A piece of the file, nBytes at nOffset, as the decoding read it; on the
  // decoding's thread.
  void Take(std::uint64_t nOffset, const std::uint8_t* pData, std::size_t nBytes);
  // Once the decoding has read all it will: waits for the pieces taken,
  // then reads with fnRead only what no piece held, from the first byte
  // missing to the file's end (after a whole image, the few bytes behind
  // its last frame or block). True when every byte of the file went
  // through the digests; false after a cancel or a failed read. No piece
  // is taken after it.
  bool Finish(const ReadFn& fnRead);

  // The digests, once Finish returned true; the MD5 is empty unless asked.
  std::string Sha256Text() { return m_sha.Text(); }
  std::string Md5Text();

private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> pBytes;
    std::size_t nBytes = 0;
  };

  bool Cancelled() const { return m_pCancel != nullptr && m_pCancel->load(); }
  void Digest(const std::uint8_t* pData, std::size_t nBytes);
  void Loop();

  const std::uint64_t m_nFileBytes;
  const bool m_bMd5;
  const std::atomic<bool>* m_pCancel;
  CSha256 m_sha;
  Md5Context m_md5;

  std::mutex m_mutex;
  std::condition_variable m_filled;   // the thread: a slot was filled, or stop
  std::condition_variable m_emptied;  // the decoding and Finish: a slot was digested
  std::unique_ptr<Slot[]> m_slots;
  std::size_t m_nFirst = 0;   // the oldest filled slot
  std::size_t m_nFilled = 0;  // slots filled and not yet digested
  std::uint64_t m_nNext = 0;  // the first byte of the file no slot took yet
  bool m_bBroken = false;     // cancelled: nothing more is taken
  bool m_bClosed = false;     // Finish began: nothing more is taken
  bool m_bStop = false;
  std::thread m_thread;
};
