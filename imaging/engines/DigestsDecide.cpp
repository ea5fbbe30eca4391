/*
 * Settles a Verify whose chunks all compared alike by comparing the image's MD5 text with the
 * disk's.
 */
#include "imaging/engines/DigestsDecide.h"

#include "imaging/run/TransferFrame.h"

EngineEnd DigestsDecide(CTransferRun& run, const std::string& strImageDigest, Md5Context& diskMd5,
                        std::uint64_t nBytes) {
  const bool bAgree = strImageDigest == Md5Text(diskMd5);
  run.Outcome(bAgree ? MSG_VERIFY_DONE : MSG_VERIFY_MD5_ERROR, nBytes);
  return bAgree ? EngineEnd::Completed : EngineEnd::Mismatch;
}
