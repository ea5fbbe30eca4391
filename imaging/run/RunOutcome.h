#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/run/EndCaption.h"
#include "imaging/run/EngineEnd.h"

// Which side of a run a failure came from.
enum class RunSide {
  None,
  Disk,    // reading, writing or flushing the disk, or opening it
  Image,   // reading, creating or writing the image file
  Output,  // handing the result on (vodrak-cli's standard output)
};

// What reading the place of Verify's first difference twice more showed.
enum class DifferenceVerdict {
  NotExamined,      // no difference, or the disk could not be read again there
  SameEachRead,     // the same bytes each time: the disk holds different data
  ChangesEachRead,  // other bytes on each read: the way to the disk is unreliable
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
  // Verify: the disk's sector that holds it, whether the disk is divided
  // into volumes, the volume (kernel name) that holds it (none: it lies
  // outside every volume, or the disk has none), and what reading that
  // chunk again showed; nRereadError when it could not be read again.
  std::uint64_t nDifferenceSector = 0;
  bool bPartitioned = false;
  std::string strDifferenceVolume;
  DifferenceVerdict eVerdict = DifferenceVerdict::NotExamined;
  int nRereadError = 0;
  std::string strDigest;       // the digest text of a completed run
  // The digests a published checksum is compared with, each only when the
  // run read the whole of what it stands for (empty otherwise): of the
  // image, decoded, and of the file as stored (the same for a raw image).
  std::string strImageSha256;
  std::string strImageMd5;
  std::string strFileSha256;
  std::string strFileMd5;
  std::string strReason;       // a refusal or failure in words, when one was given
  // The caption the run ended with; none when it ended without one.
  std::optional<RunEndCaption> endCaption;
  // Backup with a block map: the bytes the map written beside the image
  // maps, and for each partition mapped whole, why (one line each).
  std::uint64_t nMappedBytes = 0;
  std::vector<std::string> mapNotes;
};
