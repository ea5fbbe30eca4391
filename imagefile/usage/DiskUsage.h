#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A run of bytes of the disk in use.
struct CUsedRange { std::uint64_t nOffset = 0; std::uint64_t nBytes = 0; };

// What FindDiskUsage found: the byte ranges of the disk in use, in order,
// apart (merged when touching) and within the disk; and one line per
// partition mapped whole because its file system could not be read, saying
// why (for standard error, e.g. "partition 2 (sectors 2048-...): damaged FAT: ... ; mapped whole").
struct CDiskUsage {
  std::vector<CUsedRange> ranges;
  std::vector<std::string> notes;
};

// Reads nBytes at byte nOffset of the disk into pData; 0 or the system's error code.
using DiskReadFn = std::function<int(std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes)>;

// The bytes in use on a disk of nDiskBytes with sectors of nBps bytes: the partition
// table areas (MBR sector; GPT primary header+entries and backup entries+header; for
// MBR extended partitions, each EBR), and for each partition the blocks its file system
// uses (ext2/3/4 via libext2fs allocation bitmaps incl. metadata; FAT12/16/32 from the
// FAT plus reserved sectors, FATs, root dir; exFAT from its allocation bitmap plus boot
// region, FAT, and the heap clusters marked used), or the whole partition when its file
// system is unknown, damaged, or does not fit the partition (never fewer blocks than in use:
// never guess). A disk with no partition table but a file system on the whole disk
// (superfloppy FAT, ext4 on the bare disk) is read as one partition. A disk with nothing
// recognisable is mapped whole. Returns 0, or the error code of a read that failed.
// read is asked for whole sectors only (offset and size multiples of nBps, but for
// a last partial sector of the disk), never beyond nDiskBytes.
int FindDiskUsage(const DiskReadFn& read, std::uint64_t nDiskBytes, std::uint32_t nBps, CDiskUsage& usage);
