#pragma once
#include <memory>

#include "imaging/transfer/MappedRanges.h"
#include "imaging/transfer/StreamSource.h"

// The image's mapped ranges as the source of a run (MappedImageReader, with
// the image's partial last sector padded when bPadEnd),
// read ahead and digested like any image. When a range's checksum fails,
// none of that range counts as done, though its first chunks went by.
class CMappedImageSource : public CStreamSource {
public:
  CMappedImageSource(const MessageRef& readFailure, CImageReader& image, const CMappedRanges& ranges,
                     std::size_t nChunkBytes, CChunkStream::DigestFn fnDigest, const std::atomic<bool>* pCancel,
                     std::shared_ptr<MappedCheck> check, bool bPadEnd)
      : CStreamSource(readFailure, RunSide::Image, MappedImageReader(image, ranges, check, bPadEnd), ranges.RunBytes(),
                      nChunkBytes, std::move(fnDigest), false, pCancel),
        m_ranges(ranges),
        m_check(std::move(check)) {}

  std::uint64_t SoundBefore(std::uint64_t nOffset) const override {
    if (!m_check->bMismatch) return nOffset;
    return std::min(nOffset, m_ranges.Ranges()[m_check->nRange].nRunOffset);
  }

private:
  const CMappedRanges& m_ranges;
  std::shared_ptr<MappedCheck> m_check;
};
