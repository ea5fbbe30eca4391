/*
 * Wraps one OpenSSL digest context per object and reuses it for each range: Begin, then Add for
 * every piece, then End or Matches.
 */
#include "imagefile/RangeDigest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <new>

namespace {

const EVP_MD* DigestOf(CBlockMap::Checksum checksum) {
  // Any checksum other than Sha1 uses SHA-256.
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

std::array<std::uint8_t, 32> CRangeDigest::End() {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> full{};
  unsigned nLength = 0;
  EVP_DigestFinal_ex(m_pContext.get(), full.data(), &nLength);
  std::array<std::uint8_t, 32> digest{};
  // SHA-1 fills 20 of the 32 bytes and leaves the rest zero. SHA-256 fills all 32.
  std::copy_n(full.begin(), std::min<std::size_t>(nLength, digest.size()), digest.begin());
  return digest;
}

bool CRangeDigest::Matches(const CBlockMap::Range& range) {
  // End runs before the bHasDigest test, so the range's digest is finished even when the map holds
  // none for it.
  const std::array<std::uint8_t, 32> digest = End();
  if (!range.bHasDigest) return true;
  const auto nBytes = static_cast<std::ptrdiff_t>(DigestBytes(m_checksum));
  return std::equal(digest.begin(), digest.begin() + nBytes, range.digest.begin());
}
