#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagefile/BlockMap.h"

struct evp_md_ctx_st;

// The checksum of one mapped range of an image, taken as its bytes pass,
// to be held against the block map's checksum of that range.
class CRangeDigest {
public:
  explicit CRangeDigest(CBlockMap::Checksum checksum);
  ~CRangeDigest();
  CRangeDigest(const CRangeDigest&) = delete;
  CRangeDigest& operator=(const CRangeDigest&) = delete;

  // Starts the checksum of a new range.
  void Begin();
  void Add(const std::uint8_t* pData, std::size_t nBytes);
  // The checksum of the bytes added since Begin, in the first
  // DigestBytes() bytes.
  std::array<std::uint8_t, 32> End();
  // Whether the bytes added since Begin have the checksum the map gives
  // range; a range without one matches.
  bool Matches(const CBlockMap::Range& range);

private:
  CBlockMap::Checksum m_checksum;
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> m_pContext;
};
