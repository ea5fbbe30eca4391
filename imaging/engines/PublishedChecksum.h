#pragma once
#include <optional>
#include <string>

#include "imagefile/ChecksumFile.h"

struct RunOutcome;

// A checksum file published for an image, and what it lists for the image.
struct PublishedChecksum {
  std::string strPath;     // the checksum file as found or named
  std::string strShown;    // how result lines name it: its file name, or the path as the user named it
  ChecksumListing listing;
  std::string strProblem;  // it could not be read: why (listing is then empty)
};

// The checksum file published beside the image at strImagePath, the first of
// IMAGE.sha256, IMAGE.sha256sum, SHA256SUMS, sha256sum.txt, *CHECKSUM,
// IMAGE.md5, MD5SUMS that exists and speaks of the image: a file named after
// the image always does (a bare digest in it counts for the image); a list of
// names only when it names the image. None: nothing is published.
std::optional<PublishedChecksum> FindPublishedChecksum(const std::string& strImagePath);

// The checksum file the user named for the image at strImagePath.
PublishedChecksum ReadPublishedChecksum(const std::string& strSumsPath, const std::string& strImagePath);

struct ChecksumVerdict {
  bool bPassed = false;
  std::string strLine;  // the result, naming the checksum file and the image
};

// What the checksum file says of the digests a run kept (RunOutcome's
// strImage... and strFile...): a listed digest matches when it is that of
// the file as stored or of the image, and the line says which. Not listed,
// listed twice with different digests, unreadable, or no match: failed. When
// the run read too little to have a digest of the listed kind, the line says
// it was not checked, which is not a failure.
ChecksumVerdict JudgeRun(const PublishedChecksum& published, const std::string& strImagePath,
                         const RunOutcome& outcome);
