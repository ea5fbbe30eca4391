#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagefile/BlockMap.h"
#include "imagefile/RangeDigest.h"

// The checksums of a block map's ranges, taken from a stream of bytes as it
// passes (the digest thread of a run): range i of the map is the nBytes of
// it that start at starts[i] of the stream. Backup takes them in the pass
// that copies the disk, from the whole disk (starts: the ranges' own
// offsets) or from the mapped ranges alone, one after the other.
class CRangeChecksums {
public:
  CRangeChecksums(const CBlockMap& map, std::vector<std::uint64_t> starts);

  // The next nBytes of the stream.
  void Add(const std::uint8_t* pData, std::size_t nBytes);
  // Gives each range of map (the map the checksums were made for) its
  // checksum; every range must have passed whole.
  void SetOn(CBlockMap& map) const;
  // Whether every range passed whole.
  bool Complete() const { return m_nRange == m_lengths.size(); }

private:
  std::vector<std::uint64_t> m_starts;
  std::vector<std::uint64_t> m_lengths;
  CRangeDigest m_digest;
  std::vector<std::array<std::uint8_t, 32>> m_digests;
  std::uint64_t m_nAt = 0;  // bytes of the stream so far
  std::size_t m_nRange = 0;
};
