#include "imagefile/usage/ExtUsage.h"

#include <ext2fs/ext2fs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "imagefile/LittleEndian.h"

namespace {

constexpr std::uint64_t SUPER_OFFSET = 1024;
constexpr std::size_t SUPERBLOCK_BYTES = 1024;
constexpr std::size_t MAGIC_OFFSET = 56;
constexpr std::uint16_t EXT_MAGIC = 0xEF53;
constexpr char CHANNEL_PREFIX[] = "vodrak-volume:";
// Fields of the superblock read before libext2fs opens it.
constexpr std::size_t BLOCKS_COUNT_LO = 4;
constexpr std::size_t LOG_BLOCK_SIZE = 24;
constexpr std::size_t FEATURE_INCOMPAT = 0x60;
constexpr std::size_t BLOCKS_COUNT_HI = 0x150;
constexpr std::uint32_t INCOMPAT_64BIT = 0x80;
// Blocks of 1 KiB << 0..6: up to 64 KiB.
constexpr std::uint32_t MAX_LOG_BLOCK_SIZE = 6;

// What a channel of libext2fs reads through: the volume, and the error code
// of the first read the disk failed (kept apart from libext2fs's own
// verdicts, so that a failing disk is reported as such, not as a damaged
// file system).
struct ChannelVolume {
  const CVolumeRead* pVolume = nullptr;
  int nDiskError = 0;
};

ChannelVolume* VolumeOf(io_channel channel) { return static_cast<ChannelVolume*>(channel->private_data); }

errcode_t ReadBlocks64(io_channel channel, unsigned long long nBlock, int nCount, void* pData) {
  ChannelVolume* pChannel = VolumeOf(channel);
  // A negative count is a count of bytes.
  const std::uint64_t nBytes = nCount < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(nCount))
                                          : static_cast<std::uint64_t>(nCount) * channel->block_size;
  const std::uint64_t nBlockBytes = static_cast<std::uint64_t>(channel->block_size);
  if (nBlock > UINT64_MAX / nBlockBytes || !pChannel->pVolume->Holds(nBlock * nBlockBytes, nBytes))
    return EXT2_ET_SHORT_READ;  // beyond the volume: the file system points outside it
  const int nError = pChannel->pVolume->Read(nBlock * nBlockBytes, static_cast<std::uint8_t*>(pData), nBytes);
  if (nError != 0 && pChannel->nDiskError == 0) pChannel->nDiskError = nError;
  return nError == 0 ? 0 : EXT2_ET_SHORT_READ;
}

errcode_t ReadBlocks(io_channel channel, unsigned long nBlock, int nCount, void* pData) {
  return ReadBlocks64(channel, nBlock, nCount, pData);
}

