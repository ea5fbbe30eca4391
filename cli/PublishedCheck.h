#pragma once
#include <optional>
#include <string>

#include "imaging/engines/PublishedChecksum.h"
#include "imaging/run/RunOutcome.h"

// The published checksum of a command's image: the file named with --sums
// (strSums not empty) or the one found beside the image. What can be told
// before the run (unreadable, the image not listed, listed with different
// digests, a bad signature, a keyring named with --keyring that cannot be
// used) is said on standard error at once and the command fails before any
// disk is touched: bRefused. What the signature says is told before the run.
struct CPublishedCheck {
  std::optional<PublishedChecksum> published;
  bool bRefused = false;
  // The run is to take the MD5 of the file as stored: the checksum file
  // lists an MD5 of the image.
  bool WantsStoredMd5() const { return published && ListsMd5(*published); }
};

CPublishedCheck PrepareChecksum(const char* pszCommand, const std::string& strSums, const std::string& strKeyring,
                                const std::string& strImage);

// After the run: the result line on standard error, naming the checksum
// file; nothing when none was published. EXIT_FAILED when the image does
// not match, else nStatus.
int ReportChecksum(const CPublishedCheck& check, const std::string& strImage, const RunOutcome& outcome,
                   int nStatus);
