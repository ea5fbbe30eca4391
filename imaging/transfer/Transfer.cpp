/*
 * Moves a run chunk by chunk. Each chunk is taken from the source, put to the sink, released for
 * digesting as far as the sink handled it, and told to the sink as written, before progress is
 * shown and cancel is polled. Transfer always passes the loop's ending to the sink's Finish.
 */
#include "imaging/transfer/Transfer.h"

namespace {

EngineEnd MoveChunks(CTransferRun& run, CChunkSource& source, CChunkSink& sink, std::uint32_t nSectors,
                     std::uint64_t nBps) {
  std::uint64_t nDoneBytes = 0;
  for (std::uint32_t nPos = 0; nPos < nSectors;) {
    const std::uint32_t k = ChunkSectors(nPos, nSectors);
    const std::uint64_t nOffset = nPos * nBps;
    const std::size_t nBytes = static_cast<std::size_t>(k * nBps);
    const CChunkSource::CChunk chunk = source.Take();
    if (chunk.nError != 0) {
      // Only what the source vouches for before this chunk counts as done; the failing byte is the
      // chunk's start plus what it read.
      run.Failed(source.ReadFailure(), source.SoundBefore(nOffset), source.Side(), chunk.nError, nOffset + chunk.nDone);
      return EngineEnd::Failed;
    }
    std::size_t nHandled = nBytes;
    const EngineEnd put = sink.Put(nOffset, chunk, nBytes, nHandled);
    if (put != EngineEnd::Completed) return put;
    source.Release(nHandled);
    nPos += k;
    nDoneBytes += nHandled;
    if (const EngineEnd written = sink.Written(nPos * nBps); written != EngineEnd::Completed) return written;
    run.Progress(nPos, nDoneBytes);
    if (run.PollCancel()) return EngineEnd::Cancelled;
  }
  return EngineEnd::Completed;
}

}  // namespace

EngineEnd Transfer(CTransferRun& run, CChunkSource& source, CChunkSink& sink, std::uint32_t nSectors,
                   std::uint64_t nBps) {
  return sink.Finish(MoveChunks(run, source, sink, nSectors, nBps));
}
