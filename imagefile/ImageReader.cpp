/*
 * Opens the image file through the device seam, tells its format from its first bytes, and picks
 * the decoder from the format registry. The image's size comes from the decoder's stored record or
 * from one full decoding pass. Start is then called again, so that Read and Skip hand on
 * decompressed bytes from the first one, clamped to that size. The first failure is kept in
 * m_failure and ends all later reads, and the read that reaches the size checks that the decoder
 * ends there too.
 */
#include "imagefile/ImageReader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "imagefile/CompressedInput.h"
#include "imagefile/ImageDecoder.h"
#include "imagefile/ImageFormatRegistry.h"
#include "imagefile/codecs/ZstdSkippableFrames.h"

namespace {

// Each Decode of the sizing pass fills up to 1 MiB, so fnSizing is called about once per MiB of
// image.
constexpr std::size_t MEASURE_PIECE = 1 << 20;

}  // namespace

CImageReader::CImageReader(DeviceSeam& seam) : m_seam(seam) {}

CImageReader::~CImageReader() {
  // The decoders go before the file they read (the xz decoder's threads
  // may still hold input).
  m_pDecoder.reset();
  if (m_hFile != NO_HANDLE) m_seam.Close(m_hFile);
}

// Read and Skip test m_failure first, so once this stores a failure every later call returns the
// same code without decoding.
int CImageReader::Fail(ImageFailure failure, std::uint64_t nOffset) {
  m_failure = std::move(failure);
  m_failure.nOffset = nOffset;
  return m_failure.nError;
}

int CImageReader::Open(const std::string& strPath, const SizingProgress& fnSizing) {
  DeviceSeam& seam = m_seam;
  if (const int nError = seam.OpenFile(strPath, FileMode::ReadExisting, m_hFile); nError != 0)
    return Fail(ReadFailure(seam, nError), 0);
  if (const int nError = seam.GetFileSize(m_hFile, m_nFileBytes); nError != 0) return Fail(ReadFailure(seam, nError), 0);
  m_pInput = std::make_unique<CCompressedInput>(m_seam, m_hFile, m_nFileBytes);

  std::uint8_t magic[IMAGE_MAGIC_BYTES];
  std::size_t nMagic = 0;
  // nMagic is less than the six bytes for a short file, so a file of only two bytes can still
  // match gzip's two-byte signature.
  if (ImageFailure failure = m_pInput->ReadAt(0, magic, sizeof magic, nMagic); failure.Failed())
    return Fail(failure, 0);
  m_format = DetectImageFormat(magic, nMagic);
  // A file that matches no signature may still be zstd written after skippable frames, so those
  // are looked past before it is taken as raw.
  if (m_format == ImageFormat::Raw) {
    bool bZstd = false;
    if (ImageFailure failure = IsZstdBehindSkippableFrames(*m_pInput, bZstd); failure.Failed())
      return Fail(failure, 0);
    if (bZstd) m_format = ImageFormat::Zstd;
  }
  m_pDecoder = ImageFormatRow(m_format).pfnMakeDecoder(*m_pInput);

  std::optional<std::uint64_t> nStored;
  // A size recorded in the headers (a zstd or xz file that stores it) spares the decoding pass
  // below.
  if (ImageFailure failure = m_pDecoder->StoredSize(nStored); failure.Failed()) return Fail(failure, 0);
  if (nStored) {
    m_nSize = *nStored;
  } else {
    std::uint64_t nMeasured = 0;
    // The offset where the pass broke, or where it was cancelled, is kept rather than 0.
    if (ImageFailure failure = DecodeToMeasure(fnSizing, nMeasured); failure.Failed())
      return Fail(failure, failure.nOffset);
    m_nSize = nMeasured;
  }
  // This runs after any sizing pass, so decoding starts again from the image's first byte (the
  // gzip and bzip2 decoders seek their input back to 0 here).
  if (ImageFailure failure = m_pDecoder->Start(); failure.Failed()) return Fail(failure, 0);
  return 0;
}

void CImageReader::WatchStored(CCompressedInput::StoredPieceFn fnWatch) {
  if (m_pInput) m_pInput->Watch(std::move(fnWatch));
}

