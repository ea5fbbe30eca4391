#pragma once
#include <string>

#include "imaging/transfer/ChunkSink.h"
#include "imagefile/ImageWriter.h"

class CTransferRun;

// A new image file as the sink of Backup: created in place of an old one,
// raw or compressed by its name's ending (CImageWriter), written chunk by
// chunk, and finished (compressor flushed, data forced to storage, file
// closed) before the run may count as completed. A raw image holds exactly
// the chunks whose captions were shown; a compressed one may hold back what
// its compressor has not put out yet.
class CImageFileSink : public CChunkSink {
public:
  explicit CImageFileSink(CTransferRun& run);

  // Creates the image for nExpectedBytes of disk data; false after saying
  // why (the system's words, or the program's for an image another run
  // holds or a name that ends like a compressed file it does not write,
  // and the path).
  bool Create(const std::string& strPath, std::uint64_t nExpectedBytes);

  EngineEnd Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                std::size_t& nHandled) override;
  // Nothing is done that is not stored: a completed run whose image cannot
  // be forced to storage or closed fails, with the system's text. A
  // cancelled run's image is finished too, so it holds a whole prefix.
  EngineEnd Finish(EngineEnd end) override;

private:
  CTransferRun& m_run;
  CImageWriter m_image;
};
