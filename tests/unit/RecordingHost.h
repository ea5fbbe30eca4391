#pragma once
// Test doubles for the engines' surroundings: a progress host that records
// everything an engine sends and lets a cancel request "arrive" at chosen
// polls, and a message-box service that records every box and answers from a
// script. Header-only, for the unit tests of the engines and the front ends.
//
//   CScriptedMessageBox boxes({IDNO, IDYES});   // installed until destroyed
//   CRecordingHost host;
//   host.m_cancelAtPolls = {1, 2};              // Escape before polls 1 and 2
//   disk.m_pProgress = &host;
//   ... run the engine ...
//   EXPECT_EQ(host.Positions(), (std::vector<std::uint32_t>{100, 200, 250}));
//   EXPECT_EQ(boxes.m_asked.size(), 2u);

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/MessageBox.h"
#include "imaging/run/ProgressHost.h"

struct ProgressEvent {
  enum Kind { Range, Pos, Caption, Poll };
  Kind kind;
  std::uint32_t nValue = 0;  // Range: upper end; Pos: position; Poll: poll number (1-based)
  std::string str;           // Caption: the text; Poll: the question handed over
};

class CRecordingHost : public CProgressHost {
public:
  // Polls (1-based) at which one cancel request is waiting; the host then
  // asks the question through the message-box service, as the front ends do.
  std::set<int> m_cancelAtPolls;
  std::vector<ProgressEvent> m_events;
  int m_nPolls = 0;

  void SetRange(std::uint32_t nUpper) override { m_events.push_back({ProgressEvent::Range, nUpper, {}}); }
  void SetPos(std::uint32_t nPos) override { m_events.push_back({ProgressEvent::Pos, nPos, {}}); }
  void SetCaption(const std::string& strCaption) override {
    m_events.push_back({ProgressEvent::Caption, 0, strCaption});
  }
  void SetEndCaption(const RunEndCaption& end) override {
    m_endCaptions.push_back(end);
    SetCaption(EndCaptionText(end));
  }
  std::vector<RunEndCaption> m_endCaptions;
  bool PollCancel(const std::string& strQuestion) override {
    ++m_nPolls;
    m_events.push_back({ProgressEvent::Poll, static_cast<std::uint32_t>(m_nPolls), strQuestion});
    if (!m_cancelAtPolls.count(m_nPolls)) return false;
    return VodrakMessageBox(strQuestion, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  }

  std::vector<std::uint32_t> Ranges() const { return Values(ProgressEvent::Range); }
  std::vector<std::uint32_t> Positions() const { return Values(ProgressEvent::Pos); }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& e : m_events)
      if (e.kind == ProgressEvent::Caption) captions.push_back(e.str);
    return captions;
  }
  std::string LastCaption() const {
    const auto captions = Captions();
    return captions.empty() ? std::string() : captions.back();
  }
  // The kinds in the order they arrived, e.g. "R C P ?" for range, caption,
  // position, poll: shows the order of the calls at a glance.
  std::string Sequence() const {
    std::string str;
    for (const auto& e : m_events) {
      if (!str.empty()) str += ' ';
      str += "RPC?"[e.kind];  // in the order of ProgressEvent::Kind
    }
    return str;
  }

private:
  std::vector<std::uint32_t> Values(ProgressEvent::Kind kind) const {
    std::vector<std::uint32_t> values;
    for (const auto& e : m_events)
      if (e.kind == kind) values.push_back(e.nValue);
    return values;
  }
};

// Installed as the process's message-box service for its lifetime. Answers
// come from the script in order; once it runs out, questions get No and
// other boxes OK.
class CScriptedMessageBox : public CMessageBoxService {
public:
  explicit CScriptedMessageBox(std::deque<int> answers = {}) : m_answers(std::move(answers)) {
    SetMessageBoxService(this);
  }
  ~CScriptedMessageBox() override { SetMessageBoxService(nullptr); }
  CScriptedMessageBox(const CScriptedMessageBox&) = delete;
  CScriptedMessageBox& operator=(const CScriptedMessageBox&) = delete;

  int Show(const std::string& strText, unsigned nStyle) override {
    m_asked.emplace_back(strText, nStyle);
    if (m_answers.empty()) return (nStyle & MB_YESNO) ? IDNO : IDOK;
    const int nAnswer = m_answers.front();
    m_answers.pop_front();
    return nAnswer;
  }

  std::deque<int> m_answers;
  std::vector<std::pair<std::string, unsigned>> m_asked;  // text and style of every box
};
