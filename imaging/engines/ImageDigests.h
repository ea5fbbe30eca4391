#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/digest/DigestThread.h"
#include "imaging/digest/Sha256.h"
#include "imaging/engines/StoredFileDigests.h"

class CImageReader;
struct RunOutcome;

// The digests a published checksum may have been taken of, kept beside the
// engine's own MD5 in every run that reads an image: SHA-256 of the image
// (the decoded bytes, on a digest thread of its own while the engine's
// digest takes the same bytes), and SHA-256 and MD5 of the file as stored
// (a compressed download), taken from the pieces of the file the decoding
// reads, on a thread of their own, so that the file is read once and no
// digest waits for another. A raw file is the image itself.
class CImageDigests {
public:
  using DigestFn = std::function<void(const void* pData, std::uint32_t nLength)>;

  // fnEngine is the engine's digest of the image's bytes; pCancel (may be
  // null) stops the digests of the stored file once a cancel is confirmed.
  // bFileMd5: a compressed file's MD5 as stored is taken too (only a list
  // of MD5 sums is ever compared with it); SHA-256 always is. From here on
  // the image's reader shows the digests what it reads, until they go.
  CImageDigests(CImageReader& image, DigestFn fnEngine, const std::atomic<bool>* pCancel, bool bFileMd5 = true);
  // Stops watching the reader and joins the digests' threads.
  ~CImageDigests();
  CImageDigests(const CImageDigests&) = delete;
  CImageDigests& operator=(const CImageDigests&) = delete;

  // The next bytes of the image as the engine reads them, in order; bytes
  // beyond the image's end (a Restore's padding of its last sector) go to
  // the engine's digest alone.
  void Digest(const void* pData, std::uint32_t nLength);
  // Digest as a chunk stream's digest.
  DigestFn Fn() {
    return [this](const void* pData, std::uint32_t nLength) { Digest(pData, nLength); };
  }
  // Once the image is read no further: waits for every digest and puts into
  // outcome those that cover the whole image or file: the image's SHA-256
  // when the run read all of it, strEngineMd5 as the image's MD5 when the
  // engine digested exactly the image, the stored file's digests when the
  // run read the whole image (the file's few bytes after it, which the
  // decoding did not read, are read here). A run that stopped short of the
  // image's end has no digest of the file: reading the rest of a large
  // download only for them would make a short run long.
  void Finish(RunOutcome& outcome, const std::string& strEngineMd5);

private:
  CImageReader& m_image;
  DigestFn m_fnEngine;
  bool m_bRaw;
  bool m_bFileMd5;
  std::uint64_t m_nImageBytes;
  std::uint64_t m_nEngineBytes = 0;
  CSha256 m_imageSha;
  CDigestThread m_imageShaThread;
  std::unique_ptr<CStoredFileDigests> m_pStored;  // a compressed file's
};
