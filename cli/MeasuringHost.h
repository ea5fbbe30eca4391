#pragma once
#include <string>

#include "imaging/run/ProgressHost.h"

// Where vodrak-cli shows the measuring of a gzip or bzip2 image before its
// questions: in place on a terminal, nowhere without one. Nothing has been
// opened for writing yet, so Ctrl-C and the stop signals simply end the
// process; there is no question to ask.
class CMeasuringHost : public CProgressHost {
public:
  CMeasuringHost();
  ~CMeasuringHost() override;
  CMeasuringHost(const CMeasuringHost&) = delete;
  CMeasuringHost& operator=(const CMeasuringHost&) = delete;

  void SetRange(std::uint32_t) override {}
  void SetPos(std::uint32_t) override {}
  void SetCaption(const std::string& strCaption) override;
  void SetEndCaption(const RunEndCaption& end) override { SetCaption(EndCaptionText(end)); }
  bool PollCancel(const std::string&) override { return false; }

private:
  const bool m_bInteractive;
  bool m_bShown = false;
};
