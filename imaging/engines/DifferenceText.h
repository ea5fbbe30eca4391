#pragma once
#include <string>

#include "imaging/run/RunOutcome.h"

class DeviceSeam;

// The explanation of a Verify's first difference, from the catalogue in the
// interface language, one sentence a line: where it lies (byte, sector, the
// volume when the disk has volumes), then what reading it again showed.
// Empty when the outcome holds no difference.
std::string DifferenceExplanation(const RunOutcome& outcome, DeviceSeam& seam);
// The sentence of what reading the place again showed; empty when it was
// not examined and no failure is to be told.
std::string DifferenceVerdictText(const RunOutcome& outcome, DeviceSeam& seam);
