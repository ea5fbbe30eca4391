#pragma once
#include <cstdint>
#include <string>

// The progress captions of the engines. The formats are the same in every
// interface language; only the texts come from the catalogue. Megabytes are
// 2^20 bytes, computed in floating point from full-width counts.

double Megabytes(std::uint64_t nBytes);

// "reading (12.0MB/3840.0MB) ESC:Cancel"
std::string RunningCaption(const std::string& strWord, double dDone, double dTotal);
// "cancelled(12.0MB)": a cancelled or failed run with the megabytes done.
std::string StoppedCaption(const std::string& strText, double dDone);
// "Reading has completed. 7.5MByte": no blank of its own; the width of four
// pads totals below 10 with one.
std::string DoneCaption(const std::string& strText, double dTotal);
// "Match.  7.5MByte": Verify's outcomes, one blank before the padded number.
std::string OutcomeCaption(const std::string& strText, double dMegabytes);
