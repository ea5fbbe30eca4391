#include "imaging/digest/Sha256.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <new>

#include "imaging/digest/Md5.h"

namespace {

// libcrypto fails these only when it cannot allocate or its digest is not
// built in; either way no digest can be trusted, so it is treated as the
// allocation failure it almost always is.
void Require(int nResult) {
  if (nResult != 1) throw std::bad_alloc();
}

}  // namespace

CSha256::CSha256() : m_pContext(EVP_MD_CTX_new()) {
  if (m_pContext == nullptr) throw std::bad_alloc();
  if (EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(m_pContext);
    throw std::bad_alloc();
  }
}

CSha256::~CSha256() { EVP_MD_CTX_free(m_pContext); }

void CSha256::Add(const void* pData, std::size_t nLength) {
  if (nLength != 0) Require(EVP_DigestUpdate(m_pContext, pData, nLength));
}

std::string CSha256::Text() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned nLength = 0;
  Require(EVP_DigestFinal_ex(m_pContext, digest, &nLength));
  Require(EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr));
  std::string strText;
  strText.reserve(2 * nLength);
  for (unsigned i = 0; i < nLength; ++i) {
    strText += HexDigit(digest[i] >> 4);
    strText += HexDigit(digest[i] & 0x0F);
  }
  return strText;
}
