/*
 * The frame of an engine run: it claims the process's single engine slot and holds a wait scope
 * carrying the cancel question while it owns it. It turns progress, cancel, failure and end into
 * captions for the progress host. The megabyte total set by Begin and the done count kept by
 * Progress feed the later captions.
 */
#include "imaging/TransferFrame.h"

#include <atomic>

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DeviceSeam.h"
#include "imaging/Caption.h"
#include "imaging/ProgressHost.h"

namespace {

// The digest contexts are process-wide, so a second engine started from
// inside a running one's cancel poll would spoil its digest.
std::atomic<bool> g_bEngineRunning{false};

// Loads a message text by its id and key.
std::string Load(const MessageRef& text) { return LoadMessage(text.nId, text.pszKey); }

}  // namespace

bool IsEngineRunning() { return g_bEngineRunning.load(); }

CTransferRun::CTransferRun(CProgressHost* pProgress, const EngineTexts& texts)
    : m_pProgress(pProgress), m_texts(texts) {
  // The exchange claims the slot atomically. Only the constructor that turned it from false to
  // true owns it. An engine started from a running one's cancel poll finds true, so it gets no
  // wait scope and GoOn is false from the start.
  m_bOwnsSlot = !g_bEngineRunning.exchange(true);
  if (!m_bOwnsSlot) {
    m_bGoOn = false;
    return;
  }
  m_waits.emplace(pProgress, Load(m_texts.cancelQuestion));
}

CTransferRun::~CTransferRun() {
  // The wait scope ends before the slot is freed, so no later run can start while this scope is
  // still the thread's innermost.
  m_waits.reset();
  if (m_bOwnsSlot) g_bEngineRunning.store(false);
}

void CTransferRun::Begin(std::uint32_t nUpper, std::uint64_t nTotalBytes) {
  // Computed once here; Done shows this total.
  m_dTotal = Megabytes(nTotalBytes);
  if (m_pProgress) m_pProgress->SetRange(nUpper);
}

void CTransferRun::Progress(std::uint32_t nPos, std::uint64_t nDoneBytes) {
  m_dDone = Megabytes(nDoneBytes);
  // The caption goes first, then the position, the order the header describes.
  SetCaption(RunningCaption(Load(m_texts.running), m_dDone, m_dTotal));
  if (m_pProgress) m_pProgress->SetPos(nPos);
}

bool CTransferRun::PollCancel() {
  // Without a progress host the run can never be cancelled.
  if (!m_pProgress || !m_pProgress->PollCancel(Load(m_texts.cancelQuestion))) return false;
  m_bGoOn = false;
  // Waits after this, such as the final flush, are still served but ask nothing.
  if (m_waits) m_waits->Quiet();
  // The megabytes are those of the last Progress call, not the bytes reached when the cancel came.
  SetCaption(StoppedCaption(Load(m_texts.cancelled), m_dDone));
  return true;
}

void CTransferRun::Stop() {
  m_bGoOn = false;
  if (m_waits) m_waits->Quiet();
}

void CTransferRun::Failed(const MessageRef& failure, std::uint64_t nDoneBytes) {
  // Failed uses the byte count it is given, which is the bytes done before the failing chunk, not
  // m_dDone.
  Stop();
  SetCaption(StoppedCaption(Load(failure), Megabytes(nDoneBytes)));
}

void CTransferRun::Done() {
  if (m_waits) m_waits->Quiet();
  SetCaption(DoneCaption(Load(m_texts.done), m_dTotal));
}

void CTransferRun::Outcome(const MessageRef& outcome, std::uint64_t nBytes) {
  if (m_waits) m_waits->Quiet();
  SetCaption(OutcomeCaption(Load(outcome), Megabytes(nBytes)));
}

std::string SystemErrorText(int nError) {
  const std::string strText = GetDeviceSeam().ErrorText(nError);
  // When the system has no text, the code shows in hex: error 0x1F becomes "E1Fh".
  return strText.empty() ? FormatText("E%Xh", static_cast<unsigned>(nError)) : strText;
}

void CTransferRun::SystemErrorBox(int nError) { VodrakMessageBox(SystemErrorText(nError), MB_OK | MB_ICONHAND); }

// Every caption goes through here, so a null host shows nothing.
void CTransferRun::SetCaption(const std::string& strCaption) {
  if (m_pProgress) m_pProgress->SetCaption(strCaption);
}
