#pragma once
#include <cstdint>
#include <string>

#include "imaging/digest/Md5.h"
#include "imaging/run/EngineEnd.h"

class CTransferRun;

// A Verify that compared every chunk alike: the two digests have the last
// word, with Verify's outcome caption over nBytes. Completed when they
// agree, Mismatch otherwise.
EngineEnd DigestsDecide(CTransferRun& run, const std::string& strImageDigest, Md5Context& diskMd5,
                        std::uint64_t nBytes);
