/*
 * Formats the disk list two ways: tab-separated text lines and an indented JSON array.
 */
#include "cli/ListOutput.h"

#include <nlohmann/json.hpp>

#include "app/PrintableText.h"

std::string ListText(const std::vector<CDiskinfo>& list) {
  std::string strText;
  for (const CDiskinfo& entry : list) {
    // Each field passes through PrintableText separately, so the tabs and the newline added here
    // are the only separators.
    strText += PrintableText(entry.m_strLabel) + "\t" + PrintableText(ModelText(entry.m_details)) + "\t" +
               PrintableText(entry.m_details.strBus) + "\t" + PrintableText(VolumeLabelsText(entry.m_details)) + "\n";
  }
  return strText;
}

std::string ListJson(const std::vector<CDiskinfo>& list) {
  nlohmann::json entries = nlohmann::json::array();
  for (const CDiskinfo& entry : list) {
    const DiskDetails& details = entry.m_details;
    nlohmann::json volumes = nlohmann::json::array();
    for (const VolumeLabel& volume : details.volumes)
      volumes.push_back({{"name", volume.strName}, {"label", volume.strLabel}, {"type", volume.strFsType}});
    entries.push_back({
        {"label", entry.m_strLabel},
        {"volume", entry.m_strDrive},
        {"device", "/dev/" + entry.m_strDrive},
        {"disk_number", entry.m_nDiskNumber},
        {"size", entry.m_nDiskSize},
        {"sector_count", entry.m_nSectorCount},
        {"bytes_per_sector", entry.m_nBytesPerSector},
        {"vendor", details.strVendor},
        {"model", details.strModel},
        {"serial", details.strSerial},
        {"bus", details.strBus},
        {"volumes", volumes},
    });
  }
  // Indent of 2, no ASCII escaping of valid UTF-8, and the replace handler turns invalid bytes
  // into U+FFFD instead of throwing; a final newline ends the output.
  return entries.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
