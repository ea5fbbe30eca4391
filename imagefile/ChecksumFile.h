#pragma once
#include <string>
#include <string_view>
#include <vector>

// The digests a published checksum file lists, as distributions publish
// them beside their images:
//   GNU (sha256sum, md5sum):  HEX  NAME   or   HEX *NAME   (binary mode)
//                             \HEX  NAME  with \\ and \n escaped in NAME
//   BSD tagged (sha256sum --tag, Fedora's *-CHECKSUM):  SHA256 (NAME) = HEX
// Comment lines (Fedora's "# NAME: N bytes"), blank lines, CR before the line
// end and lines of any other form are passed over. A clearsigned file counts
// only its signed text: lines outside the signed block are ignored, and
// dash-escaped lines ("- ...") are read without their escape.
enum class DigestKind { Md5, Sha256 };

struct ListedDigest {
  DigestKind eKind = DigestKind::Sha256;
  std::string strHex;  // lowercase hexadecimal
};

struct ChecksumListing {
  enum class Status {
    Listed,       // digests holds what the file lists for the name
    NotListed,    // no line names it
    Conflicting,  // two lines give the name different digests of one kind
  };
  Status status = Status::NotListed;
  std::vector<ListedDigest> digests;  // one per kind, SHA-256 first
  bool bClearsigned = false;          // only the signed block was read
};

// What text lists for the file called strName (a name without directories).
// A listed name matches when it is strName or ends in "/" strName, so
// "./card.img.xz" and "images/card.img.xz" name card.img.xz. bBareDigest: a
// line with a digest and no name counts for strName, as in a checksum file
// named after the image that holds only its digest.
ChecksumListing FindListedDigests(std::string_view text, std::string_view strName, bool bBareDigest);

// As FindListedDigests, of text that is already the signed text alone (as
// the OpenPGP engine gives back a clearsigned file's): every line counts.
ChecksumListing FindListedDigestsInSignedText(std::string_view signedText, std::string_view strName,
                                              bool bBareDigest);

// The text a clearsigned file signs, with dash escapes undone; text itself
// when it is not clearsigned. bClearsigned tells which.
std::string SignedText(std::string_view text, bool& bClearsigned);
