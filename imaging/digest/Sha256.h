#pragma once
#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// SHA-256 (FIPS 180-4) of the data a run reads, computed by OpenSSL's
// libcrypto, which uses the processor's SHA instructions where there are
// any. Each run keeps its own contexts, so runs on several threads share
// nothing.
class CSha256 {
public:
  CSha256();
  ~CSha256();
  CSha256(const CSha256&) = delete;
  CSha256& operator=(const CSha256&) = delete;

  void Add(const void* pData, std::size_t nLength);
  // The digest as 64 lowercase hexadecimal digits; the context starts
  // afresh for further use.
  std::string Text();

private:
  evp_md_ctx_st* m_pContext;
};
