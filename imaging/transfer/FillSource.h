#pragma once
#include <vector>

#include "imaging/transfer/ChunkSource.h"

// Chunks of one byte value, all from the same buffer: the source of a fill.
class CFillSource : public CChunkSource {
public:
  CFillSource(std::uint8_t nValue, std::size_t nChunkBytes)
      : CChunkSource(MSG_ERR_WRITE_READ, RunSide::Image), m_buffer(nChunkBytes, nValue) {}

  CChunk Take() override { return CChunk{m_buffer.data(), m_buffer.size(), 0}; }
  void Release(std::size_t) override {}

private:
  const std::vector<std::uint8_t> m_buffer;
};
