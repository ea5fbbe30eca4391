/*
 * Takes the storage format from the file's name, creates the file, and wraps it in a CFileOutput
 * that the registry row's encoder writes to. Write and WriteZeros only forward to the encoder.
 * Finish flushes the encoder and drops it before the handle is either committed or closed.
 */
#include "imagefile/ImageWriter.h"

#include <cerrno>
#include <optional>

#include "imagefile/FileOutput.h"
#include "imagefile/ImageEncoder.h"
#include "imagefile/ImageFormatRegistry.h"

CImageWriter::CImageWriter(DeviceSeam& seam) : m_seam(seam) {}

CImageWriter::~CImageWriter() {
  // The encoder's threads stop before the file they write to goes.
  m_pEncoder.reset();
  if (m_hFile != NO_HANDLE) m_seam.Close(m_hFile);
}

int CImageWriter::Create(const std::string& strPath, std::uint64_t nExpectedBytes) {
  const std::optional<ImageFormat> format = WrittenImageFormat(strPath);
  // A refused name returns here, before any file is opened.
  if (!format) return ENOTSUP;
  if (const int nError = m_seam.OpenFile(strPath, FileMode::CreateAlways, m_hFile); nError != 0)
    return nError;
  m_format = *format;
  m_pOutput = std::make_unique<CFileOutput>(m_seam, m_hFile);
  m_pEncoder = ImageFormatRow(m_format).pfnMakeEncoder(*m_pOutput, CImageToWrite{strPath, nExpectedBytes});
  return 0;
}

int CImageWriter::Write(const void* pData, std::size_t nBytes) {
  if (!m_pEncoder) return EBADF;
  return m_pEncoder->Encode(static_cast<const std::uint8_t*>(pData), nBytes);
}

int CImageWriter::WriteZeros(std::uint64_t nBytes) {
  if (!m_pEncoder) return EBADF;
  return m_pEncoder->Zeros(nBytes);
}

int CImageWriter::Finish() {
  if (!m_pEncoder) return EBADF;
  int nError = m_pEncoder->Finish();
  // The handle is cleared so that the destructor cannot close it a second time.
  m_pEncoder.reset();
  const OsHandle hFile = m_hFile;
  m_hFile = NO_HANDLE;
  if (nError != 0) {
    m_seam.Close(hFile);
    return nError;
  }
  return m_seam.CommitFile(hFile);
}
