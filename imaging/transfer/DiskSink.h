#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/DeviceSeam.h"
#include "imaging/transfer/ChunkSink.h"
#include "imaging/transfer/FlushBehind.h"

class CMappedRanges;
class CTransferRun;

// The disk as the sink of an engine that writes the whole disk (Restore,
// fill): the chunks written in place, the flushes behind them, and what a
// failed write or flush shows: the system's box first, then the
// write-failed caption with the megabytes before the chunk that failed or
// those the disk confirmed.
//
// Chunks that follow each other on the disk are gathered and written in
// requests of up to BATCH_BYTES, aligned to it: a card takes long aligned
// requests far better than one per chunk. A batch is written when it is
// full, when the next chunk lies elsewhere on the disk, and when the run
// ends in any way, so a cancel or a failed read leaves on the disk every
// chunk the loop had passed, as with one request per chunk.
//
// Batches go to the device directly, past the kernel's cache: the
// copy into the cache cost as much processor time as the image's MD5, and
// a card's data are on their way once the request returns. A device that
// refuses direct writes is written through the cache.
class CDiskSink : public CChunkSink {
public:
  static constexpr std::size_t BATCH_BYTES = 1u << 20;

  // A run writing nSectors sectors of nBps bytes from sector 0, or, with
  // pRanges, the run of those mapped ranges at their places on the disk.
  // pGivenUp (may be null) is set when the run gives the disk up as
  // stalled: its last batch is then not followed by a flush, which would
  // stall again.
  CDiskSink(CTransferRun& run, OsHandle hDisk, std::uint32_t nSectors, std::uint64_t nBps,
            const CMappedRanges* pRanges = nullptr, const std::atomic<bool>* pGivenUp = nullptr);
  // The disk's handle writes through the cache again.
  ~CDiskSink() override;
  CDiskSink(const CDiskSink&) = delete;
  CDiskSink& operator=(const CDiskSink&) = delete;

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
  int WriteRequests(std::uint64_t nDiskOffset, const std::uint8_t* pData, std::size_t nBytes,
                    std::uint64_t& nFailedAt);
  // Adds nBytes for byte nDisk of the disk, byte nRun of the run, to the
  // batch, writing the batch first when they do not follow it.
  EngineEnd Gather(std::uint64_t nDisk, std::uint64_t nRun, const std::uint8_t* pData, std::size_t nBytes);
  // Writes the batch. When it fails, what it holds is written again chunk
  // by chunk from the chunk of the first byte not written, and the failure
  // is reported at the first chunk that fails by itself, as with a request
  // per chunk: every chunk before it is on the disk.
  EngineEnd WriteBatch();
  // The batch's bytes from nFrom on, chunk by chunk: 0, or the error of the
  // first chunk that fails, nFailedAt the disk byte where it stopped.
  int WriteChunkByChunk(std::size_t nFrom, std::uint64_t& nFailedAt);

  CTransferRun& m_run;
  OsHandle m_hDisk;
  std::uint32_t m_nSectors;
  std::uint64_t m_nTotalBytes;
  std::uint64_t m_nChunkBytes;
  const CMappedRanges* m_pRanges;
  const std::atomic<bool>* m_pGivenUp;
  struct CAlignedFree {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], CAlignedFree> m_pBatch;  // aligned for direct writes
  bool m_bDirect;  // the disk's handle writes past the cache
  std::size_t m_nBatchBytes = 0;
  std::uint64_t m_nBatchDisk = 0;  // where the batch goes on the disk
  std::uint64_t m_nBatchRun = 0;   // and where it lies in the run
  std::uint64_t m_nWrittenRun = 0;  // bytes of the run written before the batch
  bool m_bFailed = false;           // a write or flush failed and was reported
  CFlushBehind m_flush;
};
