#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "imaging/digest/DigestThread.h"
#include "imaging/digest/Md5.h"
#include "imaging/digest/Sha256.h"

class CImageReader;
struct RunOutcome;

// The digests a published checksum may have been taken of, kept beside the
// engine's own MD5 in every run that reads an image: SHA-256 of the image
// (the decoded bytes, on a digest thread of its own while the engine's
// digest takes the same bytes), and SHA-256 and MD5 of the file as stored
// (a compressed download), read in order from the reader's file by a thread
// of its own, so that no digest waits for another. A raw file is the image
// itself, and is not read twice.
class CImageDigests {
public:
  using DigestFn = std::function<void(const void* pData, std::uint32_t nLength)>;

  // fnEngine is the engine's digest of the image's bytes; pCancel (may be
  // null) stops reading the stored file once a cancel is confirmed.
  CImageDigests(const CImageReader& image, DigestFn fnEngine, const std::atomic<bool>* pCancel);
  // Stops the stored file's reader and joins both threads.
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
  // Waits for every digest and puts into outcome those that cover the whole
  // image or file: the image's SHA-256 when the run read all of it,
  // strEngineMd5 as the image's MD5 when the engine digested exactly the
  // image, the stored file's digests when it was read to its end.
  void Finish(RunOutcome& outcome, const std::string& strEngineMd5);

private:
  void ReadStored();

  const CImageReader& m_image;
  DigestFn m_fnEngine;
  const std::atomic<bool>* m_pCancel;
  bool m_bRaw;
  std::uint64_t m_nImageBytes;
  std::uint64_t m_nEngineBytes = 0;
  CSha256 m_imageSha;
  CDigestThread m_imageShaThread;

  CSha256 m_fileSha;
  Md5Context m_fileMd5;
  bool m_bFileWhole = false;
  std::atomic<bool> m_bStop = false;
  std::thread m_storedReader;
};
