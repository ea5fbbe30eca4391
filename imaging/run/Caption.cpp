/*
 * Builds the engines' captions with FormatText from a catalogue text and megabyte figures.
 */
#include "imaging/run/Caption.h"

#include "app/FormatText.h"

// Multiplies by the reciprocal of 2^20, so 7864320 bytes gives 7.5.
double Megabytes(std::uint64_t nBytes) { return static_cast<double>(nBytes) * (1.0 / 1048576.0); }

std::string RunningCaption(const std::string& strWord, double dDone, double dTotal) {
  return FormatText("%s (%.1fMB/%.1fMB) ESC:Cancel", strWord.c_str(), dDone, dTotal);
}

std::string StoppedCaption(const std::string& strText, double dDone) {
  return FormatText("%s(%.1fMB)", strText.c_str(), dDone);
}

std::string DoneCaption(const std::string& strText, double dTotal) {
  // %4.1f renders 7.5 as " 7.5", while 12.0 fills the width with no pad.
  return FormatText("%s%4.1fMByte", strText.c_str(), dTotal);
}

std::string OutcomeCaption(const std::string& strText, double dMegabytes) {
  return FormatText("%s %4.1fMByte", strText.c_str(), dMegabytes);
}
