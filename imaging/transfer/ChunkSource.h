#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/run/EngineTexts.h"
#include "imaging/run/RunOutcome.h"

// Where the transfer loop takes its chunks from: the disk, an image file, or
// a fill byte. Chunks come in order, one per step of the loop.
class CChunkSource {
public:
  struct CChunk {
    const std::uint8_t* pData = nullptr;
    std::size_t nDone = 0;  // bytes delivered; the whole chunk unless the source ended
    int nError = 0;         // non-zero: reading this chunk failed with that code
  };

  CChunkSource(const MessageRef& readFailure, RunSide eSide) : m_readFailure(readFailure), m_eSide(eSide) {}
  virtual ~CChunkSource() = default;

  // The next chunk; its data stays valid until Release.
  virtual CChunk Take() = 0;
  // The loop is done with the chunk it took last; the first nDigestBytes of
  // it go to the source's digest, if it keeps one.
  virtual void Release(std::size_t nDigestBytes) = 0;
  // Waits until every released chunk went through the digest.
  virtual void WaitDigested() {}
  // When the chunk at byte nOffset of the run failed to read: how many bytes
  // before it still count as done. All of them, unless the failure condemns
  // data taken earlier (a mapped range whose checksum fails at its end).
  virtual std::uint64_t SoundBefore(std::uint64_t nOffset) const { return nOffset; }
  // The caption word of a failed read of this source.
  const MessageRef& ReadFailure() const { return m_readFailure; }
  // Which side of the run this source reads.
  RunSide Side() const { return m_eSide; }

private:
  MessageRef m_readFailure;
  RunSide m_eSide;
};
