#pragma once
#include <cstdint>

#include "imaging/transfer/ChunkSink.h"
#include "imaging/transfer/ChunkSource.h"
#include "imaging/run/TransferFrame.h"

// The one loop every engine runs: nSectors sectors of nBps bytes, in chunks
// of 100 sectors, from source to sink. After every chunk the running
// caption and the position are shown and the cancel question is polled,
// on the run's thread; reading ahead and digesting behind happen in the
// source, flushing behind in the sink. A failed read shows the source's
// failure caption with the megabytes before the chunk. Returns how the run
// ended, after the sink's Finish.
EngineEnd Transfer(CTransferRun& run, CChunkSource& source, CChunkSink& sink, std::uint32_t nSectors,
                   std::uint64_t nBps);
