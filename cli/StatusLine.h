#pragma once
#include <string>

// The one line of standard error that shows the caption of a run on a
// terminal, rewritten in place. Anything else printed on standard error
// first ends that line with StatusBreak.

// Rewrites the line with strText, cut to the terminal's width.
void StatusPaint(const std::string& strText);
// Ends the status line, if one is shown, so that the next output starts on a
// line of its own.
void StatusBreak();
// Replaces the status line with strText in full (wrapped by the terminal if
// need be) and ends it: the caption a run ends with stays readable.
void StatusFinish(const std::string& strText);
// strText cut to at most nColumns columns of a terminal (East Asian wide
// characters take two).
std::string FitToColumns(const std::string& strText, int nColumns);
