#pragma once
#include <string>

#include "imaging/transfer/ChunkSink.h"
#include "imagefile/ImageWriter.h"

class CMappedRanges;
class CTransferRun;

// A new image file as the sink of Backup: created in place of an old one,
// raw or compressed by its name's ending (CImageWriter), written chunk by
// chunk, and finished (compressor flushed, data forced to storage, file
// closed) before the run may count as completed. A raw image holds exactly
// the chunks whose captions were shown; a compressed one may hold back what
// its compressor has not put out yet.
//
// With ranges, the run is those mapped ranges of the disk alone (a Backup
// of the blocks in use): each chunk's bytes go to their places in the
// image, and the bytes between them, up to the disk's end, are zeros
// (holes in a raw image).
class CImageFileSink : public CChunkSink {
public:
  explicit CImageFileSink(CTransferRun& run, const CMappedRanges* pRanges = nullptr);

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
  // Puts nBytes at nImageOffset, after zeros from where the image ends so far.
  int WriteAt(std::uint64_t nImageOffset, const std::uint8_t* pData, std::size_t nBytes);
  EngineEnd ReportFailure(int nError, std::uint64_t nDoneBytes, std::uint64_t nOffset);

  CTransferRun& m_run;
  CImageWriter m_image;
  const CMappedRanges* m_pRanges;
  std::uint64_t m_nImageBytes = 0;  // the whole image, as Create was told
  std::uint64_t m_nWritten = 0;     // where the image ends so far
};
