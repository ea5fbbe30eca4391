#pragma once
#include <string>

#include "imaging/run/EngineTexts.h"

// The caption a run ends with, as a value: which of its texts, in which of
// the caption forms, with which megabytes. The engine decides it; each
// front end renders it on its own thread (EndCaptionText), in the
// interface's language, when the end reaches it in order with the run's
// other steps.
struct RunEndCaption {
  enum class Form {
    Stopped,  // cancelled or failed: "cancelled(12.0MB)"
    Done,     // completed: "Reading has completed. 7.5MByte"
    Outcome,  // Verify's verdict: "Match.  7.5MByte"
  };
  Form eForm = Form::Done;
  MessageRef text{0, ""};
  double dMegabytes = 0.0;
};

std::string EndCaptionText(const RunEndCaption& end);
