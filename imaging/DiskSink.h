#pragma once
#include <cstddef>
#include <cstdint>

#include "device/DeviceSeam.h"
#include "imaging/EngineEnd.h"
#include "imaging/FlushBehind.h"

class CTransferRun;

// The disk side of an engine that writes the whole disk (Restore, fill):
// the chunks written in place, the flushes behind them, and what a failed
// write or flush shows: the system's box first, then the write-failed
// caption with the megabytes before the chunk or those the disk confirmed.
class CDiskWriteSide {
public:
  // A run writing nSectors sectors of nBps bytes from sector 0.
  CDiskWriteSide(CTransferRun& run, OsHandle hDisk, std::uint32_t nSectors, std::uint64_t nBps);

  // Writes nBytes at nOffset; false after reporting a failure.
  bool Write(std::uint64_t nOffset, const void* pData, std::size_t nBytes);
  // The first nWritten bytes of the run are written: lets the flush behind
  // follow them, and waits when the writes run too far ahead of it. False
  // after reporting a failed flush.
  bool Written(std::uint64_t nWritten);
  // After the copy loop: a completed run is flushed to the last byte and
  // becomes Failed, reported, when that flush fails; a cancelled run is
  // flushed too, so what was written before the question is on the card
  // when it is pulled out. Returns how the run ended.
  EngineEnd Finish(EngineEnd end);
  // Tells the kernel the partition table changed, when anything was to be
  // written: old partitions go, new ones appear without re-plugging.
  void RereadPartitions();

private:
  void ReportFailure(int nError, std::uint64_t nDoneBytes);

  CTransferRun& m_run;
  OsHandle m_hDisk;
  std::uint32_t m_nSectors;
  std::uint64_t m_nTotalBytes;
  CFlushBehind m_flush;
};
