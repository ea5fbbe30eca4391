#pragma once
#include <string>

#include "imaging/ChunkSink.h"
#include "imaging/SeamHandle.h"

class CTransferRun;

// A new image file as the sink of Backup: created in place of an old one,
// written chunk by chunk, so it always holds exactly the chunks whose
// captions were shown, and forced to storage and closed before the run may
// count as completed.
class CImageFileSink : public CChunkSink {
public:
  explicit CImageFileSink(CTransferRun& run) : m_run(run) {}

  // Creates the image; false after saying why (the system's words, or the
  // program's for an image another run holds, and the path).
  bool Create(const std::string& strPath);

  EngineEnd Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                std::size_t& nHandled) override;
  // Nothing is done that is not stored: a completed run whose image cannot
  // be forced to storage or closed fails, with the system's text.
  EngineEnd Finish(EngineEnd end) override;

private:
  CTransferRun& m_run;
  CSeamHandle m_file;
};
