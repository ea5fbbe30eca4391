#include "imaging/engines/ImageDigests.h"

#include <algorithm>
#include <memory>

#include "imagefile/ImageReader.h"
#include "imaging/run/RunOutcome.h"

namespace {

constexpr std::size_t STORED_PIECE = 1048576;

}  // namespace

CImageDigests::CImageDigests(const CImageReader& image, DigestFn fnEngine, const std::atomic<bool>* pCancel)
    : m_image(image),
      m_fnEngine(std::move(fnEngine)),
      m_pCancel(pCancel),
      m_bRaw(image.Format() == ImageFormat::Raw),
      m_nImageBytes(image.Size()),
      m_imageShaThread([this](const void* pData, std::size_t nLength) { m_imageSha.Add(pData, nLength); }) {
  Md5Begin(m_fileMd5);
  if (!m_bRaw) m_storedReader = std::thread(&CImageDigests::ReadStored, this);
}

CImageDigests::~CImageDigests() {
  m_bStop = true;
  if (m_storedReader.joinable()) m_storedReader.join();
}

void CImageDigests::Digest(const void* pData, std::uint32_t nLength) {
  const std::uint64_t nLeft = m_nImageBytes - std::min(m_nEngineBytes, m_nImageBytes);
  const std::size_t nImage = static_cast<std::size_t>(std::min<std::uint64_t>(nLength, nLeft));
  if (nImage != 0) m_imageShaThread.Lend(pData, nImage);
  m_fnEngine(pData, nLength);
  m_nEngineBytes += nLength;
  if (nImage != 0) m_imageShaThread.Wait();
}

// The file as stored, from its first byte to its last, in order. A failed
// read leaves its digests unfinished: the run itself reports what failed in
// the image.
void CImageDigests::ReadStored() {
  const std::unique_ptr<std::uint8_t[]> pPiece(new std::uint8_t[STORED_PIECE]);
  const std::uint64_t nFileBytes = m_image.FileBytes();
  std::uint64_t nOffset = 0;
  while (nOffset < nFileBytes) {
    if (m_bStop || (m_pCancel != nullptr && *m_pCancel)) return;
    const std::size_t nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(STORED_PIECE, nFileBytes - nOffset));
    std::size_t nDone = 0;
    if (m_image.ReadStoredAt(nOffset, pPiece.get(), nAsk, nDone) != 0 || nDone == 0) return;
    m_fileSha.Add(pPiece.get(), nDone);
    Md5Add(m_fileMd5, pPiece.get(), static_cast<std::uint32_t>(nDone));
    nOffset += nDone;
  }
  m_bFileWhole = true;
}

void CImageDigests::Finish(RunOutcome& outcome, const std::string& strEngineMd5) {
  m_imageShaThread.Wait();
  if (m_nEngineBytes >= m_nImageBytes) outcome.strImageSha256 = m_imageSha.Text();
  if (m_nEngineBytes == m_nImageBytes) outcome.strImageMd5 = strEngineMd5;
  if (m_bRaw) {
    outcome.strFileSha256 = outcome.strImageSha256;
    outcome.strFileMd5 = outcome.strImageMd5;
    return;
  }
  if (m_storedReader.joinable()) m_storedReader.join();
  if (!m_bFileWhole) return;
  outcome.strFileSha256 = m_fileSha.Text();
  outcome.strFileMd5 = Md5Text(m_fileMd5);
}
