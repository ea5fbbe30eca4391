/*
 * Digests a stream once while recording digests at requested cuts: Add ends each Md5Add at the
 * next cut, and Cut finishes a copy of the running context there, leaving the main digest
 * untouched.
 */
#include "imaging/digest/Md5Cuts.h"

#include <algorithm>

CMd5Cuts::CMd5Cuts(const std::vector<std::uint64_t>& cuts) {
  Md5Begin(m_context);
  for (const std::uint64_t nCut : cuts) m_texts.emplace(nCut, std::string());
  Cut();
}

void CMd5Cuts::Cut() {
  const auto it = m_texts.find(m_nAdded);
  if (it == m_texts.end() || !it->second.empty()) return;
  Md5Context copy = m_context;
  it->second = Md5Text(copy);
}

void CMd5Cuts::Add(const void* pData, std::uint32_t nLength) {
  const auto* p = static_cast<const std::uint8_t*>(pData);
  while (nLength > 0) {
    const auto next = m_texts.upper_bound(m_nAdded);
    // Example: cuts at 100 and 250, 90 bytes added, 200 more: parts of 10, 150 and 40, with
    // digests taken at 100 and 250.
    const std::uint64_t nRoom = next == m_texts.end() ? nLength : next->first - m_nAdded;
    const auto nPart = static_cast<std::uint32_t>(std::min<std::uint64_t>(nLength, nRoom));
    Md5Add(m_context, p, nPart);
    m_nAdded += nPart;
    p += nPart;
    nLength -= nPart;
    Cut();
  }
}

std::string CMd5Cuts::Text(std::uint64_t nCut) const {
  const auto it = m_texts.find(nCut);
  return it == m_texts.end() ? std::string() : it->second;
}
