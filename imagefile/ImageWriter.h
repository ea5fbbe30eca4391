#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceSeam.h"
#include "imagefile/ImageFormat.h"

class CFileOutput;
class CImageEncoder;

// A new image file for Backup. Its name decides how the image is stored
// (WrittenImageFormat): ending in .zst, .xz, .gz or .bz2 it is compressed
// (zstd and xz on all cores), ending in .zip it is a zip archive holding
// the image, and under any other name it is raw, with the image's all-zero
// blocks left as holes. A name that ends like a compressed file of any
// other kind gets no file at all.
//
//   CImageWriter writer;
//   if (writer.Create(strPath, nDiskBytes) != 0) ...   the system's code
//   while (...) writer.Write(pChunk, nChunk);
//   writer.Finish();                                   compressor flushed, data on storage, closed
//
// Every call returns 0 or an errno-style code: the system's own for the
// file, ENOMEM or EIO for the compressor. A writer dropped without Finish
// closes its file as it is (an unfinished image, for the caller to remove).
class CImageWriter {
public:
  // The image file is created and written through seam.
  explicit CImageWriter(DeviceSeam& seam = GetDeviceSeam());
  ~CImageWriter();
  CImageWriter(const CImageWriter&) = delete;
  CImageWriter& operator=(const CImageWriter&) = delete;

  // Creates the file through the device seam (FileMode::CreateAlways: an
  // old image is replaced, a link never followed) and holds it locked;
  // ENOTSUP, before anything is touched, for a name that ends like a
  // compressed file this program does not write.
  // nExpectedBytes: the image's size when known (0 otherwise); a zstd image
  // records it, so that reading it back needs no decoding pass.
  int Create(const std::string& strPath, std::uint64_t nExpectedBytes);
  ImageFormat Format() const { return m_format; }

  // Stores the next nBytes of the image (all of them, or fails).
  int Write(const void* pData, std::size_t nBytes);
  // Stores nBytes of zeros next: a hole in a raw image, compressed like any
  // data otherwise.
  int WriteZeros(std::uint64_t nBytes);
  // Flushes the compressor, sets a raw image's final size, forces the file
  // onto storage and closes it; the first failure of these. The file is
  // closed afterwards whatever happened.
  int Finish();

private:
  DeviceSeam& m_seam;
  OsHandle m_hFile = NO_HANDLE;
  ImageFormat m_format = ImageFormat::Raw;
  std::unique_ptr<CFileOutput> m_pOutput;
  std::unique_ptr<CImageEncoder> m_pEncoder;
};
