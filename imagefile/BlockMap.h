#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"

// A block map published beside an image (bmaptool's XML format, versions
// 1.2 to 2.0): which blocks of the image hold data, and the checksum of each
// run of them. Restore and Verify move only the mapped blocks; the checksums
// tie the data read from the image to the map.
//
//   CBlockMap map;
//   if (const std::string strWhy = map.Read(strPath); !strWhy.empty()) ... refuse, saying strWhy
//
// Everything is checked before a map is taken: the map's own checksum, the
// numbers and their agreement (blocks for the image size, mapped blocks for
// the ranges), and ranges in order, apart and within the image. A map that
// fails any check is refused whole.
class CBlockMap {
public:
  enum class Checksum { Sha1, Sha256 };

  // A run of mapped blocks, as bytes of the image: the last block of the
  // image may be partial, so nBytes ends at the image's end at most.
  struct Range {
    std::uint64_t nOffset = 0;
    std::uint64_t nBytes = 0;
    bool bHasDigest = false;  // whether the map gives a checksum for it
    std::array<std::uint8_t, 32> digest{};  // its first DigestBytes() bytes
  };

  // The largest map file read: a map of a 2 TB image with a million runs
  // of data blocks takes some 100 MiB.
  static constexpr std::uint64_t MAX_FILE_BYTES = 128ull << 20;

  // A map of the bytes of spans (their nOffset and nBytes; in order and
  // apart, though two may share a block) of an image of nImageSize bytes:
  // each rounded out to whole blocks of nBlockSize, joined where they meet,
  // and cut at the image's end. Its checksums are SHA-256, none given yet
  // (SetDigest).
  static CBlockMap Covering(std::uint64_t nImageSize, std::uint64_t nBlockSize, const std::vector<Range>& spans);
  // Gives range nRange the checksum digest (of DigestBytes bytes).
  void SetDigest(std::size_t nRange, const std::array<std::uint8_t, 32>& digest);

  // Reads the map file at strPath through seam. Empty on success, else why
  // the map is refused, in words for the user (the caller names the map).
  std::string Read(const std::string& strPath, DeviceSeam& seam = GetDeviceSeam());
  // The same for the map file's text.
  std::string Parse(const std::string& strText);

  std::uint64_t ImageSize() const { return m_nImageSize; }
  std::uint64_t BlockSize() const { return m_nBlockSize; }
  std::uint64_t BlocksCount() const { return m_nBlocksCount; }
  std::uint64_t MappedBlocksCount() const { return m_nMappedBlocks; }
  // Bytes of the image the ranges cover.
  std::uint64_t MappedBytes() const { return m_nMappedBytes; }
  Checksum ChecksumType() const { return m_checksum; }
  const std::vector<Range>& Ranges() const { return m_ranges; }

private:
  // Parse's work on a map with nothing in it yet.
  std::string Take(const std::string& strText);

  std::uint64_t m_nImageSize = 0;
  std::uint64_t m_nBlockSize = 0;
  std::uint64_t m_nBlocksCount = 0;
  std::uint64_t m_nMappedBlocks = 0;
  std::uint64_t m_nMappedBytes = 0;
  Checksum m_checksum = Checksum::Sha256;
  std::vector<Range> m_ranges;
};

// The bytes of a digest of checksum type.
std::size_t DigestBytes(CBlockMap::Checksum checksum);
