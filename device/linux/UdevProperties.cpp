/*
 * Turns the NAME=value text that udev prints for a block device into a property map, and reads
 * disk and volume details from it. Human-readable fields prefer the *_ENC form, with its \xHH
 * escapes undone, over the plain form, whose blanks are underscores. The bus falls back from
 * ID_BUS to matching the device path.
 */
#include "device/linux/UdevProperties.h"

#include <cctype>
#include <sstream>

namespace {

std::string Value(const UdevPropertyMap& properties, const char* pszName) {
  const auto it = properties.find(pszName);
  // An absent property reads as an empty string, so callers cannot tell it from an empty value.
  return it == properties.end() ? std::string() : it->second;
}

std::string Trimmed(std::string strText) {
  while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.back()))) strText.pop_back();
  std::size_t nStart = 0;
  while (nStart < strText.size() && std::isspace(static_cast<unsigned char>(strText[nStart]))) ++nStart;
  return strText.substr(nStart);
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// udev's *_ENC values keep blanks and other bytes as "\x20".
std::string Decoded(const std::string& strEncoded) {
  std::string strText;
  for (std::size_t i = 0; i < strEncoded.size(); ++i) {
    // An escape is decoded only when it has all four characters and both hex digits, so
    // "My\x20Card" becomes "My Card". A lone or malformed backslash is copied as it stands.
    if (strEncoded[i] == '\\' && i + 3 < strEncoded.size() && strEncoded[i + 1] == 'x' &&
        HexDigit(strEncoded[i + 2]) >= 0 && HexDigit(strEncoded[i + 3]) >= 0) {
      strText += static_cast<char>(HexDigit(strEncoded[i + 2]) * 16 + HexDigit(strEncoded[i + 3]));
      i += 3;
      continue;
    }
    strText += strEncoded[i];
  }
  return strText;
}

// The encoded value keeps the device's own blanks; the plain one has them
// as underscores.
std::string Readable(const UdevPropertyMap& properties, const char* pszName) {
  const std::string strEncoded = Value(properties, (std::string(pszName) + "_ENC").c_str());
  // An empty encoded value counts as absent, and the plain value is used instead.
  if (!strEncoded.empty()) return Trimmed(Decoded(strEncoded));
  std::string strValue = Value(properties, pszName);
  for (char& ch : strValue)
    if (ch == '_') ch = ' ';
  return Trimmed(strValue);
}

std::string BusOf(const UdevPropertyMap& properties) {
  const std::string strBus = Value(properties, "ID_BUS");
  if (strBus == "usb" || strBus == "ata" || strBus == "nvme") return strBus;
  const std::string strPath = Value(properties, "DEVPATH");
  // The tests run in this order and the first match wins, so a path holding both "/mmc_host/" and
  // "/usb" gives "mmc". "/usb" also matches longer names that begin with it.
  if (strPath.find("/mmc_host/") != std::string::npos) return "mmc";
  if (strPath.find("/usb") != std::string::npos) return "usb";
  if (strPath.find("/nvme/") != std::string::npos) return "nvme";
  if (strPath.find("/ata") != std::string::npos) return "ata";
  if (strPath.find("/virtio") != std::string::npos) return "virtio";
  // This is a prefix test: only paths starting with /devices/virtual/ count.
  if (strPath.rfind("/devices/virtual/", 0) == 0) return "virtual";
  // An ID_BUS outside the three accepted names is returned as udev gave it, possibly empty.
  return strBus;
}

}  // namespace

UdevPropertyMap ParseUdevProperties(const std::string& strText) {
  UdevPropertyMap properties;
  std::istringstream in(strText);
  std::string strLine;
  while (std::getline(in, strLine)) {
    const std::size_t nEquals = strLine.find('=');
    // The name ends at the first '=', so a value may itself hold '='. A later line with the same
    // name replaces the earlier one.
    if (nEquals == std::string::npos || nEquals == 0) continue;
    properties[strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
  }
  return properties;
}

DiskDetails DiskDetailsFromProperties(const UdevPropertyMap& properties) {
  DiskDetails details;
  details.strVendor = Readable(properties, "ID_VENDOR");
  details.strModel = Readable(properties, "ID_MODEL");
  // SD and MMC cards carry their product name instead.
  if (details.strModel.empty()) details.strModel = Trimmed(Value(properties, "ID_NAME"));
  // ID_SERIAL_SHORT is preferred, and ID_SERIAL is used only when the short one is empty or
  // absent.
  details.strSerial = Value(properties, "ID_SERIAL_SHORT");
  if (details.strSerial.empty()) details.strSerial = Value(properties, "ID_SERIAL");
  details.strBus = BusOf(properties);
  return details;
}

VolumeLabel VolumeLabelFromProperties(const std::string& strName, const UdevPropertyMap& properties) {
  VolumeLabel volume;
  volume.strName = strName;
  volume.strLabel = Readable(properties, "ID_FS_LABEL");
  volume.strFsType = Value(properties, "ID_FS_TYPE");
  return volume;
}
