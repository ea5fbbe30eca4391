#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "imaging/run/EngineTexts.h"
#include "imaging/run/RunOutcome.h"

class CProgressHost;
class DeviceSeam;

// The frame every engine runs in: the device seam the run was given, the
// progress range, the caption and position after every chunk, the cancel
// poll, the end captions and the system error box, and the outcome the run
// returns. Engines go through Transfer (imaging/transfer/Transfer.h), which drives
// Progress and PollCancel after every chunk; a sink or source that fails
// calls Failed with its side and the system's code. Every byte count is
// taken at full width (std::uint64_t), never as a 32-bit product.

// Sectors in the chunk that starts at nPos of a run over nSectors: 100, or
// what is left. Computed from the rest, so a count near 2^32 cannot wrap.
inline std::uint32_t ChunkSectors(std::uint32_t nPos, std::uint32_t nSectors) {
  return nSectors - nPos < 100 ? nSectors - nPos : 100;
}

// The system's text for an error code; when the system has none, the code in
// the program's error form (E%Xh).
std::string SystemErrorText(DeviceSeam& seam, int nError);

class CTransferRun {
public:
  // pProgress may be null: then nothing is shown and nobody can cancel.
  CTransferRun(DeviceSeam& seam, CProgressHost* pProgress, const EngineTexts& texts);
  ~CTransferRun();
  CTransferRun(const CTransferRun&) = delete;
  CTransferRun& operator=(const CTransferRun&) = delete;

  DeviceSeam& Seam() { return m_seam; }
  // Set once cancelling is confirmed, for helper threads; may be null.
  const std::atomic<bool>* CancelFlag() const;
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
  // A read or write of eSide failed with the system's nError (0: none to
  // tell) at byte nOffset: the failed caption with nDoneBytes, the megabytes
  // done before the failing chunk; GoOn() becomes false.
  void Failed(const MessageRef& failure, std::uint64_t nDoneBytes, RunSide eSide, int nError,
              std::uint64_t nOffset);
  // Ends the run without a caption; GoOn() becomes false.
  void Stop();
  // The done caption with the total.
  void Done();
  // Verify's outcome caption "%s %4.1fMByte".
  void Outcome(const MessageRef& outcome, std::uint64_t nBytes);
  // SystemErrorText(nError) alone in a box with the stop icon.
  void SystemErrorBox(int nError);

  // How the run went so far; the engine sets its end and digest.
  RunOutcome& Result() { return m_outcome; }

private:
  void SetCaption(const std::string& strCaption);
  // The caption the run ends with, kept in the outcome and handed to the
  // front end to render.
  void End(const RunEndCaption& end);
  void Quiet();

  DeviceSeam& m_seam;
  CProgressHost* m_pProgress;
  const EngineTexts m_texts;
  bool m_bGoOn = true;
  double m_dTotal = 0.0;
  std::uint64_t m_nTotalBytes = 0;
  double m_dDone = 0.0;  // megabytes of the last running caption
  RunOutcome m_outcome;
};
