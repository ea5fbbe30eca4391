/*
 * Walks a stream once, keeping its position across Add calls, and digests each range from its
 * entry in starts for the map's length of it. A finished range's digest is stored and a new one
 * begun, and SetOn copies the digests into the map by index. starts needs one entry per range, in
 * stream order and without overlap, since the position only moves forward.
 */
#include "imaging/transfer/RangeChecksums.h"

#include <algorithm>

CRangeChecksums::CRangeChecksums(const CBlockMap& map, std::vector<std::uint64_t> starts)
    : m_starts(std::move(starts)), m_digest(map.ChecksumType()) {
  for (const CBlockMap::Range& range : map.Ranges()) m_lengths.push_back(range.nBytes);
  m_digest.Begin();
}

void CRangeChecksums::Add(const std::uint8_t* pData, std::size_t nBytes) {
  while (nBytes > 0 && m_nRange < m_lengths.size()) {
    const std::uint64_t nStart = m_starts[m_nRange];
    const std::uint64_t nEnd = nStart + m_lengths[m_nRange];
    // Bytes before the range pass by; bytes in it go to its checksum.
    const std::uint64_t nStop = m_nAt < nStart ? nStart : nEnd;
    const auto nStep = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, nStop - m_nAt));
    if (m_nAt >= nStart) m_digest.Add(pData, nStep);
    pData += nStep;
    nBytes -= nStep;
    m_nAt += nStep;
    if (m_nAt == nEnd) {
      m_digests.push_back(m_digest.End());
      m_digest.Begin();
      ++m_nRange;
    }
  }
  // Bytes past the last range only move the position.
  m_nAt += nBytes;
}

void CRangeChecksums::SetOn(CBlockMap& map) const {
  for (std::size_t i = 0; i < m_digests.size(); ++i) map.SetDigest(i, m_digests[i]);
}
