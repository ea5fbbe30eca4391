#include "imaging/transfer/ImageFileSink.h"

#include <cerrno>

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "imagefile/ImageFormatRegistry.h"
#include "imaging/engines/OperationChecks.h"
#include "imaging/run/TransferFrame.h"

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

CImageFileSink::CImageFileSink(CTransferRun& run) : m_run(run), m_image(run.Seam()) {}

bool CImageFileSink::Create(const std::string& strPath, std::uint64_t nExpectedBytes) {
  const int nError = m_image.Create(strPath, nExpectedBytes);
  if (nError == 0) return true;
  const std::string strReason = CreateFailureText(m_run.Seam(), strPath, nError);
  m_run.Result().eSide = RunSide::Image;
  m_run.Result().nError = nError;
  m_run.Result().strReason = strReason;
  VodrakMessageBox(strReason + "\n" + strPath, MB_OK | MB_ICONHAND);
  return false;
}

EngineEnd CImageFileSink::Put(std::uint64_t nOffset, const CChunkSource::CChunk& chunk, std::size_t nBytes,
                              std::size_t&) {
  if (const int nError = m_image.Write(chunk.pData, nBytes); nError != 0) {
    m_run.SystemErrorBox(nError);  // a full or failing file system says which
    m_run.Failed(MSG_ERR_READ_WRITE, nOffset, RunSide::Image, nError, nOffset);
    return EngineEnd::Failed;
  }
  return EngineEnd::Completed;
}

EngineEnd CImageFileSink::Finish(EngineEnd end) {
  // A cancelled image keeps the chunks copied before the question, whole:
  // the holes of its all-zero end and what a compressor held back included.
  if (end == EngineEnd::Cancelled) m_image.Finish();
  if (end != EngineEnd::Completed) return end;
  if (const int nError = m_image.Finish(); nError != 0) {
    m_run.SystemErrorBox(nError);
    m_run.Failed(MSG_ERR_READ_WRITE, 0, RunSide::Image, nError, 0);  // nothing is confirmed stored
    return EngineEnd::Failed;
  }
  return end;
}
