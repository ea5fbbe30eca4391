/*
 * Reports an engine's progress, cancel and end over an optional progress host, and records each
 * end in the run's outcome. Begin sets the range and the megabyte total; Progress sends caption,
 * position and bytes after each chunk. PollCancel, Failed, Done and Outcome each clear the cancel
 * question and set the end caption through End, which stores it in the outcome before handing it
 * on.
 */
#include "imaging/run/TransferFrame.h"

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DeviceSeam.h"
#include "imaging/run/Caption.h"
#include "imaging/run/ProgressHost.h"

namespace {

std::string Load(const MessageRef& text) { return LoadMessage(text.nId, text.pszKey); }

}  // namespace

CTransferRun::CTransferRun(DeviceSeam& seam, CProgressHost* pProgress, const EngineTexts& texts)
    : m_seam(seam), m_pProgress(pProgress), m_texts(texts) {
  if (m_pProgress) m_pProgress->SetCancelQuestion(Load(m_texts.cancelQuestion));
}

// Clears the question even when the run ends by exception or without any end call.
CTransferRun::~CTransferRun() { Quiet(); }

const std::atomic<bool>* CTransferRun::CancelFlag() const {
  return m_pProgress ? m_pProgress->CancelFlag() : nullptr;
}

// Nothing is left to cancel: a request from now on asks nothing.
void CTransferRun::Quiet() {
  if (m_pProgress) m_pProgress->SetCancelQuestion(std::string());
}

void CTransferRun::Begin(std::uint32_t nUpper, std::uint64_t nTotalBytes) {
  // The total is kept both as megabytes for captions and as bytes for the SetDone calls in
  // Progress.
  m_dTotal = Megabytes(nTotalBytes);
  m_nTotalBytes = nTotalBytes;
  if (!m_pProgress) return;
  m_pProgress->SetRange(nUpper);
  m_pProgress->SetDone(0, nTotalBytes);
}

void CTransferRun::Progress(std::uint32_t nPos, std::uint64_t nDoneBytes) {
  m_dDone = Megabytes(nDoneBytes);
  m_outcome.nDoneBytes = nDoneBytes;
  // The caption is built even without a host, since m_dDone also feeds the cancelled caption.
  SetCaption(RunningCaption(Load(m_texts.running), m_dDone, m_dTotal));
  if (!m_pProgress) return;
  m_pProgress->SetPos(nPos);
  m_pProgress->SetDone(nDoneBytes, m_nTotalBytes);
}

bool CTransferRun::PollCancel() {
  // A null host or a declined question leaves the run going on untouched.
  if (!m_pProgress || !m_pProgress->PollCancel(Load(m_texts.cancelQuestion))) return false;
  m_bGoOn = false;
  Quiet();
  m_outcome.eEnd = EngineEnd::Cancelled;
  End({RunEndCaption::Form::Stopped, m_texts.cancelled, m_dDone});
  return true;
}

void CTransferRun::Stop() {
  m_bGoOn = false;
  Quiet();
}

void CTransferRun::Failed(const MessageRef& failure, std::uint64_t nDoneBytes, RunSide eSide, int nError,
                          std::uint64_t nOffset) {
  Stop();
  m_outcome.eEnd = EngineEnd::Failed;
  m_outcome.eSide = eSide;
  // A zero code leaves an earlier one, such as one set by SystemErrorBox, in place.
  if (nError != 0) m_outcome.nError = nError;
  m_outcome.nOffset = nOffset;
  m_outcome.nDoneBytes = nDoneBytes;
  End({RunEndCaption::Form::Stopped, failure, Megabytes(nDoneBytes)});
}

void CTransferRun::Done() {
  Quiet();
  m_outcome.eEnd = EngineEnd::Completed;
  End({RunEndCaption::Form::Done, m_texts.done, m_dTotal});
}

void CTransferRun::Outcome(const MessageRef& outcome, std::uint64_t nBytes) {
  Quiet();
  m_outcome.nDoneBytes = nBytes;
  End({RunEndCaption::Form::Outcome, outcome, Megabytes(nBytes)});
}

std::string SystemErrorText(DeviceSeam& seam, int nError) {
  const std::string strText = seam.ErrorText(nError);
  // With an empty system text, error 5 shows as E5h and 255 as EFFh.
  return strText.empty() ? FormatText("E%Xh", static_cast<unsigned>(nError)) : strText;
}

void CTransferRun::SystemErrorBox(int nError) {
  m_outcome.nError = nError;
  VodrakMessageBox(SystemErrorText(m_seam, nError), MB_OK | MB_ICONHAND);
}

void CTransferRun::SetCaption(const std::string& strCaption) {
  if (m_pProgress) m_pProgress->SetCaption(strCaption);
}

void CTransferRun::End(const RunEndCaption& end) {
  m_outcome.endCaption = end;
  if (m_pProgress) m_pProgress->SetEndCaption(end);
}
