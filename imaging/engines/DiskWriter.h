#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "device/DeviceSeam.h"
#include "imaging/digest/Md5.h"
#include "imaging/run/ProgressHost.h"
#include "imaging/run/RunOutcome.h"
#include "imaging/run/TransferFrame.h"

class CChunkWindow;

// Where the writers of a run on several disks tell their coordinator that
// one of them ended; their positions it reads on its own tick.
class CProgressBell {
public:
  void Ring();
  // Waits until rung since the last wait, or for timeout.
  void Wait(std::chrono::milliseconds timeout);

private:
  std::mutex m_mutex;
  std::condition_variable m_rung;
  bool m_bRung = false;
};

// One disk of a Restore, fill or Verify on several disks: its own thread
// runs the transfer loop (imaging/transfer/Transfer.h) for this disk alone,
// from its own reader of the shared image window (or its own fill bytes)
// onto the disk (or, for Verify, comparing the disk with it), flushed behind
// as a single Restore is. It ends alone, with its own outcome, when its disk
// fails; the run's coordinator follows its position, may declare it stalled,
// and shows the captions of the run as a whole. Its own captions and system
// error box are kept for the coordinator rather than shown.
class CDiskWriter : private CProgressHost {
public:
  enum class Kind { Restore, Fill, Verify };
  struct CTarget {
    OsHandle hDisk = NO_HANDLE;
    int nDiskNumber = -1;
    std::uint32_t nSectors = 0;  // sectors this disk's run moves
    std::uint64_t nBps = 0;
    std::uint64_t nTotalBytes = 0;  // bytes it moves: its sectors', or the image's when shorter (Verify)
  };

  // pWindow and nReader: the image's window and this disk's reader of it
  // (Restore, Verify); nFillValue: the byte of a fill. cancel is the run's
  // confirmed cancel; pFront (may be null) the run's front end, whose cancel
  // question holds the disk after each chunk while it is asked, and whose
  // confirmed cancel ends the disk at once.
  CDiskWriter(DeviceSeam& seam, Kind kind, const CTarget& target, CChunkWindow* pWindow, std::size_t nReader,
              int nFillValue, const std::atomic<bool>& cancel, CProgressBell& bell, CProgressHost* pFront);
  ~CDiskWriter() override;
  CDiskWriter(const CDiskWriter&) = delete;
  CDiskWriter& operator=(const CDiskWriter&) = delete;

  void Start();
  void Join();

  // The coordinator's view while the thread runs.
  bool Ended() const { return m_bEnded.load(); }
  std::uint32_t Position() const { return m_nPosition.load(); }
  // Whether the disk is in the middle of a request (not waiting for the
  // image) and has not moved for timeout.
  bool StalledFor(std::chrono::milliseconds timeout) const;
  // The disk ends as failed, without a flush, once its request returns;
  // its outcome says it did not move for timeout.
  void MarkStalled(std::chrono::milliseconds timeout);
  bool Stalled() const { return m_bStalled.load(); }

  // After Join: how the disk's run ended, with the caption a run of this
  // disk alone would have ended with. Conclude finishes a completed run with the
  // image's digest of the bytes it moved (none for a fill): Restore's digest
  // and done caption, Verify's verdict of the two digests; a completed run
  // also takes the digests of the image a published checksum is checked
  // with, from imageDigests.
  const RunOutcome& Outcome() const { return m_outcome; }
  void Conclude(const std::string& strImageDigest, const RunOutcome& imageDigests);
  const CTarget& Target() const { return m_target; }

private:
  // CProgressHost, for the disk's own run.
  void SetRange(std::uint32_t) override {}
  void SetPos(std::uint32_t nPos) override;
  // A disk's own captions are not shown: the coordinator shows the run's as
  // a whole, and the disk's end caption stays in its outcome.
  void SetCaption(const std::string&) override {}
  void SetEndCaption(const RunEndCaption&) override {}
  bool PollCancel(const std::string&) override;
  const std::atomic<bool>* CancelFlag() const override { return &m_cancel; }

  void Run();
  EngineEnd Write();
  EngineEnd Compare();
  void Touch();
  void SetWaiting(bool bWaiting);

  DeviceSeam& m_seam;
  Kind m_kind;
  CTarget m_target;
  CChunkWindow* m_pWindow;
  std::size_t m_nReader;
  int m_nFillValue;
  const std::atomic<bool>& m_cancel;
  CProgressBell& m_bell;
  CProgressHost* m_pFront;
  CTransferRun m_run;
  Md5Context m_diskMd5;  // Verify: the disk's side

  std::atomic<std::uint32_t> m_nPosition{0};
  std::atomic<bool> m_bEnded{false};
  std::atomic<bool> m_bStalled{false};
  std::atomic<bool> m_bWaiting{false};
  std::atomic<std::int64_t> m_nLastMove{0};  // steady clock, nanoseconds
  std::chrono::milliseconds m_stallTimeout{0};  // set before m_bStalled
  RunOutcome m_outcome;
  std::thread m_thread;
};
