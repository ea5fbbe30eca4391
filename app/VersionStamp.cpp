// Linked into every executable (never into the core library), so that each
// program carries its own version record.
#include "app/VersionRecord.h"

#if !defined(VODRAK_FILE_VERSION_MS) || !defined(VODRAK_FILE_VERSION_LS) || \
    !defined(VODRAK_PRODUCT_VERSION_MS) || !defined(VODRAK_PRODUCT_VERSION_LS)
#error "the build passes the file and product version numbers"
#endif

#if defined(__has_attribute) && __has_attribute(retain)
#define VODRAK_RETAIN __attribute__((retain))
#else
#define VODRAK_RETAIN
#endif

extern "C" __attribute__((section(".vodrak_version"), used, aligned(4))) VODRAK_RETAIN const VersionRecord
    g_vodrakVersionRecord = {
        kVersionSignature,
        kVersionStrucVersion,
        VODRAK_FILE_VERSION_MS,
        VODRAK_FILE_VERSION_LS,
        VODRAK_PRODUCT_VERSION_MS,
        VODRAK_PRODUCT_VERSION_LS,
        0x3F, // flags mask
        0,    // flags
        0,    // operating system: none of the original's values applies
        kVersionFileTypeApp,
        0, // subtype
        0, // date, high
        0, // date, low
};