errcode_t RefuseWrite(io_channel, unsigned long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t RefuseWrite64(io_channel, unsigned long long, int, const void*) { return EXT2_ET_RO_FILSYS; }
errcode_t FlushNothing(io_channel) { return 0; }
errcode_t RefuseOption(io_channel, const char*, const char*) { return EXT2_ET_INVALID_ARGUMENT; }

errcode_t SetBlockSize(io_channel channel, int nBlockSize) {
  if (nBlockSize <= 0) return EXT2_ET_INVALID_ARGUMENT;
  channel->block_size = nBlockSize;
  return 0;
}

errcode_t CloseChannel(io_channel channel) {
  if (--channel->refcount > 0) return 0;
  std::free(channel->name);
  delete channel;
  return 0;
}

errcode_t OpenChannel(const char* pszName, int nFlags, io_channel* pChannel);

// The reads of libext2fs, through the volume the channel's name points to.
struct_io_manager MakeVolumeManager() {
  struct_io_manager manager{};
  manager.magic = EXT2_ET_MAGIC_IO_MANAGER;
  manager.name = "Vodrak volume reader";
  manager.open = OpenChannel;
  manager.close = CloseChannel;
  manager.set_blksize = SetBlockSize;
  manager.read_blk = ReadBlocks;
  manager.write_blk = RefuseWrite;
  manager.flush = FlushNothing;
  manager.write_byte = RefuseWrite;
  manager.set_option = RefuseOption;
  manager.read_blk64 = ReadBlocks64;
  manager.write_blk64 = RefuseWrite64;
  return manager;
}
struct_io_manager g_volumeManager = MakeVolumeManager();

// libext2fs names what it opens by a string only: the name carries the
// address of the ChannelVolume, which lives while the file system is open.
std::string ChannelName(ChannelVolume& volume) {
  return CHANNEL_PREFIX + std::to_string(reinterpret_cast<std::uintptr_t>(&volume));
}

errcode_t OpenChannel(const char* pszName, int nFlags, io_channel* pChannel) {
  if (pszName == nullptr || std::strncmp(pszName, CHANNEL_PREFIX, sizeof CHANNEL_PREFIX - 1) != 0)
    return EXT2_ET_BAD_DEVICE_NAME;
  if ((nFlags & IO_FLAG_RW) != 0) return EXT2_ET_RO_FILSYS;
  const std::uintptr_t nAddress = std::strtoull(pszName + sizeof CHANNEL_PREFIX - 1, nullptr, 10);
  auto channel = std::make_unique<struct_io_channel>();
  channel->magic = EXT2_ET_MAGIC_IO_CHANNEL;
  channel->manager = &g_volumeManager;
  channel->name = ::strdup(pszName);
  if (channel->name == nullptr) return EXT2_ET_NO_MEMORY;
  channel->block_size = 1024;
  channel->refcount = 1;
  channel->private_data = reinterpret_cast<ChannelVolume*>(nAddress);
  *pChannel = channel.release();
  return 0;
}

// libext2fs's error codes as words.
std::string ExtError(errcode_t nError) {
  static std::once_flag tableAdded;
  std::call_once(tableAdded, [] { initialize_ext2_error_table(); });
  return error_message(nError);
}

// Why the superblock's size does not fit a volume of nVolumeBytes, or
// empty. Checked before libext2fs opens the file system, which allocates
// for every group the superblock counts.
std::string WhySizeDoesNotFit(const std::uint8_t* pSuper, std::uint64_t nVolumeBytes) {
  const std::uint32_t nLogBlockSize = Le32(pSuper + LOG_BLOCK_SIZE);
  if (nLogBlockSize > MAX_LOG_BLOCK_SIZE) return "the superblock's block size is out of range";
  const std::uint64_t nBlockBytes = std::uint64_t{1024} << nLogBlockSize;
  std::uint64_t nBlocks = Le32(pSuper + BLOCKS_COUNT_LO);
  if ((Le32(pSuper + FEATURE_INCOMPAT) & INCOMPAT_64BIT) != 0)
    nBlocks |= std::uint64_t{Le32(pSuper + BLOCKS_COUNT_HI)} << 32;
  if (nBlocks <= nVolumeBytes / nBlockBytes) return "";
  return "the file system (" + std::to_string(nBlocks > UINT64_MAX / nBlockBytes ? UINT64_MAX : nBlocks * nBlockBytes) +
         " bytes) is larger than its partition (" + std::to_string(nVolumeBytes) + " bytes)";
}

// Closes the file system when it goes.
struct FileSystemCloser {
  void operator()(struct_ext2_filsys* pFs) const { ext2fs_close_free(&pFs); }
};
using FileSystemHold = std::unique_ptr<struct_ext2_filsys, FileSystemCloser>;

// Why the open file system cannot be trusted to say what it uses, or empty.
std::string WhyNotTrusted(const ext2_filsys fs, std::uint64_t nVolumeBytes) {
  ext2_super_block* pSuper = fs->super;
  if (ext2fs_has_feature_journal_needs_recovery(pSuper))
    return "its journal has not been replayed (it was not cleanly unmounted)";
  if ((pSuper->s_state & EXT2_ERROR_FS) != 0) return "it is marked as having errors";
  if ((pSuper->s_state & EXT2_VALID_FS) == 0) return "it was not cleanly unmounted";
  const std::uint64_t nBlockBytes = fs->blocksize;
  const std::uint64_t nBlocks = ext2fs_blocks_count(pSuper);
  if (nBlocks == 0) return "the superblock counts no blocks";
  if (nBlocks > nVolumeBytes / nBlockBytes) return "the file system is larger than its partition";
  // mke2fs leaves out a last group too small to be worth its metadata, and
  // the part of a block at the partition's end; more than that is a file
  // system made for another partition.
  const std::uint64_t nSpare = nVolumeBytes - nBlocks * nBlockBytes;
  if (nSpare >= (std::uint64_t{pSuper->s_blocks_per_group} + 1) * nBlockBytes)
    return "the file system (" + std::to_string(nBlocks * nBlockBytes) + " bytes) is smaller than its partition (" +
           std::to_string(nVolumeBytes) + " bytes)";
  return "";
}

// The runs of blocks the block bitmap marks, into usage.
void AddMarkedBlocks(const ext2_filsys fs, CVolumeUsage& usage) {
  const std::uint64_t nBlockBytes = fs->blocksize;
  const blk64_t nFirst = fs->super->s_first_data_block;
  const blk64_t nLast = ext2fs_blocks_count(fs->super) - 1;
  usage.Use(0, nFirst * nBlockBytes);  // the boot block of a file system of 1 KiB blocks
  for (blk64_t nBlock = nFirst; nBlock <= nLast;) {
    blk64_t nUsed = 0;
    if (ext2fs_find_first_set_block_bitmap2(fs->block_map, nBlock, nLast, &nUsed) != 0) break;
    blk64_t nFree = 0;
    if (ext2fs_find_first_zero_block_bitmap2(fs->block_map, nUsed, nLast, &nFree) != 0) nFree = nLast + 1;
    usage.Use(nUsed * nBlockBytes, (nFree - nUsed) * nBlockBytes);
    nBlock = nFree;
  }
}

}  // namespace

