#include "device/linux/UdisksClient.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "device/linux/UdisksAnswers.h"

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
// The user may take minutes to type a password; past this nobody is coming.
constexpr std::uint64_t kPromptTimeoutUsec = 30ULL * 60 * 1000 * 1000;

struct BusDeleter {
  void operator()(sd_bus* pBus) const { sd_bus_flush_close_unref(pBus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* pMessage) const { sd_bus_message_unref(pMessage); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Frees the error's texts when the request is done with them.
class BusError {
public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&m_error); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* Get() { return &m_error; }
  RightsOutcome Outcome(int r, int nUnhelped) const {
    return RightsOutcomeOfError(m_error.name, m_error.message, -r, nUnhelped);
  }

private:
  sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

RightsOutcome Granted() { return {RightsAnswer::Granted, 0, {}}; }

// One connection per request: sd-bus connections belong to one thread, and
// an operation's requests are carried by a helper thread of its own.
RightsOutcome Connect(BusPtr& bus, int nUnhelped) {
  sd_bus* pBus = nullptr;
  const int r = sd_bus_open_system(&pBus);
  if (r < 0) return RightsOutcomeOfError(nullptr, nullptr, -r, nUnhelped);
  bus.reset(pBus);
  return Granted();
}

// The service's object for strName, when it is the device dev.
RightsOutcome FindObject(sd_bus* pBus, const std::string& strName, dev_t dev, int nUnhelped,
                         std::string& strPath) {
  strPath = UdisksBlockPath(strName);
  BusError error;
  std::uint64_t nDeviceNumber = 0;
  const int r = sd_bus_get_property_trivial(pBus, kService, strPath.c_str(), kBlock, "DeviceNumber",
                                            error.Get(), 't', &nDeviceNumber);
  if (r < 0) return error.Outcome(r, nUnhelped);
  if (nDeviceNumber != static_cast<std::uint64_t>(dev))
    return {RightsAnswer::UnknownDisk, nUnhelped, "device number " + std::to_string(nDeviceNumber)};
  return Granted();
}

// Sends a call that polkit may answer with a password prompt.
// The system bus and the udisks2 object of the block device dev, checked to
// be that device by its number.
RightsOutcome ConnectToObject(const std::string& strName, dev_t dev, int nUnhelped, BusPtr& bus,
                              std::string& strPath) {
  if (RightsOutcome outcome = Connect(bus, nUnhelped); outcome.eAnswer != RightsAnswer::Granted)
    return outcome;
  return FindObject(bus.get(), strName, dev, nUnhelped, strPath);
}

RightsOutcome CallPrompting(sd_bus* pBus, sd_bus_message* pCall, int nUnhelped, MessagePtr& reply) {
  sd_bus_message_set_allow_interactive_authorization(pCall, 1);
  BusError error;
  sd_bus_message* pReply = nullptr;
  const int r = sd_bus_call(pBus, pCall, kPromptTimeoutUsec, error.Get(), &pReply);
  if (r < 0) return error.Outcome(r, nUnhelped);
  reply.reset(pReply);
  return Granted();
}

}  // namespace

RightsOutcome UdisksOpenDevice(const std::string& strName, dev_t dev, int nFlags, int nUnhelped,
                               int& fd) {
  fd = -1;
  BusPtr bus;
  std::string strPath;
  if (RightsOutcome outcome = ConnectToObject(strName, dev, nUnhelped, bus, strPath);
      outcome.eAnswer != RightsAnswer::Granted)
    return outcome;

  sd_bus_message* pCall = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &pCall, kService, strPath.c_str(), kBlock, "OpenDevice");
  MessagePtr call(pCall);
  // The access mode goes as the mode argument; the service refuses it among
  // the flags.
  const bool bWrite = (nFlags & O_ACCMODE) != O_RDONLY;
  const int nServiceFlags = nFlags & ~O_ACCMODE;
  if (r >= 0)
    r = sd_bus_message_append(pCall, "sa{sv}", bWrite ? "rw" : "r", 1, "flags", "i", nServiceFlags);
  if (r < 0) return RightsOutcomeOfError(nullptr, nullptr, -r, nUnhelped);

  MessagePtr reply;
  if (RightsOutcome outcome = CallPrompting(bus.get(), pCall, nUnhelped, reply);
      outcome.eAnswer != RightsAnswer::Granted)
    return outcome;
  int fdReceived = -1;
  r = sd_bus_message_read(reply.get(), "h", &fdReceived);
  if (r < 0) return RightsOutcomeOfError(nullptr, nullptr, -r, nUnhelped);
  // The descriptor belongs to the reply; ours is a copy that outlives it.
  const int fdOwn = ::fcntl(fdReceived, F_DUPFD_CLOEXEC, 3);
  if (fdOwn < 0) return RightsOutcomeOfError(nullptr, nullptr, errno, nUnhelped);
  fd = fdOwn;
  return Granted();
}

RightsOutcome UdisksUnmount(const std::string& strName, dev_t dev, int nUnhelped) {
  BusPtr bus;
  std::string strPath;
  if (RightsOutcome outcome = ConnectToObject(strName, dev, nUnhelped, bus, strPath);
      outcome.eAnswer != RightsAnswer::Granted)
    return outcome;

  sd_bus_message* pCall = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &pCall, kService, strPath.c_str(), kFilesystem, "Unmount");
  MessagePtr call(pCall);
  if (r >= 0) r = sd_bus_message_append(pCall, "a{sv}", 0);
  if (r < 0) return RightsOutcomeOfError(nullptr, nullptr, -r, nUnhelped);
  MessagePtr reply;
  return CallPrompting(bus.get(), pCall, nUnhelped, reply);
}

