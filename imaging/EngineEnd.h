#pragma once

// How the last Backup, Restore, fill or Verify run of the process ended. The
// caption tells the user; front ends that report more than the caption
// (vodrak-cli's exit status) read it here.
enum class EngineEnd {
  NotRun,      // nothing ran yet
  Refused,     // Open refused the disk (it showed why)
  NotStarted,  // the image could not be opened, created or replaced, or another engine runs
  Completed,   // done caption (Verify: the digests agree)
  Cancelled,   // the user confirmed cancelling
  Failed,      // a read, write or flush failed
  Mismatch,    // Verify found a difference
};

EngineEnd LastEngineEnd();
void SetLastEngineEnd(EngineEnd end);
// Records how an engine run ended and gives what the engine returns: 1,
// however the run ended; the caption and LastEngineEnd() tell the rest.
int EngineReturn(EngineEnd end);
