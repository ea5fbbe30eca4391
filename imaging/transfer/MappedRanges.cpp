/*
 * Lays a block map's ranges end to end as one run and reads that run from an image or a disk. The
 * constructor gives each range its run offset, and RangeAt and DiskOffset turn a run offset back
 * into a range and a disk byte by binary search. MappedImageReader keeps its reading state between
 * calls, digests each range as it passes and flags a mismatch in the shared MappedCheck.
 * MappedDiskReader reads the same run from the disk, part by part, through ForEachDiskPart.
 */
#include "imaging/transfer/MappedRanges.h"

#include <cerrno>
#include <cstring>

#include "imagefile/RangeDigest.h"
#include "imaging/transfer/EngineReads.h"

// nBps is tested for zero before the modulo, which would otherwise divide by zero.
bool MapFitsSectors(const CBlockMap& map, std::uint64_t nBps) { return nBps != 0 && map.BlockSize() % nBps == 0; }

CMappedRanges::CMappedRanges(const CBlockMap& map, std::uint64_t nBps, std::uint64_t nAreaBytes)
    : m_checksum(map.ChecksumType()) {
  for (const auto& mapped : map.Ranges()) {
    // The loop stops at the first range that starts at or past nAreaBytes, so no range after it is
    // taken.
    if (mapped.nOffset >= nAreaBytes) break;
    Range range;
    range.nDiskOffset = mapped.nOffset;
    range.nImageBytes = std::min(mapped.nBytes, nAreaBytes - mapped.nOffset);
    // With 512-byte sectors, nImageBytes 1000 rounds up to 1024 run bytes. If only 1010 bytes of
    // the area remain from the range's offset, nRunBytes is 1010.
    range.nRunBytes = std::min((range.nImageBytes + nBps - 1) / nBps * nBps, nAreaBytes - mapped.nOffset);
    // Run offsets are a running sum, so they ascend, which RangeAt's binary search needs.
    range.nRunOffset = m_nRunBytes;
    range.pMapped = &mapped;
    m_nRunBytes += range.nRunBytes;
    m_ranges.push_back(range);
  }
}

std::size_t CMappedRanges::RangeAt(std::uint64_t nRunOffset) const {
  const auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), nRunOffset,
                                   [](std::uint64_t n, const Range& range) { return n < range.nRunOffset; });
  // upper_bound finds the first range starting past nRunOffset, and the one before it holds the
  // byte. With run offsets 0, 1024 and 3072, byte 2000 gives index 2 and so range 1. With no
  // ranges the result is 0.
  return it == m_ranges.begin() ? 0 : static_cast<std::size_t>(it - m_ranges.begin() - 1);
}

std::uint64_t CMappedRanges::DiskOffset(std::uint64_t nRunOffset) const {
  // Without ranges, run and disk bytes are the same.
  if (m_ranges.empty()) return nRunOffset;
  const Range& range = m_ranges[RangeAt(nRunOffset)];
  return range.nDiskOffset + (nRunOffset - range.nRunOffset);
}

namespace {

constexpr std::size_t SKIP_CHUNK = 1u << 20;

// The reading state of MappedImageReader, kept between its calls on the
// reading thread.
class CMappedImageRead {
public:
  CMappedImageRead(CImageReader& image, const CMappedRanges& ranges, std::shared_ptr<MappedCheck> check,
                   bool bPadEnd)
      : m_image(image), m_ranges(ranges), m_check(std::move(check)), m_digest(ranges.ChecksumType()),
        m_scratch(SKIP_CHUNK), m_bPadEnd(bPadEnd) {}

