#pragma once
#include <optional>
#include <string>

#include "imagefile/ChecksumFile.h"
#include "imagefile/ChecksumSignature.h"

struct RunOutcome;

// A checksum file published for an image, and what it lists for the image.
struct PublishedChecksum {
  std::string strPath;     // the checksum file as found or named
  std::string strShown;    // how result lines name it: its file name, or the path as the user named it
  ChecksumListing listing;
  std::string strProblem;  // it could not be read: why (listing is then empty)
  // Its signature. A clearsigned file whose signature could be read is
  // listed from the text that signature covers.
  SignatureCheck signature;
};

// The checksum file published beside the image at strImagePath, the first of
// IMAGE.sha256, IMAGE.sha256sum, SHA256SUMS, sha256sum.txt, *CHECKSUM,
// IMAGE.md5, MD5SUMS that exists and speaks of the image: a file named after
// the image always does (a bare digest in it counts for the image); a list of
// names only when it names the image. None: nothing is published. Its
// signature is checked against the keyring file strKeyring, or the user's
// own keys when that is empty.
std::optional<PublishedChecksum> FindPublishedChecksum(const std::string& strImagePath,
                                                       const std::string& strKeyring = std::string());

// The checksum file the user named for the image at strImagePath.
PublishedChecksum ReadPublishedChecksum(const std::string& strSumsPath, const std::string& strImagePath,
                                        const std::string& strKeyring = std::string());

// Whether the checksum file lists an MD5 for the image: only then is the
// MD5 of a compressed file as stored worth taking in the run.
bool ListsMd5(const PublishedChecksum& published);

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

// What the signature of the checksum file says, in a line that names the
// file holding it: passed unless the signature is bad, its key revoked, or
// the keyring named for it cannot be used. A key that is not in the keyring, a signature
// that cannot be read, or a check gpg did not end in the time allowed, checks
// nothing and is said so, but fails nothing: the checksum itself is still
// compared. An empty line: the file is not signed.
ChecksumVerdict JudgeSignature(const PublishedChecksum& published, bool bKeyringNamed);
