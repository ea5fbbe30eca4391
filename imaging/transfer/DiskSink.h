#pragma once
#include <cstddef>
#include <cstdint>

#include "device/DeviceSeam.h"
#include "imaging/transfer/ChunkSink.h"
#include "imaging/transfer/FlushBehind.h"

class CMappedRanges;
class CTransferRun;

// The disk as the sink of an engine that writes the whole disk (Restore,
// fill): the chunks written in place, the flushes behind them, and what a
// failed write or flush shows: the system's box first, then the
// write-failed caption with the megabytes before the chunk or those the
// disk confirmed.
class CDiskSink : public CChunkSink {
public:
  // A run writing nSectors sectors of nBps bytes from sector 0, or, with
  // pRanges, the run of those mapped ranges at their places on the disk.
  CDiskSink(CTransferRun& run, OsHandle hDisk, std::uint32_t nSectors, std::uint64_t nBps,
            const CMappedRanges* pRanges = nullptr);

  EngineEnd Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                std::size_t& nHandled) override;
  // Lets the flush behind follow the writes, and waits when the writes run
  // too far ahead of it.
  EngineEnd Written(std::uint64_t nWritten) override;
  // A completed run is flushed to the last byte and becomes Failed, reported,
  // when that flush fails; a cancelled run is flushed too, so what was
  // written before the question is on the card when it is pulled out.
  EngineEnd Finish(EngineEnd end) override;
  // Tells the kernel the partition table changed, when anything was to be
  // written: old partitions go, new ones appear without re-plugging.
  void RereadPartitions();

private:
  // The system's box, then the failed caption with nDoneBytes; nOffset is
  // the byte of the run the failing write or flush was about.
  EngineEnd ReportFailure(int nError, std::uint64_t nDoneBytes, std::uint64_t nOffset);
  // nBytes at nDiskOffset, in requests of MAX_DEVICE_REQUEST; nFailedAt is
  // the byte where a failure stopped them.
  int WriteAt(std::uint64_t nDiskOffset, const std::uint8_t* pData, std::size_t nBytes, std::uint64_t& nFailedAt);

  CTransferRun& m_run;
  OsHandle m_hDisk;
  std::uint32_t m_nSectors;
  std::uint64_t m_nTotalBytes;
  const CMappedRanges* m_pRanges;
  CFlushBehind m_flush;
};
