/*
 * Tests the plain helpers of the UDisks2 rights path. One decides which open errors are handed to
 * the service, one maps a block device's name to its D-Bus object path, and one turns each D-Bus
 * error name and message into a RightsAnswer, an errno and a detail text. Each helper takes plain
 * values, so no bus is needed.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "device/linux/UdisksAnswers.h"

namespace {

TEST(UdisksAnswers, OnlyRefusalsForLackOfRightsAreAskedOfTheService) {
  // Only the two refusals for lack of rights go to the service; success and every other error
  // shown do not.
  const std::pair<int, bool> aCases[] = {
      {EACCES, true}, {EPERM, true}, {0, false}, {EBUSY, false}, {ENOENT, false}, {ENODEV, false},
      {EROFS, false},
  };
  for (const auto& [nError, bAsk] : aCases) EXPECT_EQ(NeedsRightsService(nError), bAsk) << nError;
}

TEST(UdisksAnswers, ObjectPathsEscapeAsTheServiceNamesThem) {
  // Every byte other than an ASCII letter or digit becomes "_" and two lowercase hex digits: "-"
  // is _2d, "_" is _5f, "." is _2e, and é's two UTF-8 bytes give _c3_a9.
  const std::pair<const char*, const char*> aCases[] = {
      {"sdb", "/org/freedesktop/UDisks2/block_devices/sdb"},
      {"mmcblk0p1", "/org/freedesktop/UDisks2/block_devices/mmcblk0p1"},
      {"dm-0", "/org/freedesktop/UDisks2/block_devices/dm_2d0"},
      {"a_b.c", "/org/freedesktop/UDisks2/block_devices/a_5fb_2ec"},
      {"\xc3\xa9", "/org/freedesktop/UDisks2/block_devices/_c3_a9"},
  };
  for (const auto& [pszName, pszPath] : aCases) EXPECT_EQ(UdisksBlockPath(pszName), pszPath);
}

struct ErrorCase {
  const char* pszName;
  const char* pszMessage;
  int nError;      // what the bus library returned
  // EACCES or EPERM, as NeedsRightsService lets through.
  int nUnhelped;   // the refusal the service was asked to get past
  RightsAnswer eAnswer;
  int nExpected;   // the error the request then returns
};

TEST(UdisksAnswers, EachServiceErrorMapsToItsAnswerAndCode) {
  // In these cases NoService and UnknownDisk give back the refusal in nUnhelped. Refused and
  // NoAgent give EACCES, Cancelled gives ECANCELED, and Busy gives EBUSY, even for a generic
  // Failed whose message says the device is busy. A missing error name counts as no service. A
  // Failed answer keeps the bus library's errno, except that AccessDenied turns EACCES into EIO.
  const ErrorCase aCases[] = {
      {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation",
       EACCES, EACCES, RightsAnswer::NoAgent, EACCES},
      {"org.freedesktop.UDisks2.Error.NotAuthorized", "Not authorized to perform operation", EACCES,
       EPERM, RightsAnswer::Refused, EACCES},
      {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "Dismissed", EIO, EACCES,
       RightsAnswer::Cancelled, ECANCELED},
      {"org.freedesktop.UDisks2.Error.DeviceBusy", "target is busy", EBUSY, EPERM, RightsAnswer::Busy,
       EBUSY},
      {"org.freedesktop.UDisks2.Error.Failed", "Error opening device /dev/sdb: Device or resource busy",
       EIO, EACCES, RightsAnswer::Busy, EBUSY},
      {"org.freedesktop.UDisks2.Error.Failed", "Unknown mode 'x'", EIO, EACCES, RightsAnswer::Failed, EIO},
      {"org.freedesktop.DBus.Error.ServiceUnknown", "The name is not activatable", EHOSTUNREACH, EACCES,
       RightsAnswer::NoService, EACCES},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", "no owner", ENXIO, EPERM, RightsAnswer::NoService,
       EPERM},
      {nullptr, nullptr, ECONNREFUSED, EACCES, RightsAnswer::NoService, EACCES},
      {"org.freedesktop.DBus.Error.FileNotFound", "No such file or directory", ENOENT, EACCES,
       RightsAnswer::NoService, EACCES},
      {"org.freedesktop.DBus.Error.UnknownMethod", "Object does not exist at path", EBADR, EACCES,
       RightsAnswer::UnknownDisk, EACCES},
      {"org.freedesktop.DBus.Error.UnknownObject", "Unknown object", ENXIO, EPERM,
       RightsAnswer::UnknownDisk, EPERM},
      {"org.freedesktop.DBus.Error.NoReply", "Method call timed out", ETIMEDOUT, EACCES,
       RightsAnswer::Failed, ETIMEDOUT},
      {"org.freedesktop.DBus.Error.AccessDenied", "Rejected send message", EACCES, EACCES,
       RightsAnswer::Failed, EIO},
  };
  for (const ErrorCase& c : aCases) {
    // A case with no error name is traced as "(no name)".
    SCOPED_TRACE(c.pszName ? c.pszName : "(no name)");
    const RightsOutcome outcome = RightsOutcomeOfError(c.pszName, c.pszMessage, c.nError, c.nUnhelped);
    EXPECT_EQ(outcome.eAnswer, c.eAnswer);
    EXPECT_EQ(outcome.nError, c.nExpected);
  }
}

TEST(UdisksAnswers, TheServicesOwnWordsAreKeptAndAnErrnoIsNamedWithoutThem) {
  EXPECT_EQ(RightsOutcomeOfError("org.freedesktop.UDisks2.Error.Failed", "Unknown mode 'x'", EIO, EACCES)
                .strDetail,
            "Unknown mode 'x'");
  // With no message from the service, the detail is the errno's own text.
  EXPECT_EQ(RightsOutcomeOfError(nullptr, nullptr, ECONNREFUSED, EACCES).strDetail, "Connection refused");
}

}  // namespace
