#pragma once
#include <cstdint>
#include <string>

struct stat;

// What identifies one state of a file's content without reading it: any
// write, truncation, replacement or change of times changes some field
// (the change time cannot be set back by a user).
struct FileStamp {
  bool bExists = false;
  std::uint64_t nDevice = 0;
  std::uint64_t nInode = 0;
  std::int64_t nSize = 0;
  std::int64_t nModifiedNs = 0;
  std::int64_t nChangedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st);

// The stamp of the file at strPath; bExists false when it cannot be stat'ed.
FileStamp StampOfPath(const std::string& strPath);
