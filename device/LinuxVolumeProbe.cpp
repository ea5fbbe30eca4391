#include <blkid/blkid.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/LinuxUdev.h"

namespace {

// What the probing thread has found so far. Shared, so that a thread stuck
// on a device that does not answer can outlive the caller that gave up.
struct ProbeResults {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<VolumeLabel> volumes;
};

std::string TagValue(blkid_probe probe, const char* pszName) {
  const char* pszValue = nullptr;
  if (blkid_probe_lookup_value(probe, pszName, &pszValue, nullptr) != 0 || !pszValue) return {};
  return pszValue;
}

VolumeLabel Probe(const std::string& strName) {
  VolumeLabel volume;
  volume.strName = strName;
  blkid_probe probe = blkid_new_probe_from_filename(("/dev/" + strName).c_str());
  if (!probe) return volume;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
  if (blkid_do_safeprobe(probe) == 0) {
    volume.strLabel = TagValue(probe, "LABEL");
    volume.strFsType = TagValue(probe, "TYPE");
  }
  blkid_free_probe(probe);
  return volume;
}

}  // namespace

std::vector<VolumeLabel> ProbeVolumes(const std::vector<std::string>& names, std::chrono::milliseconds nBudget) {
  if (names.empty()) return {};
  // One thread per volume, so that one device that does not answer costs
  // only its own label.
  auto pResults = std::make_shared<ProbeResults>();
  std::vector<std::thread> probers;
  for (const std::string& strName : names) {
    probers.emplace_back([pResults, strName, nCount = names.size()] {
      VolumeLabel volume = Probe(strName);
      std::lock_guard lock(pResults->mutex);
      pResults->volumes.push_back(std::move(volume));
      if (pResults->volumes.size() == nCount) pResults->done.notify_all();
    });
  }
  std::unique_lock lock(pResults->mutex);
  const bool bFinished = pResults->done.wait_for(lock, nBudget, [&] { return pResults->volumes.size() == names.size(); });
  std::vector<VolumeLabel> volumes = pResults->volumes;
  lock.unlock();
  for (std::thread& prober : probers) {
    if (bFinished)
      prober.join();
    else
      prober.detach();
  }
  return volumes;
}
