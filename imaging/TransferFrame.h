#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/EngineTexts.h"
#include "imaging/EngineWait.h"

class CProgressHost;

// The frame every engine runs in: the progress range, the caption and
// position after every chunk, the cancel poll, the end captions and the
// system error box. Only one engine runs at a time in the process.
//
// How an engine uses it (Backup, with N sectors of nBps bytes):
//
//   CTransferRun run(m_pProgress, BACKUP_TEXTS);
//   if (!run.Started()) return 1;              // another engine is running:
//                                              // touch no digest, no file
//   run.Begin(N, std::uint64_t(N) * nBps);     // range 0..N, total once
//   DigestBegin();
//   for (std::uint32_t nPos = 0; nPos < N;) {
//     const std::uint32_t k = ChunkSectors(nPos, N);
//     if (!ReadChunk(...)) {
//       run.Failed(MSG_ERR_READ_READ, std::uint64_t(nPos) * nBps);
//       break;
//     }
//     DigestAdd(pBuffer, k * nBps);
//     nPos += k;
//     run.Progress(nPos, std::uint64_t(nPos) * nBps);  // caption, then position
//     if (run.PollCancel()) break;             // cancelled caption already set
//   }
//   if (run.GoOn()) {
//     char szText[33];
//     DigestEnd(szText);
//     strDigest = szText;
//     run.Done();                              // done caption with the total
//   }
//   return 1;
//
// A failed disk write first calls run.SystemErrorBox(nError) with the error
// the seam reported, then run.Failed(MSG_ERR_WRITE_WRITE, ...). Verify ends
// with run.Outcome(MSG_VERIFY_DONE or its mismatch texts, nBytes) instead of
// Done(). An engine that stops without a caption (the image file digest's
// read failure) calls run.Stop(). Every byte count is taken at full width
// (std::uint64_t), never as a 32-bit product.

// Sectors in the chunk that starts at nPos of a run over nSectors: 100, or
// what is left. Computed from the rest, so a count near 2^32 cannot wrap.
inline std::uint32_t ChunkSectors(std::uint32_t nPos, std::uint32_t nSectors) {
  return nSectors - nPos < 100 ? nSectors - nPos : 100;
}

// The system's text for an error code; when the system has none, the code in
// the program's error form (E%Xh).
std::string SystemErrorText(int nError);

class CTransferRun {
public:
  // Claims the process's single engine slot; Started() tells whether it got
  // it. pProgress may be null: then nothing is shown and nobody can cancel.
  CTransferRun(CProgressHost* pProgress, const EngineTexts& texts);
  ~CTransferRun();
  CTransferRun(const CTransferRun&) = delete;
  CTransferRun& operator=(const CTransferRun&) = delete;

  bool Started() const { return m_bOwnsSlot; }
  // True until the run was cancelled, failed or stopped.
  bool GoOn() const { return m_bGoOn; }
  // Megabytes of the whole run, as computed by Begin.
  double Total() const { return m_dTotal; }

  // Sends the range 0 to nUpper and computes the total megabytes once.
  void Begin(std::uint32_t nUpper, std::uint64_t nTotalBytes);
  // After a chunk: the running caption with nDoneBytes, then position nPos.
  void Progress(std::uint32_t nPos, std::uint64_t nDoneBytes);
  // The cancel poll after a chunk. True when the user confirmed cancelling;
  // the cancelled caption (with the megabytes of the last running caption)
  // is then already set and GoOn() is false.
  bool PollCancel();
  // A read or write failed: the failed caption with the megabytes done
  // before the failing chunk; GoOn() becomes false.
  void Failed(const MessageRef& failure, std::uint64_t nDoneBytes);
  // Ends the run without a caption; GoOn() becomes false.
  void Stop();
  // The done caption with the total.
  void Done();
  // Verify's outcome caption "%s %4.1fMByte".
  void Outcome(const MessageRef& outcome, std::uint64_t nBytes);
  // SystemErrorText(nError) alone in a box with the stop icon.
  void SystemErrorBox(int nError);

private:
  void SetCaption(const std::string& strCaption);

  CProgressHost* m_pProgress;
  const EngineTexts m_texts;
  bool m_bOwnsSlot = false;
  bool m_bGoOn = true;
  double m_dTotal = 0.0;
  double m_dDone = 0.0;  // megabytes of the last running caption
  // While the run owns the engine slot: waits for the device serve the
  // front end, with the cancel question until the run has ended.
  std::optional<CWaitScope> m_waits;
};

// True while an engine runs anywhere in the process; front ends may use it
// to keep their commands off.
bool IsEngineRunning();
