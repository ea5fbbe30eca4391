#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/run/EngineEnd.h"

// Which side of a run a failure came from.
enum class RunSide {
  None,
  Disk,    // reading, writing or flushing the disk, or opening it
  Image,   // reading, creating or writing the image file
  Output,  // handing the result on (vodrak-cli's standard output)
};

// How a run ended, as a value that each front end renders: the window as
// the boxes and captions it has always shown, vodrak-cli also as lines that
// name the system's reason.
struct RunOutcome {
  EngineEnd eEnd = EngineEnd::NotStarted;
  RunSide eSide = RunSide::None;
  int nError = 0;              // the system's error code of a failure; 0 when none
  std::uint64_t nOffset = 0;   // byte of the run where the failure or difference lies
  std::uint64_t nDoneBytes = 0;
  // Verify: the byte of the run where the disk and the image first differ.
  std::optional<std::uint64_t> nFirstDifference;
  std::string strDigest;       // the digest text of a completed run
  // The digests a published checksum is compared with, each only when the
  // run read the whole of what it stands for (empty otherwise): of the
  // image, decoded, and of the file as stored (the same for a raw image).
  std::string strImageSha256;
  std::string strImageMd5;
  std::string strFileSha256;
  std::string strFileMd5;
  std::string strReason;       // a refusal or failure in words, when one was given
};