  int Read(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    nDone = 0;
    while (nDone < nBytes && m_nRange < m_ranges.Ranges().size()) {
      const auto& range = m_ranges.Ranges()[m_nRange];
      if (m_nInto == 0) {
        // The image moves only forward: Skip takes it from where the last range's reading stopped
        // to this range's offset.
        if (const int nError = m_image.Skip(range.nDiskOffset - m_image.Position()); nError != 0) return nError;
        m_digest.Begin();
      }
      const auto nTake = static_cast<std::size_t>(std::min<std::uint64_t>(range.nRunBytes - m_nInto, nBytes - nDone));
      // nTake counts run bytes and nFromImage only those the image holds; the rest are zero
      // padding. With nImageBytes 1000 and nRunBytes 1024, one call yields 1000 read bytes and 24
      // zeros. The inner min gives 0 once m_nInto is past nImageBytes.
      const auto nFromImage = static_cast<std::size_t>(
          std::min<std::uint64_t>(nTake, range.nImageBytes - std::min(m_nInto, range.nImageBytes)));
      if (const int nError = ReadExactly(pData + nDone, nFromImage); nError != 0) return nError;
      m_digest.Add(pData + nDone, nFromImage);
      std::memset(pData + nDone + nFromImage, 0, nTake - nFromImage);
      m_nInto += nTake;
      // Without bPadEnd the zeros are in the buffer but not counted as done.
      nDone += m_bPadEnd ? nTake : nFromImage;
      // A range that is not yet whole keeps its digest open for the next call.
      if (m_nInto < range.nRunBytes) continue;
      // A range cut at the end of the disk is checked whole: the rest of it
      // is read for the checksum alone.
      if (const int nError = ReadForDigest(range.pMapped->nBytes - range.nImageBytes); nError != 0) return nError;
      if (!m_digest.Matches(*range.pMapped)) {
        m_check->bMismatch = true;
        m_check->nRange = m_nRange;
        // m_nRange is not advanced, and check's nRange tells SoundBefore which range's start is
        // the last sound byte.
        return EBADMSG;
      }
      ++m_nRange;
      m_nInto = 0;
    }
    return 0;
  }

private:
  // nBytes of the image, all there, into pData.
  int ReadExactly(std::uint8_t* pData, std::size_t nBytes) {
    std::size_t nRead = 0;
    if (const int nError = m_image.Read(pData, nBytes, nRead); nError != 0) return nError;
    // A short read counts as EIO, since the image must hold every byte asked for.
    return nRead < nBytes ? EIO : 0;
  }
  // Reads nBytes of the image into the range's digest alone.
  int ReadForDigest(std::uint64_t nBytes) {
    while (nBytes > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, m_scratch.size()));
      if (const int nError = ReadExactly(m_scratch.data(), n); nError != 0) return nError;
      m_digest.Add(m_scratch.data(), n);
      nBytes -= n;
    }
    return 0;
  }

  CImageReader& m_image;
  const CMappedRanges& m_ranges;
  std::shared_ptr<MappedCheck> m_check;
  CRangeDigest m_digest;
  std::vector<std::uint8_t> m_scratch;
  const bool m_bPadEnd;
  std::size_t m_nRange = 0;
  std::uint64_t m_nInto = 0;
};

}  // namespace

CChunkStream::ReadFn MappedImageReader(CImageReader& image, const CMappedRanges& ranges,
                                       std::shared_ptr<MappedCheck> check, bool bPadEnd) {
  // The state is shared so that every copy of the returned function reads on from the same place.
  auto pRead = std::make_shared<CMappedImageRead>(image, ranges, std::move(check), bPadEnd);
  // The run offset is ignored: the run is read strictly in order.
  return [pRead](std::uint64_t, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    return pRead->Read(pData, nBytes, nDone);
  };
}

CChunkStream::ReadFn MappedDiskReader(DeviceSeam& seam, OsHandle hDisk, const CMappedRanges& ranges) {
  return [&seam, hDisk, &ranges](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
    nDone = 0;
    return ForEachDiskPart(ranges, nOffset, nBytes, [&](std::uint64_t nDisk, std::size_t nAt, std::size_t nPart) {
      std::size_t nRead = 0;
      const int nError = ReadDiskFully(seam, hDisk, nDisk, pData + nAt, nPart, nRead);
      // nDone adds each part's nRead, including that of the part that failed, before the walk
      // stops on the error.
      nDone += nRead;
      return nError;
    });
  };
}
