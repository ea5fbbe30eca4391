#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/DeviceSeam.h"
#include "imagefile/CompressedInput.h"
#include "imagefile/ImageFailure.h"
#include "imagefile/ImageFormat.h"

class CImageDecoder;

// An image file to read (Restore, Verify, MD5): raw, or compressed with xz,
// zstd, gzip or bzip2, or a zip archive holding the image as its only file,
// told by the file's first bytes (or, for a zstd file that starts with
// skippable frames as pzstd's do, by the first bytes after them). It hands
// on the image itself, the decompressed bytes, in order, and knows their
// exact count before the first read.
//
//   CImageReader reader;
//   if (reader.Open(strPath, fnSizing) != 0) ...   reader.Failure() says why
//   ... reader.Size() for the size checks and captions ...
//   while (...) reader.Read(pChunk, nChunk, nDone);  nDone < nChunk only at the end
//
// The size of a gzip or bzip2 image (and of an xz or zstd file whose headers
// do not record it) is found in Open by decoding the file once; fnSizing is
// called after every MiB decoded, on the calling thread, so that a caption
// can show how far it got and a cancel can stop it.
class CImageReader {
public:
  // How far the sizing pass got through the file: nFileDone of its
  // nFileBytes compressed bytes; nImageBytes of image found so far. Returns
  // false to cancel (Open then fails with ImageProblem::Cancelled).
  using SizingProgress =
      std::function<bool(std::uint64_t nFileDone, std::uint64_t nFileBytes, std::uint64_t nImageBytes)>;

  // The image file is opened and read through seam.
  explicit CImageReader(DeviceSeam& seam = GetDeviceSeam());
  ~CImageReader();
  CImageReader(const CImageReader&) = delete;
  CImageReader& operator=(const CImageReader&) = delete;

  // Opens the image file at strPath through the device seam (held with its
  // lock until the reader goes), tells its format and finds the image's size.
  // 0, or the error code of Failure().
  int Open(const std::string& strPath, const SizingProgress& fnSizing = {});

  ImageFormat Format() const { return m_format; }
  // The image's size, exact to the byte.
  std::uint64_t Size() const { return m_nSize; }
  // The size of the file as stored.
  std::uint64_t FileBytes() const { return m_nFileBytes; }

  // The next nBytes of the image into pData. nDone < nBytes without an error
  // only at the image's end. A read that reaches the end also checks the
  // rest of the file (the last checksums, nothing more than the recorded
  // size), so a damaged end fails that read. After a failure every read fails
  // alike. 0, or the error code of Failure().
  int Read(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone);
  // From now on every piece of the file as stored that the decoding reads
  // goes to fnWatch (see CCompressedInput::StoredPieceFn), on the thread
  // that reads the image; empty: to nobody. The bytes a published checksum
  // of a compressed download was taken of are thus had without reading the
  // file twice. Only after a successful Open.
  void WatchStored(CCompressedInput::StoredPieceFn fnWatch);
  // Reads nBytes of the file as stored at nOffset, apart from the decoding
  // and on any thread: what the decoding did not read of it (the end of the
  // file after the image's last byte). nDone < nBytes without an error at
  // the file's end.
  int ReadStoredAt(std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone) const {
    return m_seam.ReadFileAt(m_hFile, nOffset, pData, nBytes, nDone);
  }

  // Moves on by nBytes of the image, as many as Read would deliver, without
  // handing them on: a raw image's are not read at all, a compressed
  // image's are decoded and dropped. 0, or the error code of Failure().
  int Skip(std::uint64_t nBytes);
  // Bytes of the image delivered (or skipped) so far.
  std::uint64_t Position() const { return m_nPosition; }

  // Why Open or Read failed. nOffset is where in the image the data broke:
  // the bytes before it were delivered (by Read; Open delivers none). The
  // formats check their data per block, member or entry, so the last of
  // them may belong to the damaged block: a failure means the image is not
  // to be trusted, not that everything before nOffset is sound.
  ImageFailure Failure() const { return m_failure; }

private:
  int Fail(ImageFailure failure, std::uint64_t nOffset);
  ImageFailure DecodeToMeasure(const SizingProgress& fnSizing, std::uint64_t& nBytes);
  ImageFailure CheckEnd();

  DeviceSeam& m_seam;
  OsHandle m_hFile = NO_HANDLE;
  std::unique_ptr<CCompressedInput> m_pInput;
  std::unique_ptr<CImageDecoder> m_pDecoder;
  ImageFormat m_format = ImageFormat::Raw;
  std::uint64_t m_nFileBytes = 0;
  std::uint64_t m_nSize = 0;
  std::uint64_t m_nPosition = 0;
  bool m_bEndChecked = false;
  ImageFailure m_failure;
};
