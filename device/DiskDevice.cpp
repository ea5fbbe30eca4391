#include "device/DiskDevice.h"

#include <cerrno>

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DiskAcceptance.h"

namespace {

constexpr std::uint64_t FOUR_GIB = 4294967296ULL;

// "text(disk:Ecodeh)": the catalogue text, the disk number and the system's
// error code in upper-case hexadecimal.
std::string ErrorForm(const std::string& strText, int nDiskNumber, int nError) {
  return FormatText("%s(%d:E%lXh)", strText.c_str(), nDiskNumber,
                    static_cast<unsigned long>(static_cast<unsigned>(nError)));
}

void ShowErrorForm(unsigned nId, const char* pszKey, int nDiskNumber, int nError) {
  VodrakMessageBox(ErrorForm(LoadMessage(nId, pszKey), nDiskNumber, nError), MB_OK);
}

// Why the rights service (udisks2 and its password prompt) did not help, in
// the catalogue's words; empty when it was not asked or gave what was asked.
std::string RightsText(const RightsOutcome& rights) {
  switch (rights.eAnswer) {
    case RightsAnswer::NotAsked:
    case RightsAnswer::Granted: return {};
    case RightsAnswer::NoService: return LoadMessage(152, "RIGHTS_NO_SERVICE");
    case RightsAnswer::NoAgent: return LoadMessage(153, "RIGHTS_NO_AGENT");
    case RightsAnswer::Refused: return LoadMessage(154, "RIGHTS_REFUSED");
    case RightsAnswer::Cancelled: return LoadMessage(155, "RIGHTS_CANCELLED");
    case RightsAnswer::Busy: return LoadMessage(156, "RIGHTS_BUSY");
    case RightsAnswer::UnknownDisk: return LoadMessage(157, "RIGHTS_UNKNOWN_DISK");
    case RightsAnswer::Failed: return LoadMessage(158, "RIGHTS_FAILED") + "\n" + rights.strDetail;
  }
  return {};
}

// strText, after the reason the rights service gave, if any.
std::string WithRightsText(const RightsOutcome& rights, const std::string& strText) {
  const std::string strRights = RightsText(rights);
  return strRights.empty() ? strText : strRights + "\n" + strText;
}

// The disk could not be opened. Refused by its permission bits, the box
// also says so in the system's words and names what grants the right.
void ShowOpenError(DeviceSeam& seam, int nDiskNumber, int nError, const RightsOutcome& rights) {
  std::string strText = ErrorForm(LoadMessage(120, "ERR_OPEN_DRIVE"), nDiskNumber, nError);
  if (nError == EACCES) {
    strText += '\n';
    strText += seam.ErrorText(nError);
    strText += '\n';
    strText += LoadMessage(148, "NEED_DISK_RIGHTS");
  }
  VodrakMessageBox(WithRightsText(rights, strText), MB_OK);
}

// The box for a disk refused by its media or size.
void ShowRefusal(DiskRefusal refusal, int nDiskNumber) {
  switch (refusal) {
    case DiskRefusal::None: return;
    case DiskRefusal::Fixed: VodrakMessageBox(LoadMessage(123, "HARDDISK"), MB_OK); return;
    case DiskRefusal::UnknownMedia: VodrakMessageBox(LoadMessage(124, "ERR_UNKNOWN_DEVICE"), MB_OK); return;
    // Refused as a length the program cannot hold.
    case DiskRefusal::TooManySectors: ShowErrorForm(121, "ERR_PARTITION_INFO", nDiskNumber, EOVERFLOW); return;
  }
}

// The refusal the disk list's facts already give (they come from what the
// system publishes; no device is opened): a disk that would be refused
// after opening it is refused before the open, which for a user without
// rights to it would ask the rights service and its password prompt. A disk
// the list does not show is left to the open to judge.
DiskRefusal RefusalByFacts(DeviceSeam& seam, int nDiskNumber, int nAcceptMode) {
  std::vector<VolumeEntry> volumes;
  if (seam.ListVolumes(volumes) != 0) return DiskRefusal::None;
  for (const VolumeEntry& volume : volumes) {
    if (volume.nDiskNumber == nDiskNumber)
      return DiskRefusalOf(volume.nMediaType, volume.nDiskBytes, volume.nBytesPerSector, nAcceptMode);
  }
  return DiskRefusal::None;
}

}  // namespace

