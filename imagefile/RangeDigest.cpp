#include "imagefile/RangeDigest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <new>

namespace {

const EVP_MD* DigestOf(CBlockMap::Checksum checksum) {
  return checksum == CBlockMap::Checksum::Sha1 ? EVP_sha1() : EVP_sha256();
}

}  // namespace

CRangeDigest::CRangeDigest(CBlockMap::Checksum checksum)
    : m_checksum(checksum), m_pContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!m_pContext) throw std::bad_alloc();
}

CRangeDigest::~CRangeDigest() = default;

void CRangeDigest::Begin() { EVP_DigestInit_ex(m_pContext.get(), DigestOf(m_checksum), nullptr); }

void CRangeDigest::Add(const std::uint8_t* pData, std::size_t nBytes) {
  EVP_DigestUpdate(m_pContext.get(), pData, nBytes);
}

bool CRangeDigest::Matches(const CBlockMap::Range& range) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned nLength = 0;
  if (EVP_DigestFinal_ex(m_pContext.get(), digest.data(), &nLength) != 1) return false;
  if (!range.bHasDigest) return true;
  return nLength == DigestBytes(m_checksum) && std::equal(digest.begin(), digest.begin() + nLength, range.digest.begin());
}
