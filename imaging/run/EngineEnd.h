#pragma once

// How a Backup, Restore, fill or Verify run ended. The caption tells the
// user; front ends that report more than the caption (vodrak-cli's exit
// status) compute it from this value, which every engine and the operation
// run return.
enum class EngineEnd {
  Refused,     // Open refused the disk (it showed why)
  Declined,    // the user answered No to Open's question about the disk
  NotStarted,  // the image could not be opened, created or replaced, or another engine runs
  Completed,   // done caption (Verify: the digests agree)
  Cancelled,   // the user confirmed cancelling
  Failed,      // a read, write or flush failed
  Mismatch,    // Verify found a difference
};
