#pragma once
#include "imaging/transfer/ChunkSource.h"
#include "imaging/transfer/ChunkStream.h"

// A source read ahead on a helper thread and digested behind the loop on
// another (CChunkStream): the disk, or an image file.
class CStreamSource : public CChunkSource {
public:
  CStreamSource(const MessageRef& readFailure, RunSide eSide, CChunkStream::ReadFn fnRead,
                std::uint64_t nTotalBytes, std::size_t nChunkBytes, CChunkStream::DigestFn fnDigest,
                bool bPositioned, const std::atomic<bool>* pCancel,
                std::size_t nAheadBytes = CChunkStream::READ_AHEAD_BYTES)
      : CChunkSource(readFailure, eSide),
        m_stream(std::move(fnRead), nTotalBytes, nChunkBytes, std::move(fnDigest), bPositioned, pCancel,
                 nAheadBytes) {}

  CChunk Take() override {
    const CChunkStream::CChunk chunk = m_stream.Take();
    return CChunk{chunk.pData, chunk.nDone, chunk.nError};
  }
  void Release(std::size_t nDigestBytes) override { m_stream.Release(nDigestBytes); }
  void WaitDigested() override { m_stream.WaitDigested(); }

private:
  CChunkStream m_stream;
};
