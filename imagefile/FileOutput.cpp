/*
 * Append moves the end on by the bytes actually written, even when the write fails part-way.
 */
#include "imagefile/FileOutput.h"

int CFileOutput::Append(const void* pData, std::size_t nBytes) {
  std::size_t nDone = 0;
  const int nError = m_seam.WriteFileAt(m_hFile, m_nEnd, pData, nBytes, nDone);
  m_nEnd += nDone;
  return nError;
}

int CFileOutput::SetSize() { return m_seam.SetFileSize(m_hFile, m_nEnd); }
