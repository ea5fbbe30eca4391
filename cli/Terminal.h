#pragma once
#include <string>

// The user's terminal, when there is one: standard error shows the captions
// and questions, /dev/tty delivers the keys. Everything else about the
// terminal (modes, its signals) stays inside cli/Terminal.cpp; the signals
// that end a run from outside are in cli/StopSignals.h.

// True when standard error is a terminal and /dev/tty can be opened. Without
// one, captions are printed once at the end and questions count as No.
bool IsInteractive();

// While alive: Ctrl-C (SIGINT) is counted instead of ending the process, and
// interrupts a waiting ReadKey.
class CInterruptCatcher {
public:
  CInterruptCatcher();
  ~CInterruptCatcher();
  CInterruptCatcher(const CInterruptCatcher&) = delete;
  CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;
};

// While alive: keys arrive one by one without echo (Escape can be seen, and
// y/n answers need no Enter), and Ctrl-C is caught as above. The previous
// mode comes back on destruction, at exit and before the process is stopped
// or killed by a signal of the terminal (Ctrl-Z, Ctrl-\, hang-up, TERM).
class CKeyMode {
public:
  CKeyMode();
  ~CKeyMode();
  CKeyMode(const CKeyMode&) = delete;
  CKeyMode& operator=(const CKeyMode&) = delete;

private:
  CInterruptCatcher m_interrupts;
};

// Ctrl-C presses since the last call.
int TakeInterrupts();

// The keys typed since the last call, without waiting.
std::string ReadPendingKeys();

// Waits for one key; -1 when an interrupt, EndKeyWaits or the end of input
// came first. Wakes whichever thread of the process the signal reached.
int ReadKey();

// Makes a waiting ReadKey, and every later one, return -1 at once: the
// process is about to end. Safe to call from a signal handler.
void EndKeyWaits();

// Columns of the terminal standard error shows; 80 when unknown.
int TerminalColumns();
