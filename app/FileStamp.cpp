/*
 * Builds file stamps from stat data, with both times flattened to nanoseconds so two stamps
 * compare with one equality.
 */
#include "app/FileStamp.h"

#include <sys/stat.h>

namespace {

std::int64_t Nanoseconds(const struct timespec& ts) {
  // Seconds times 1'000'000'000 plus nanoseconds: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.bExists = true;
  stamp.nDevice = st.st_dev;
  stamp.nInode = st.st_ino;
  stamp.nSize = st.st_size;
  stamp.nModifiedNs = Nanoseconds(st.st_mtim);
  stamp.nChangedNs = Nanoseconds(st.st_ctim);
  return stamp;
}

FileStamp StampOfPath(const std::string& strPath) {
  struct stat st {};
  // An empty path or a failed stat gives the default stamp, with bExists false.
  if (strPath.empty() || ::stat(strPath.c_str(), &st) != 0)
    return {};
  return StampOf(st);
}
