#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imaging/digest/Md5.h"

// One MD5 pass over a stream that also gives the digest of each of its
// prefixes that ends at a chosen byte: the image written to several disks of
// different sizes is digested once, and each disk gets the digest of the
// bytes it received.
class CMd5Cuts {
public:
  // The prefixes that end at each byte of cuts (repeats count once).
  explicit CMd5Cuts(const std::vector<std::uint64_t>& cuts);

  // The next bytes of the stream, in order.
  void Add(const void* pData, std::uint32_t nLength);
  // The digest of the first nCut bytes; empty until all of them were added.
  std::string Text(std::uint64_t nCut) const;

private:
  // Finishes a copy of the running context as the prefix's digest.
  void Cut();

  Md5Context m_context;
  std::uint64_t m_nAdded = 0;
  std::map<std::uint64_t, std::string> m_texts;  // cut -> digest, empty until reached
};
