#include "imagefile/ImageWriter.h"

#include <cerrno>

#include "imagefile/FileOutput.h"
#include "imagefile/ImageEncoder.h"

namespace {

std::unique_ptr<CImageEncoder> MakeEncoder(ImageFormat format, CFileOutput& output, std::uint64_t nExpectedBytes) {
  switch (format) {
    case ImageFormat::Zstd: return MakeZstdEncoder(output, nExpectedBytes);
    case ImageFormat::Xz: return MakeXzEncoder(output);
    case ImageFormat::Gzip: return MakeGzipEncoder(output);
    default: return MakeSparseRawEncoder(output);
  }
}

}  // namespace

CImageWriter::CImageWriter(DeviceSeam& seam) : m_seam(seam) {}

CImageWriter::~CImageWriter() {
  // The encoder's threads stop before the file they write to goes.
  m_pEncoder.reset();
  if (m_hFile != NO_HANDLE) m_seam.Close(m_hFile);
}

int CImageWriter::Create(const std::string& strPath, std::uint64_t nExpectedBytes) {
  if (const int nError = m_seam.OpenFile(strPath, FileMode::CreateAlways, m_hFile); nError != 0)
    return nError;
  m_format = ImageFormatForName(strPath);
  m_pOutput = std::make_unique<CFileOutput>(m_seam, m_hFile);
  m_pEncoder = MakeEncoder(m_format, *m_pOutput, nExpectedBytes);
  return 0;
}

int CImageWriter::Write(const void* pData, std::size_t nBytes) {
  if (!m_pEncoder) return EBADF;
  return m_pEncoder->Encode(static_cast<const std::uint8_t*>(pData), nBytes);
}

int CImageWriter::Finish() {
  if (!m_pEncoder) return EBADF;
  int nError = m_pEncoder->Finish();
  m_pEncoder.reset();
  const OsHandle hFile = m_hFile;
  m_hFile = NO_HANDLE;
  if (nError != 0) {
    m_seam.Close(hFile);
    return nError;
  }
  return m_seam.CommitFile(hFile);
}
