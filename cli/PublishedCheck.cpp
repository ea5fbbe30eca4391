/*
 * Reads and judges a command's published checksum before the run, then judges the image against it
 * afterwards; ReportChecksum works from what PrepareChecksum returned.
 */
#include "cli/PublishedCheck.h"

#include <cstdio>

#include "cli/Commands.h"

CPublishedCheck PrepareChecksum(const char* pszCommand, const std::string& strSums, const std::string& strKeyring,
                                const std::string& strImage) {
  CPublishedCheck check;
  check.published = strSums.empty() ? FindPublishedChecksum(strImage, strKeyring)
                                    : ReadPublishedChecksum(strSums, strImage, strKeyring);
  if (!check.published) {
    if (!strKeyring.empty())
      std::fprintf(stderr, "vodrak-cli %s: no checksum file beside the image; the keyring checks nothing\n",
                   pszCommand);
    return check;
  }
  const PublishedChecksum& published = *check.published;
  // A checksum file with a problem skips the signature and goes straight to JudgeRun with an empty
  // outcome, whose line is printed and refuses the run.
  if (published.strProblem.empty()) {
    const ChecksumVerdict signature = JudgeSignature(published, !strKeyring.empty());
    if (!signature.strLine.empty()) std::fprintf(stderr, "vodrak-cli %s: %s\n", pszCommand, signature.strLine.c_str());
    check.bRefused = !signature.bPassed;
    // Only a passing signature on a file that lists the image lets the run go on; a checksum file
    // that does not list it falls through to the refusal below.
    if (check.bRefused || published.listing.status == ChecksumListing::Status::Listed) return check;
  }
  const ChecksumVerdict verdict = JudgeRun(published, strImage, RunOutcome());
  std::fprintf(stderr, "vodrak-cli %s: %s\n", pszCommand, verdict.strLine.c_str());
  check.bRefused = true;
  return check;
}

int ReportChecksum(const CPublishedCheck& check, const std::string& strImage, const RunOutcome& outcome,
                   int nStatus) {
  if (!check.published) return nStatus;
  // Only a completed or mismatched run is judged; for any other end nStatus is returned as it is.
  if (outcome.eEnd != EngineEnd::Completed && outcome.eEnd != EngineEnd::Mismatch) return nStatus;
  const ChecksumVerdict verdict = JudgeRun(*check.published, strImage, outcome);
  std::fprintf(stderr, "%s\n", verdict.strLine.c_str());
  return verdict.bPassed ? nStatus : EXIT_FAILED;
}
