#pragma once
#include <cstdint>
#include <vector>

#include "imaging/transfer/ChunkSink.h"
#include "imaging/transfer/ChunkSource.h"

class CTransferRun;

// Verify's sink: each chunk of the disk is compared with the image's chunk
// of the same place, over the bytes both have. The first difference ends
// the run with the mismatch caption and the bytes compared so far, and the
// run's outcome keeps the byte where it lies.
class CCompareSink : public CChunkSink {
public:
  CCompareSink(CTransferRun& run, CChunkSource& image) : m_run(run), m_image(image) {}

  EngineEnd Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                std::size_t& nHandled) override;

  // After a difference: the disk's chunk that held it, as it was read, and
  // the byte of the run where that chunk starts.
  const std::vector<std::uint8_t>& DifferentChunk() const { return m_differentChunk; }
  std::uint64_t DifferentChunkOffset() const { return m_nDifferentChunkOffset; }

private:
  CTransferRun& m_run;
  CChunkSource& m_image;
  std::uint64_t m_nCompared = 0;
  std::vector<std::uint8_t> m_differentChunk;
  std::uint64_t m_nDifferentChunkOffset = 0;
};
