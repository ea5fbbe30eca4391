/*
 * Compares each disk chunk with the next image chunk and stops the run at the first difference.
 */
#include "imaging/CompareSink.h"

#include <algorithm>
#include <cstring>

#include "imaging/TransferFrame.h"

EngineEnd CCompareSink::Put(std::uint64_t nOffset, const CChunkSource::CChunk& disk, std::size_t,
                            std::size_t& nHandled) {
  const CChunkSource::CChunk image = m_image.Take();
  if (image.nError != 0) {
    m_run.Failed(m_image.ReadFailure(), nOffset);
    return EngineEnd::Failed;
  }
  // Only the bytes both chunks hold are compared and released; nHandled tells the caller how much
  // of the disk chunk was used.
  nHandled = std::min(disk.nDone, image.nDone);
  m_nCompared += nHandled;
  const bool bEqual = std::memcmp(disk.pData, image.pData, nHandled) == 0;
  m_image.Release(nHandled);
  if (bEqual) return EngineEnd::Completed;
  // The caption gives the bytes compared so far, this chunk included.
  m_run.Outcome(MSG_VERIFY_ERROR, m_nCompared);
  m_run.Stop();
  return EngineEnd::Mismatch;
}
