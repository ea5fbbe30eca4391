/*
 * Compares each disk chunk with the image chunk taken for it, over the bytes both hold, and counts
 * the bytes compared. An image read error fails the run at that offset. The first difference keeps
 * the disk chunk's bytes, stops the run and ends it as a mismatch at the differing byte.
 */
#include "imaging/transfer/CompareSink.h"

#include <algorithm>
#include <cstring>

#include "imaging/run/TransferFrame.h"

namespace {

std::size_t FirstDifference(const std::uint8_t* pA, const std::uint8_t* pB, std::size_t nBytes) {
  return static_cast<std::size_t>(std::mismatch(pA, pA + nBytes, pB).first - pA);
}

}  // namespace

EngineEnd CCompareSink::Put(std::uint64_t nOffset, const CChunkSource::CChunk& disk, std::size_t,
                            std::size_t& nHandled) {
  const CChunkSource::CChunk image = m_image.Take();
  if (image.nError != 0) {
    m_run.Failed(m_image.ReadFailure(), nOffset, m_image.Side(), image.nError, nOffset + image.nDone);
    return EngineEnd::Failed;
  }
  // For example, a 300-byte last image chunk against a 512-byte disk chunk compares 300 bytes.
  nHandled = std::min(disk.nDone, image.nDone);
  m_nCompared += nHandled;
  const bool bEqual = std::memcmp(disk.pData, image.pData, nHandled) == 0;
  if (!bEqual) m_run.Result().nFirstDifference = nOffset + FirstDifference(disk.pData, image.pData, nHandled);
  m_image.Release(nHandled);
  if (bEqual) return EngineEnd::Completed;
  m_differentChunk.assign(disk.pData, disk.pData + nHandled);
  m_nDifferentChunkOffset = nOffset;
  m_run.Outcome(MSG_VERIFY_ERROR, m_nCompared);
  m_run.Stop();
  m_run.Result().eEnd = EngineEnd::Mismatch;
  m_run.Result().nOffset = *m_run.Result().nFirstDifference;
  return EngineEnd::Mismatch;
}