DiskDevice::DiskDevice(DeviceSeam& seam) : m_seam(seam) {}

DiskDevice::~DiskDevice() { Close(); }

OpenResult DiskDevice::TryOpen(int nDiskNumber, const std::string& strVolume, int bLock, int bMessages,
                               int nAcceptMode) {
  // Every check that can refuse the disk (its identity, its media, its size
  // and the question about it) runs on a read-only handle first; only a disk
  // that passed them has its volumes unmounted and is taken for writing, so
  // a refusal leaves every mount as it was.
  if (const OpenResult checked = OpenChecked(nDiskNumber, bMessages, nAcceptMode);
      checked != OpenResult::Opened || !bLock)
    return checked;
  m_seam.Close(m_hDisk);
  m_hDisk = NO_HANDLE;
  const RightsOutcome dismount = LockAndDismount(nDiskNumber, strVolume);
  return OpenForWriting(nDiskNumber, bMessages, dismount);
}

DiskRefusal DiskDevice::RefusalBeforeOpen(int nDiskNumber, int bMessages, int nAcceptMode) {
  const DiskRefusal refusal = RefusalByFacts(m_seam, nDiskNumber, nAcceptMode);
  if (bMessages) ShowRefusal(refusal, nDiskNumber);
  return refusal;
}

OpenResult DiskDevice::OpenChecked(int nDiskNumber, int bMessages, int nAcceptMode) {
  if (RefusalBeforeOpen(nDiskNumber, bMessages, nAcceptMode) != DiskRefusal::None) return OpenResult::Refused;
  DeviceSeam& seam = m_seam;
  if (const int nError = seam.OpenDisk(nDiskNumber, false, m_hDisk); nError != 0) {
    m_hDisk = NO_HANDLE;
    m_nOpenError = nError;
    if (bMessages) ShowOpenError(seam, nDiskNumber, nError, seam.LastRightsOutcome());
    return OpenResult::Refused;
  }

  std::uint64_t nLength = 0;
  if (const int nError = seam.GetDiskLength(m_hDisk, nLength); nError != 0) {
    m_nOpenError = nError;
    if (bMessages) ShowErrorForm(121, "ERR_PARTITION_INFO", nDiskNumber, nError);
    Close();
    return OpenResult::Refused;
  }

  std::uint32_t nBytesPerSector = 0;
  int nMediaType = 0;
  int nError = seam.GetGeometry(m_hDisk, nBytesPerSector, nMediaType);
  // A sector size of 0 cannot be divided by: the geometry is no use.
  if (nError == 0 && nBytesPerSector == 0) nError = EINVAL;
  if (nError != 0) {
    m_nOpenError = nError;
    if (bMessages) ShowErrorForm(122, "ERR_SECTORSIZE_INFO", nDiskNumber, nError);
    Close();
    return OpenResult::Refused;
  }

  // Judged again from the opened device: it is the one that counts.
  if (const DiskRefusal refusal = DiskRefusalOf(nMediaType, nLength, nBytesPerSector, nAcceptMode);
      refusal != DiskRefusal::None) {
    if (bMessages) ShowRefusal(refusal, nDiskNumber);
    Close();
    return OpenResult::Refused;
  }

  const std::uint64_t nSectors = nLength / nBytesPerSector;
  m_nMediaType = nMediaType;
  m_nSectorCount = static_cast<std::uint32_t>(nSectors);
  m_nDiskNumber = nDiskNumber;
  m_nBytesPerSector = nBytesPerSector;

  if (bMessages && nSectors * nBytesPerSector > FOUR_GIB &&
      VodrakMessageBox(LoadMessage(137, "TOO_BIG_TARGET_DISK"), MB_YESNO | MB_ICONEXCLAMATION) !=
          IDYES) {
    Close();
    return OpenResult::Declined;
  }
  return OpenResult::Opened;
}