namespace {

// A boolean property of the drive object; false when it cannot be read.
bool DriveFlag(sd_bus* pBus, const std::string& strDrive, const char* pszName) {
  BusError error;
  int bValue = 0;
  return sd_bus_get_property_trivial(pBus, kService, strDrive.c_str(), kDrive, pszName, error.Get(), 'b', &bValue) >=
             0 &&
         bValue != 0;
}

}  // namespace

RightsOutcome UdisksPowerOff(const std::string& strName, dev_t dev) {
  BusPtr bus;
  std::string strPath;
  if (RightsOutcome outcome = ConnectToObject(strName, dev, ENOTSUP, bus, strPath);
      outcome.eAnswer != RightsAnswer::Granted)
    return outcome;

  // The Drive property is an object path, which the string getter of
  // sd-bus refuses: it is read from the reply.
  BusError error;
  sd_bus_message* pProperty = nullptr;
  int r = sd_bus_get_property(bus.get(), kService, strPath.c_str(), kBlock, "Drive", error.Get(), &pProperty, "o");
  if (r < 0) return error.Outcome(r, ENOTSUP);
  MessagePtr property(pProperty);
  const char* pszDrive = nullptr;
  r = sd_bus_message_read(pProperty, "o", &pszDrive);
  if (r < 0) return RightsOutcomeOfError(nullptr, nullptr, -r, ENOTSUP);
  const std::string strDrive = pszDrive;
  if (strDrive.empty() || strDrive == "/")
    return {RightsAnswer::Failed, ENOTSUP, "the udisks2 service knows no drive for this disk"};
  const char* pszMethod = DriveFlag(bus.get(), strDrive, "CanPowerOff") ? "PowerOff"
                          : DriveFlag(bus.get(), strDrive, "Ejectable") ? "Eject"
                                                                        : nullptr;
  if (!pszMethod) return {RightsAnswer::Failed, ENOTSUP, "the drive can neither be powered off nor eject its medium"};

  sd_bus_message* pCall = nullptr;
  r = sd_bus_message_new_method_call(bus.get(), &pCall, kService, strDrive.c_str(), kDrive, pszMethod);
  MessagePtr call(pCall);
  if (r >= 0) r = sd_bus_message_append(pCall, "a{sv}", 0);
  if (r < 0) return RightsOutcomeOfError(nullptr, nullptr, -r, ENOTSUP);
  MessagePtr reply;
  return CallPrompting(bus.get(), pCall, ENOTSUP, reply);
}
