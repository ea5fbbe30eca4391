#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceSeam.h"
#include "imagefile/BlockMap.h"
#include "imagefile/ImageReader.h"
#include "imaging/transfer/ChunkStream.h"

// The mapped ranges of an image as one run: Restore and Verify with a block
// map move the mapped ranges one after the other, and the transfer loop's
// chunks and captions count bytes of that run. Each range is rounded up to
// whole sectors (the image's partial last sector is padded with zeros, as
// without a map) and cut at the end of the area the run covers.
class CMappedRanges {
public:
  struct Range {
    std::uint64_t nDiskOffset = 0;  // the same byte of the image and the disk
    std::uint64_t nImageBytes = 0;  // bytes the image holds of it (checked against the digest)
    std::uint64_t nRunBytes = 0;    // whole sectors moved
    std::uint64_t nRunOffset = 0;   // where it starts in the run
    const CBlockMap::Range* pMapped = nullptr;
  };

  // The ranges of map within the first nAreaBytes of the disk, for sectors
  // of nBps bytes. The map's block size is a whole number of sectors
  // (MapFitsSectors).
  CMappedRanges(const CBlockMap& map, std::uint64_t nBps, std::uint64_t nAreaBytes);

  const std::vector<Range>& Ranges() const { return m_ranges; }
  CBlockMap::Checksum ChecksumType() const { return m_checksum; }
  std::uint64_t RunBytes() const { return m_nRunBytes; }
  // The byte of the disk where byte nRunOffset of the run lies.
  std::uint64_t DiskOffset(std::uint64_t nRunOffset) const;
  // The range that holds byte nRunOffset of the run (the last for the end).
  std::size_t RangeAt(std::uint64_t nRunOffset) const;

private:
  CBlockMap::Checksum m_checksum;
  std::vector<Range> m_ranges;
  std::uint64_t m_nRunBytes = 0;
};

// Whether the map's blocks are whole sectors of nBps bytes.
bool MapFitsSectors(const CBlockMap& map, std::uint64_t nBps);

// What the mapped image read found wrong: set when a range's data did not
// match the map's checksum of it, before that read failed.
struct MappedCheck {
  bool bMismatch = false;
  std::size_t nRange = 0;
};

// The run of ranges read from the image in order: the bytes between the
// ranges are skipped (a raw image's are not read at all), each range's
// bytes are checked against its checksum as they pass, and a range that
// does not match fails the read that completes it (EBADMSG), with check
// telling which. check is written on the reading thread and read after the
// run. With bPadEnd the image's partial last sector comes padded with zeros
// (what Restore writes); without, the run ends where the image does (what
// Verify compares, so that the rest of that sector on the disk counts not).
CChunkStream::ReadFn MappedImageReader(CImageReader& image, const CMappedRanges& ranges,
                                       std::shared_ptr<MappedCheck> check, bool bPadEnd);
// The run of ranges read from the disk at their places.
CChunkStream::ReadFn MappedDiskReader(DeviceSeam& seam, OsHandle hDisk, const CMappedRanges& ranges);
// For each part of the nBytes of the run from nRunOffset, fnPart with the
// disk offset, the offset within those bytes and the length; the first
// non-zero return ends the walk and is returned.
template <class Fn>
int ForEachDiskPart(const CMappedRanges& ranges, std::uint64_t nRunOffset, std::size_t nBytes, Fn fnPart) {
  std::size_t nAt = 0;
  for (std::size_t i = ranges.RangeAt(nRunOffset); nAt < nBytes && i < ranges.Ranges().size(); ++i) {
    const auto& range = ranges.Ranges()[i];
    const std::uint64_t nInto = nRunOffset + nAt - range.nRunOffset;
    const auto nPart = static_cast<std::size_t>(std::min<std::uint64_t>(range.nRunBytes - nInto, nBytes - nAt));
    if (const int nError = fnPart(range.nDiskOffset + nInto, nAt, nPart); nError != 0) return nError;
    nAt += nPart;
  }
  return 0;
}
