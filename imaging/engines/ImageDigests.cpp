/*
 * Passes each chunk the engine reads to the engine's own digest, and at the same time to the
 * image's SHA-256 on a digest thread. For a compressed file, the reader's watch callback hands the
 * stored bytes it reads to CStoredFileDigests. Finish gathers every digest once reading stops.
 */
#include "imaging/engines/ImageDigests.h"

#include <algorithm>

#include "imagefile/ImageReader.h"
#include "imaging/run/RunOutcome.h"

CImageDigests::CImageDigests(CImageReader& image, DigestFn fnEngine, const std::atomic<bool>* pCancel,
                             bool bFileMd5)
    : m_image(image),
      m_fnEngine(std::move(fnEngine)),
      m_bRaw(image.Format() == ImageFormat::Raw),
      m_bFileMd5(bFileMd5),
      m_nImageBytes(image.Size()),
      m_imageShaThread([this](const void* pData, std::size_t nLength) { m_imageSha.Add(pData, nLength); }) {
  // A raw file is the image itself, so it needs no stored-file digests and no watch on the reader.
  if (m_bRaw) return;
  m_pStored = std::make_unique<CStoredFileDigests>(image.FileBytes(), bFileMd5, pCancel);
  m_image.WatchStored([pStored = m_pStored.get()](std::uint64_t nOffset, const std::uint8_t* pData,
                                                  std::size_t nBytes) { pStored->Take(nOffset, pData, nBytes); });
}

CImageDigests::~CImageDigests() {
  if (m_pStored) m_image.WatchStored({});
}

void CImageDigests::Digest(const void* pData, std::uint32_t nLength) {
  // Bytes past the image's size stay out of the SHA: with a 1000-byte image, 512 bytes already
  // digested and a 512-byte chunk, nLeft is 488 and nImage is 488.
  const std::uint64_t nLeft = m_nImageBytes - std::min(m_nEngineBytes, m_nImageBytes);
  const std::size_t nImage = static_cast<std::size_t>(std::min<std::uint64_t>(nLength, nLeft));
  if (nImage != 0) m_imageShaThread.Lend(pData, nImage);
  m_fnEngine(pData, nLength);
  m_nEngineBytes += nLength;
  // The SHA thread reads pData while the engine digest runs, and this wait makes the call return
  // only after both are done with it.
  if (nImage != 0) m_imageShaThread.Wait();
}

void CImageDigests::Finish(RunOutcome& outcome, const std::string& strEngineMd5) {
  m_imageShaThread.Wait();
  const bool bWholeImage = m_nEngineBytes >= m_nImageBytes;
  if (bWholeImage) outcome.strImageSha256 = m_imageSha.Text();
  // The MD5 is kept only when the engine digested exactly the image; a padded last sector makes
  // the counts differ.
  if (m_nEngineBytes == m_nImageBytes) outcome.strImageMd5 = strEngineMd5;
  if (m_bRaw) {
    outcome.strFileSha256 = outcome.strImageSha256;
    outcome.strFileMd5 = outcome.strImageMd5;
    return;
  }
  // The watch stops before Finish reads the rest of the file itself.
  m_image.WatchStored({});
  const CImageReader& image = m_image;
  if (!bWholeImage || !m_pStored->Finish([&image](std::uint64_t nOffset, void* pData, std::size_t nBytes,
                                                  std::size_t& nDone) {
        return image.ReadStoredAt(nOffset, pData, nBytes, nDone);
      }))
    return;
  outcome.strFileSha256 = m_pStored->Sha256Text();
  if (m_bFileMd5) outcome.strFileMd5 = m_pStored->Md5Text();
}