// Decodes the whole image once to count its bytes. A failure carries the
// offset where the data broke.
ImageFailure CImageReader::DecodeToMeasure(const SizingProgress& fnSizing, std::uint64_t& nBytes) {
  nBytes = 0;
  if (ImageFailure failure = m_pDecoder->Start(); failure.Failed()) return failure;
  std::vector<std::uint8_t> scratch(MEASURE_PIECE);
  for (;;) {
    std::size_t nDone = 0;
    ImageFailure failure = m_pDecoder->Decode(scratch.data(), scratch.size(), nDone);
    nBytes += nDone;
    if (failure.Failed()) {
      failure.nOffset = nBytes;
      return failure;
    }
    // An empty piece without a failure is the decoder's end, so nBytes is the image's size.
    if (nDone == 0) return {};
    if (fnSizing && !fnSizing(m_pInput->Position(), m_nFileBytes, nBytes)) {
      ImageFailure cancelled = MakeImageFailure(ImageProblem::Cancelled, "cancelled");
      cancelled.nOffset = nBytes;
      return cancelled;
    }
  }
}

int CImageReader::Read(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
  nDone = 0;
  if (m_failure.Failed()) return m_failure.nError;
  if (!m_pDecoder) return Fail(ReadFailure(m_seam, EBADF), 0);
  // For example, with a 10 MiB image at 9.5 MiB, a 1 MiB request asks for only 0.5 MiB. At the end
  // nWanted is 0 and the call returns 0 with nDone 0.
  const std::size_t nWanted = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, m_nSize - m_nPosition));
  while (nDone < nWanted) {
    std::size_t nPart = 0;
    ImageFailure failure = m_pDecoder->Decode(pData + nDone, nWanted - nDone, nPart);
    nDone += nPart;
    if (failure.Failed()) {
      m_nPosition += nDone;
      return Fail(failure, m_nPosition);
    }
    if (nPart == 0) break;
  }
  m_nPosition += nDone;
  if (nDone < nWanted)
    return Fail(MakeImageFailure(ImageProblem::Truncated, "the image ends before its recorded size"), m_nPosition);
  // The end is checked once, by whichever Read or Skip lands exactly on m_nSize.
  if (m_nPosition == m_nSize && !m_bEndChecked) {
    if (ImageFailure failure = CheckEnd(); failure.Failed()) return Fail(failure, m_nPosition);
  }
  return 0;
}

int CImageReader::Skip(std::uint64_t nBytes) {
  if (m_failure.Failed()) return m_failure.nError;
  if (!m_pDecoder) return Fail(ReadFailure(m_seam, EBADF), 0);
  const std::uint64_t nWanted = std::min<std::uint64_t>(nBytes, m_nSize - m_nPosition);
  // A decoder that can move on by itself does so without producing bytes.
  if (m_pDecoder->Skip(nWanted)) {
    m_nPosition += nWanted;
    if (m_nPosition == m_nSize && !m_bEndChecked) {
      if (ImageFailure failure = CheckEnd(); failure.Failed()) return Fail(failure, m_nPosition);
    }
    return 0;
  }
  // Otherwise the bytes are decoded into a scratch buffer of at most 1 MiB and dropped. Read does
  // the size clamping, truncation and end checks.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(nWanted, 1u << 20)));
  for (std::uint64_t nLeft = nWanted; nLeft > 0;) {
    std::size_t nDone = 0;
    const auto nPiece = static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, scratch.size()));
    if (const int nError = Read(scratch.data(), nPiece, nDone); nError != 0) return nError;
    if (nDone == 0) break;
    nLeft -= nDone;
  }
  return 0;
}

// At the recorded size the decoder must be at its end: decoding on checks
// the last checksums, and any byte more means the record was wrong.
ImageFailure CImageReader::CheckEnd() {
  // The flag is set before decoding, so the check runs only once whatever its result.
  m_bEndChecked = true;
  std::uint8_t extra = 0;
  std::size_t nExtra = 0;
  // Asking for one more byte makes the decoder reach its end and verify the last checksums.
  if (ImageFailure failure = m_pDecoder->Decode(&extra, 1, nExtra); failure.Failed()) return failure;
  if (nExtra != 0) return MakeImageFailure(ImageProblem::Damaged, "the image holds more than its recorded size");
  return {};
}