RightsOutcome DiskDevice::LockAndDismount(int nDiskNumber, const std::string& strVolume) {
  DeviceSeam& seam = m_seam;
  // Two attempts: a volume that is mounted refuses the lock the first time
  // and takes it once the dismount of attempt 0 went through. A volume
  // whose name now belongs to another disk (a card swapped while a question
  // waited) is not opened at all.
  for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
    if (seam.OpenVolume(nDiskNumber, strVolume, m_hVolume) != 0) {
      m_hVolume = NO_HANDLE;
      continue;
    }
    if (seam.LockVolume(m_hVolume) == 0) {
      m_bLocked = 1;
    } else if (nAttempt == 1) {
      VodrakMessageBox(LoadMessage(145, "ERR_LOCK_DEVICE"), MB_OK);
    }
    if (seam.DismountVolume(m_hVolume) != 0)
      VodrakMessageBox(WithRightsText(seam.LastRightsOutcome(), LoadMessage(147, "ERR_UNMOUNT_DEVICE")), MB_OK);
    if (m_bLocked || nAttempt == 1) {
      m_strDrive = strVolume;
      break;
    }
    seam.Close(m_hVolume);
    m_hVolume = NO_HANDLE;
  }
  // Writing a disk while any other volume of it is mounted would corrupt
  // that file system: every volume of the disk goes, not only the chosen
  // one. A volume that stays mounted makes the exclusive open fail (EBUSY),
  // and that refusal is the one reported, with the rights service's reason
  // for not unmounting it.
  if (seam.DismountDisk(nDiskNumber) == 0) return {};
  return seam.LastRightsOutcome();
}

OpenResult DiskDevice::OpenForWriting(int nDiskNumber, int bMessages, const RightsOutcome& dismount) {
  // Held exclusively, so that nothing can mount the disk until Close. The
  // identity is checked again: the disk must still be the one checked.
  DeviceSeam& seam = m_seam;
  if (const int nError = seam.OpenDisk(nDiskNumber, true, m_hDisk); nError != 0) {
    m_hDisk = NO_HANDLE;
    // Still busy because a volume stayed mounted: the unmount's refusal is
    // what the user can act on.
    const bool bDismountRefused = !RightsText(dismount).empty();
    const RightsOutcome rights = (nError == EBUSY && bDismountRefused) ? dismount : seam.LastRightsOutcome();
    m_nOpenError = nError;
    if (bMessages) ShowOpenError(seam, nDiskNumber, nError, rights);
    return OpenResult::Refused;
  }
  return OpenResult::Opened;
}

int DiskDevice::DismountForReading() {
  const int nError = m_seam.DismountDisk(m_nDiskNumber);
  if (nError != 0)
    VodrakMessageBox(WithRightsText(m_seam.LastRightsOutcome(), LoadMessage(147, "ERR_UNMOUNT_DEVICE")), MB_OK);
  return nError;
}

void DiskDevice::Close() {
  DeviceSeam& seam = m_seam;
  if (m_hVolume != NO_HANDLE) {
    if (m_bLocked && seam.UnlockVolume(m_hVolume) != 0)
      VodrakMessageBox(LoadMessage(146, "ERR_UNLOCK_DEVICE"), MB_OK);
    seam.Close(m_hVolume);
    m_hVolume = NO_HANDLE;
  }
  if (m_hDisk != NO_HANDLE) {
    seam.Close(m_hDisk);
    m_hDisk = NO_HANDLE;
  }
  m_strDrive.clear();
}
