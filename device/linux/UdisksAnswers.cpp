/*
 * Maps the answers of the udisks2 service and the D-Bus library into the program's terms.
 * RightsOutcomeOfError sorts an error name and an errno into a RightsAnswer with an errno-style
 * code and a readable detail. UdisksBlockPath builds the service's object path for a kernel device
 * name.
 */
#include "device/linux/UdisksAnswers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kUdisksError = "org.freedesktop.UDisks2.Error.";

bool ContainsBusy(const std::string& strText) {
  // The text is compared in lower case, so "Busy" and "BUSY" count as well.
  std::string strLower = strText;
  std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return strLower.find("busy") != std::string::npos;
}

// Nobody owns the service's name, or the bus itself could not be reached
// (the library then names the error after the errno).
bool MeansNoService(std::string_view strName, int nError) {
  if (strName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      strName == "org.freedesktop.DBus.Error.NameHasNoOwner")
    return true;
  return nError == ENOENT || nError == ECONNREFUSED || nError == ENOTCONN || nError == ECONNRESET ||
         nError == EHOSTUNREACH;
}

std::string SystemText(int nError) {
  char buffer[256];
  // This is the GNU form of strerror_r: the pointer it returns, either into buffer or to a fixed
  // text, is copied into the string.
  return ::strerror_r(nError, buffer, sizeof buffer);
}

bool MeansUnknownObject(std::string_view strName) {
  return strName == "org.freedesktop.DBus.Error.UnknownObject" ||
         strName == "org.freedesktop.DBus.Error.UnknownMethod" ||
         strName == "org.freedesktop.DBus.Error.UnknownInterface" ||
         strName == "org.freedesktop.DBus.Error.UnknownProperty";
}

}  // namespace

bool NeedsRightsService(int nError) { return nError == EACCES || nError == EPERM; }

std::string UdisksBlockPath(const std::string& strName) {
  std::string strPath = "/org/freedesktop/UDisks2/block_devices/";
  for (const unsigned char c : strName) {
    // The c < 0x80 test keeps escaped any letters above ASCII that a locale's isalnum accepts. An
    // underscore itself becomes "_5f".
    if (std::isalnum(c) && c < 0x80) {
      strPath.push_back(static_cast<char>(c));
      continue;
    }
    char szHex[4];
    std::snprintf(szHex, sizeof szHex, "_%02x", c);
    strPath += szHex;
  }
  return strPath;
}

RightsOutcome RightsOutcomeOfError(const char* pszName, const char* pszMessage, int nError,
                                   int nUnhelped) {
  const std::string_view strName = pszName ? pszName : "";
  RightsOutcome outcome;
  // The service's own text wins; otherwise the errno's text is used, or nothing when there is no
  // errno.
  outcome.strDetail = pszMessage ? pszMessage : (nError != 0 ? SystemText(nError) : "");
  auto Answer = [&](RightsAnswer eAnswer, int nCode) {
    outcome.eAnswer = eAnswer;
    outcome.nError = nCode;
    return outcome;
  };
  // udisks2's own errors are sorted before the D-Bus ones. Any other udisks2 error is EIO unless
  // its text speaks of being busy.
  if (strName.substr(0, kUdisksError.size()) == kUdisksError) {
    const std::string_view strKind = strName.substr(kUdisksError.size());
    if (strKind == "NotAuthorizedCanObtain") return Answer(RightsAnswer::NoAgent, EACCES);
    if (strKind == "NotAuthorized") return Answer(RightsAnswer::Refused, EACCES);
    if (strKind == "NotAuthorizedDismissed") return Answer(RightsAnswer::Cancelled, ECANCELED);
    if (strKind == "DeviceBusy") return Answer(RightsAnswer::Busy, EBUSY);
    // An open or unmount that the kernel refused comes back as a plain
    // failure with the system's words in it.
    if (ContainsBusy(outcome.strDetail)) return Answer(RightsAnswer::Busy, EBUSY);
    return Answer(RightsAnswer::Failed, EIO);
  }
  // Only when the service did not know the object, or was not there at all, does nUnhelped (the
  // original refusal) go back to the caller.
  if (MeansUnknownObject(strName)) return Answer(RightsAnswer::UnknownDisk, nUnhelped);
  if (MeansNoService(strName, nError)) return Answer(RightsAnswer::NoService, nUnhelped);
  if (strName == "org.freedesktop.DBus.Error.NoReply" || strName == "org.freedesktop.DBus.Error.Timeout" ||
      nError == ETIMEDOUT)
    return Answer(RightsAnswer::Failed, ETIMEDOUT);
  return Answer(RightsAnswer::Failed, EIO);
}