int ReadExtUsage(const CVolumeRead& volume, CVolumeUsage& usage) {
  usage = {};
  if (!volume.Holds(SUPER_OFFSET, SUPERBLOCK_BYTES)) return 0;
  std::uint8_t super[SUPERBLOCK_BYTES];
  if (const int nError = volume.Read(SUPER_OFFSET, super, sizeof super)) return nError;
  if (Le16(super + MAGIC_OFFSET) != EXT_MAGIC) return 0;
  usage.verdict = CVolumeUsage::Verdict::eRead;
  if (std::string strWhy = WhySizeDoesNotFit(super, volume.Bytes()); !strWhy.empty()) {
    usage.Damaged(std::move(strWhy));
    return 0;
  }

  ChannelVolume channel{&volume, 0};
  const std::string strName = ChannelName(channel);
  ext2_filsys pFs = nullptr;
  errcode_t nExtError = ext2fs_open2(strName.c_str(), nullptr, EXT2_FLAG_64BITS | EXT2_FLAG_SKIP_MMP, 0, 0,
                                     &g_volumeManager, &pFs);
  FileSystemHold fs(nExtError == 0 ? pFs : nullptr);
  std::string strWhy;
  if (nExtError == 0) nExtError = ext2fs_check_desc(fs.get());
  if (nExtError == 0) strWhy = WhyNotTrusted(fs.get(), volume.Bytes());
  if (nExtError == 0 && strWhy.empty()) nExtError = ext2fs_read_block_bitmap(fs.get());
  if (channel.nDiskError != 0) return channel.nDiskError;
  if (nExtError != 0) strWhy = ExtError(nExtError);
  if (!strWhy.empty()) {
    usage.Damaged(std::move(strWhy));
    return 0;
  }
  AddMarkedBlocks(fs.get(), usage);
  const std::uint64_t nFsBytes = ext2fs_blocks_count(fs->super) * fs->blocksize;
  usage.Use(nFsBytes, volume.Bytes() - nFsBytes);
  return 0;
}
