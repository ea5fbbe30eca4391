/*
 * Turns a disk's details into display text. Each part is joined through Append, which drops empty
 * parts and separates only non-empty ones, so any fact may be missing without stray separators.
 */
#include "device/DiskDetails.h"

namespace {

void Append(std::string& strText, const std::string& strPart, const char* pszSeparator) {
  if (strPart.empty()) return;
  if (!strText.empty()) strText += pszSeparator;
  strText += strPart;
}

std::string VolumeText(const VolumeLabel& volume) {
  // The label is preferred; an unlabelled volume falls back to its kernel name, such as sdb1.
  std::string strText = volume.strLabel.empty() ? volume.strName : volume.strLabel;
  if (!volume.strFsType.empty()) strText += " (" + volume.strFsType + ")";
  return strText;
}

}  // namespace

std::string ModelText(const DiskDetails& details) {
  std::string strText = details.strVendor;
  // Some drivers repeat the vendor at the start of the model.
  if (details.strModel.rfind(details.strVendor, 0) == 0) strText.clear();
  Append(strText, details.strModel, " ");
  return strText;
}

std::string VolumeLabelsText(const DiskDetails& details) {
  std::string strText;
  for (const VolumeLabel& volume : details.volumes) Append(strText, volume.strLabel, ", ");
  return strText;
}

std::string DetailsText(const DiskDetails& details) {
  std::string strText = ModelText(details);
  Append(strText, details.strBus, ", ");
  // Tested first because the "serial " prefix would make an empty serial look non-empty to Append.
  if (!details.strSerial.empty()) Append(strText, "serial " + details.strSerial, ", ");
  std::string strVolumes;
  for (const VolumeLabel& volume : details.volumes) {
    if (volume.strLabel.empty() && volume.strFsType.empty()) continue;
    Append(strVolumes, VolumeText(volume), ", ");
  }
  if (!strVolumes.empty()) Append(strText, "volumes " + strVolumes, ", ");
  return strText;
}
