#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/transfer/ChunkSource.h"
#include "imaging/run/EngineEnd.h"

// Where the transfer loop puts its chunks: the disk, an image file, or a
// comparison with a second source (Verify). A sink reports its own
// failures (caption, and a box where the system's text helps) and tells the
// loop how the run goes on.
class CChunkSink {
public:
  virtual ~CChunkSink() = default;

  // The chunk that covers nBytes from byte nOffset of the run. nHandled
  // receives how many of its bytes count as done (and are digested); all of
  // them unless a comparison saw fewer. Completed to go on, otherwise the
  // end the sink already reported.
  virtual EngineEnd Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                        std::size_t& nHandled) = 0;
  // The first nWritten bytes of the run are through; Completed to go on.
  virtual EngineEnd Written(std::uint64_t) { return EngineEnd::Completed; }
  // After the loop: makes what it took durable where that applies, and
  // returns how the run ended (a completed run may still fail here).
  virtual EngineEnd Finish(EngineEnd end) { return end; }
};
