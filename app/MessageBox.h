#pragma once
#include <string>

// Box styles and answers of the program's message boxes, with the values the
// original dialog framework gives them.
enum : unsigned {
  MB_OK = 0x0,
  MB_YESNO = 0x4,
  MB_ICONHAND = 0x10,
  MB_ICONEXCLAMATION = 0x30,
};

enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDYES = 6,
  IDNO = 7,
};

// Every message box of the program goes through one process-wide service that
// the front end installs: Qt boxes in the GUI, the terminal in the CLI,
// scripted answers in tests.
class CMessageBoxService {
public:
  virtual ~CMessageBoxService() = default;
  // Shows strText in a box titled "Vodrak" and returns the button pressed.
  virtual int Show(const std::string& strText, unsigned nStyle) = 0;
};

// Installs pService for the whole process (nullptr restores the default,
// which shows nothing and answers No to every question).
void SetMessageBoxService(CMessageBoxService* pService);

// While alive, the boxes of the calling thread go to pService instead of the
// process's service: a run on a worker thread hands its questions and boxes
// to the thread of its front end, which shows them in order.
class CThreadMessageBoxScope {
public:
  explicit CThreadMessageBoxScope(CMessageBoxService& service);
  ~CThreadMessageBoxScope();
  CThreadMessageBoxScope(const CThreadMessageBoxScope&) = delete;
  CThreadMessageBoxScope& operator=(const CThreadMessageBoxScope&) = delete;

private:
  CMessageBoxService* m_pOuter;
};

// Shows one box through the calling thread's service, or else the process's.
int VodrakMessageBox(const std::string& strText, unsigned nStyle = MB_OK);
