#include "cli/PublishedCheck.h"

#include <cstdio>

#include "cli/Commands.h"

CPublishedCheck PrepareChecksum(const char* pszCommand, const std::string& strSums, const std::string& strImage) {
  CPublishedCheck check;
  check.published = strSums.empty() ? FindPublishedChecksum(strImage) : ReadPublishedChecksum(strSums, strImage);
  if (!check.published) return check;
  const PublishedChecksum& published = *check.published;
  if (published.strProblem.empty() && published.listing.status == ChecksumListing::Status::Listed) {
    if (published.listing.bClearsigned)
      std::fprintf(stderr,
                   "vodrak-cli %s: %s: clearsigned; only its signed text is read, the signature is not checked\n",
                   pszCommand, published.strShown.c_str());
    return check;
  }
  const ChecksumVerdict verdict = JudgeRun(published, strImage, RunOutcome());
  std::fprintf(stderr, "vodrak-cli %s: %s\n", pszCommand, verdict.strLine.c_str());
  check.bRefused = true;
  return check;
}

int ReportChecksum(const CPublishedCheck& check, const std::string& strImage, const RunOutcome& outcome,
                   int nStatus) {
  if (!check.published) return nStatus;
  if (outcome.eEnd != EngineEnd::Completed && outcome.eEnd != EngineEnd::Mismatch) return nStatus;
  const ChecksumVerdict verdict = JudgeRun(*check.published, strImage, outcome);
  std::fprintf(stderr, "%s\n", verdict.strLine.c_str());
  return verdict.bPassed ? nStatus : EXIT_FAILED;
}
