#include <gtest/gtest.h>

#include <string>

#include "imaging/engines/PublishedChecksum.h"
#include "imaging/run/RunOutcome.h"

namespace {

const std::string SHA_FILE = std::string(64, 'a');
const std::string SHA_IMAGE = std::string(64, 'b');
const std::string MD5_FILE = std::string(32, 'c');

PublishedChecksum Listing(ChecksumListing::Status status, std::vector<ListedDigest> digests) {
  PublishedChecksum published;
  published.strShown = "SHA256SUMS";
  published.listing.status = status;
  published.listing.digests = std::move(digests);
  return published;
}

}  // namespace

// What the run kept against what the file lists: either digest of a kind
// matches and the line says which; a run that kept no digest of the listed
// kind (it read part of the image) is not checked, which is no failure;
// digests that differ are.
TEST(PublishedChecksum, VerdictOfARun) {
  RunOutcome whole;
  whole.strFileSha256 = SHA_FILE;
  whole.strImageSha256 = SHA_IMAGE;
  whole.strFileMd5 = MD5_FILE;
  const RunOutcome part;  // the run kept no digest
  using Status = ChecksumListing::Status;
  struct Case {
    PublishedChecksum published;
    const RunOutcome& outcome;
    bool bPassed;
    std::string strLine;
  };
  const Case cases[] = {
      {Listing(Status::Listed, {{DigestKind::Sha256, SHA_FILE}}), whole, true,
       "SHA256SUMS: card.img.xz matches (SHA-256 of the file)"},
      {Listing(Status::Listed, {{DigestKind::Sha256, SHA_IMAGE}}), whole, true,
       "SHA256SUMS: card.img.xz matches (SHA-256 of the image)"},
      {Listing(Status::Listed, {{DigestKind::Md5, MD5_FILE}}), whole, true,
       "SHA256SUMS: card.img.xz matches (MD5 of the file)"},
      {Listing(Status::Listed, {{DigestKind::Sha256, std::string(64, 'f')}, {DigestKind::Md5, MD5_FILE}}), whole,
       true, "SHA256SUMS: card.img.xz matches (MD5 of the file)"},
      {Listing(Status::Listed, {{DigestKind::Sha256, std::string(64, 'f')}}), whole, false,
       "SHA256SUMS: card.img.xz DOES NOT MATCH"},
      {Listing(Status::Listed, {{DigestKind::Md5, std::string(32, 'f')}}), whole, false,
       "SHA256SUMS: card.img.xz DOES NOT MATCH"},
      {Listing(Status::Listed, {{DigestKind::Sha256, SHA_FILE}}), part, true,
       "SHA256SUMS: card.img.xz not checked: the run did not read the whole image"},
      {Listing(Status::NotListed, {}), whole, false, "SHA256SUMS: card.img.xz is not listed"},
      {Listing(Status::Conflicting, {}), whole, false, "SHA256SUMS: card.img.xz is listed with different digests"},
  };
  for (const Case& c : cases) {
    const ChecksumVerdict verdict = JudgeRun(c.published, "/media/downloads/card.img.xz", c.outcome);
    EXPECT_EQ(verdict.bPassed, c.bPassed) << c.strLine;
    EXPECT_EQ(verdict.strLine, c.strLine);
  }
}
