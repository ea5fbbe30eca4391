#include "imaging/transfer/ImageFileSink.h"

#include <cerrno>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "imagefile/ImageFormatRegistry.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/run/TransferFrame.h"
#include "imaging/transfer/MappedRanges.h"

namespace {

// Why the image could not be created: the program's words for an image
// another run holds and for a name of a compressed kind it does not write
// (the operation checks refuse that first; the writer keeps to it for any
// caller), the system's otherwise.
std::string CreateFailureText(DeviceSeam& seam, const std::string& strPath, int nError) {
  if (!WrittenImageFormat(strPath)) return FormatNotWrittenText();
  if (nError == EWOULDBLOCK) return LoadMessage(149, "IMAGE_IN_USE");
  return SystemErrorText(seam, nError);
}

}  // namespace

CImageFileSink::CImageFileSink(CTransferRun& run, const CMappedRanges* pRanges)
    : m_run(run), m_image(run.Seam()), m_pRanges(pRanges) {}

bool CImageFileSink::Create(const std::string& strPath, std::uint64_t nExpectedBytes) {
  m_nImageBytes = nExpectedBytes;
  const int nError = m_image.Create(strPath, nExpectedBytes);
  if (nError == 0) return true;
  const std::string strReason = CreateFailureText(m_run.Seam(), strPath, nError);
  m_run.Result().eSide = RunSide::Image;
  m_run.Result().nError = nError;
  m_run.Result().strReason = strReason;
  VodrakMessageBox(strReason + "\n" + strPath, MB_OK | MB_ICONHAND);
  return false;
}

EngineEnd CImageFileSink::ReportFailure(int nError, std::uint64_t nDoneBytes, std::uint64_t nOffset) {
  m_run.SystemErrorBox(nError);  // a full or failing file system says which
  m_run.Failed(MSG_ERR_READ_WRITE, nDoneBytes, RunSide::Image, nError, nOffset);
  return EngineEnd::Failed;
}

int CImageFileSink::WriteAt(std::uint64_t nImageOffset, const std::uint8_t* pData, std::size_t nBytes) {
  if (nImageOffset > m_nWritten) {
    if (const int nError = m_image.WriteZeros(nImageOffset - m_nWritten); nError != 0) return nError;
    m_nWritten = nImageOffset;
  }
  if (const int nError = m_image.Write(pData, nBytes); nError != 0) return nError;
  m_nWritten += nBytes;
  return 0;
}

EngineEnd CImageFileSink::Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                              std::size_t&) {
  std::uint64_t nImageOffset = nOffset;
  const int nError =
      m_pRanges ? ForEachDiskPart(*m_pRanges, nOffset, nBytes,
                                  [&](std::uint64_t nDisk, std::size_t nAt, std::size_t nPart) {
                                    nImageOffset = nDisk;
                                    return WriteAt(nDisk, chunk.pData + nAt, nPart);
                                  })
                : WriteAt(nOffset, chunk.pData, nBytes);
  if (nError != 0) return ReportFailure(nError, nOffset, nImageOffset);
  return EngineEnd::Completed;
}

EngineEnd CImageFileSink::Finish(EngineEnd end) {
  // A cancelled image keeps the chunks copied before the question, whole:
  // the holes of its all-zero end and what a compressor held back included.
  if (end == EngineEnd::Cancelled) m_image.Finish();
  if (end != EngineEnd::Completed) return end;
  // The image of the blocks in use holds zeros after the last of them.
  int nError = m_nImageBytes > m_nWritten ? m_image.WriteZeros(m_nImageBytes - m_nWritten) : 0;
  if (nError == 0) nError = m_image.Finish();
  if (nError != 0) return ReportFailure(nError, 0, 0);  // nothing is confirmed stored
  return end;
}
