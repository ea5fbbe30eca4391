#pragma once

// Notices disks and media that arrive, change or leave. A front end waits
// until Fd() is readable (in its own event loop, or with poll), then calls
// ChangesPending, which takes every waiting notice and says whether any
// concerned a disk; the disk list is then built again.
class DiskWatcher {
public:
  virtual ~DiskWatcher() = default;

  virtual int Fd() const = 0;
  virtual bool ChangesPending() = 0;
};
