#pragma once
#include <functional>

#include "imaging/transfer/ChunkSource.h"
#include "imaging/transfer/ChunkWindow.h"

// One reader's view of a shared chunk window (imaging/transfer/ChunkWindow.h)
// as the source of a disk's run: the image, read and decoded once for
// several disks. The image's digest is taken by a reader of its own, so
// Release digests nothing. fnWaiting is told when the run starts and stops
// waiting for the image, so that time spent waiting for the slowest disk or
// the decoder is never taken for a stall of this disk.
class CWindowSource : public CChunkSource {
public:
  CWindowSource(const MessageRef& readFailure, CChunkWindow& window, std::size_t nReader,
                std::function<void(bool bWaiting)> fnWaiting)
      : CChunkSource(readFailure, RunSide::Image),
        m_window(window),
        m_nReader(nReader),
        m_fnWaiting(std::move(fnWaiting)) {}

  CChunk Take() override {
    m_fnWaiting(true);
    const CChunk chunk = m_window.Take(m_nReader);
    m_fnWaiting(false);
    return chunk;
  }
  void Release(std::size_t) override { m_window.Release(m_nReader); }

private:
  CChunkWindow& m_window;
  std::size_t m_nReader;
  std::function<void(bool)> m_fnWaiting;
};
