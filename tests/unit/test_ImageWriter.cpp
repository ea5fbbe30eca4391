#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "ImageFileFixture.h"
#include "imagefile/ImageFormatRegistry.h"
#include "imagefile/ImageReader.h"
#include "imagefile/ImageWriter.h"

namespace {

constexpr std::size_t IMAGE_BYTES = 2 * 1048576 + 3 * 512;
// Backup's chunks: 100 sectors of 512 bytes, which meet no 4 KiB boundary.
constexpr std::size_t CHUNK = 51200;

class ImageWriterTest : public ImageFileFixture {
protected:
  // Writes data to strPath in CHUNK pieces; the first failure, or Finish's.
  int WriteImage(const std::string& strPath, const Bytes& data, std::uint64_t nExpected) {
    CImageWriter writer;
    if (const int nError = writer.Create(strPath, nExpected); nError != 0) return nError;
    for (std::size_t nAt = 0; nAt < data.size(); nAt += CHUNK) {
      const std::size_t nBytes = std::min(CHUNK, data.size() - nAt);
      if (const int nError = writer.Write(data.data() + nAt, nBytes); nError != 0) return nError;
    }
    return writer.Finish();
  }
};

TEST_F(ImageWriterTest, TheNameChoosesTheFormatAndTheToolsReadItBack) {
  struct {
    const char* pszName;
    const char* pszDecode;
    ImageFormat format;
  } const cases[] = {
      {"card.img.zst", "zstd -dc card.img.zst", ImageFormat::Zstd},
      {"CARD.IMG.ZST", "zstd -dc CARD.IMG.ZST", ImageFormat::Zstd},
      {"card.img.xz", "xz -dc card.img.xz", ImageFormat::Xz},
      {"card.img.gz", "gzip -dc card.img.gz", ImageFormat::Gzip},
      {"card.img.bz2", "bzip2 -dc card.img.bz2", ImageFormat::Bzip2},
      {"card.img.zip", "unzip -p card.img.zip card.img", ImageFormat::Zip},
      {"Card.Img.ZIP", "unzip -p Card.Img.ZIP Card.Img", ImageFormat::Zip},
      {"card.vrk", "cat card.vrk", ImageFormat::Raw},
      {"card.zst.img", "cat card.zst.img", ImageFormat::Raw},
  };
  const Bytes data = CardLikeBytes(IMAGE_BYTES);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_EQ(WriteImage(PathOf(c.pszName), data, data.size()), 0);
    EXPECT_EQ(ToolDigest(c.pszDecode), Md5Of(data));
    // Read back by content: the format, and the size known without a
    // decoding pass (zstd records it in its frame header).
    CImageReader reader;
    bool bDecodedForSize = false;
    ASSERT_EQ(reader.Open(PathOf(c.pszName), [&](std::uint64_t, std::uint64_t, std::uint64_t) {
      bDecodedForSize = true;
      return true;
    }), 0) << reader.Failure().strDetail;
    EXPECT_EQ(reader.Format(), c.format);
    EXPECT_EQ(reader.Size(), data.size());
    EXPECT_EQ(bDecodedForSize, c.format == ImageFormat::Gzip || c.format == ImageFormat::Bzip2);
    std::filesystem::remove(PathOf(c.pszName));
  }
}

// A zip archive holds the image as its one file, named after the archive,
// and passes unzip's own test.
TEST_F(ImageWriterTest, ZipArchivesHoldOneFileNamedAfterTheArchive) {
  const Bytes data = CardLikeBytes(IMAGE_BYTES);
  ASSERT_EQ(WriteImage(PathOf("card.img.zip"), data, data.size()), 0);
  EXPECT_EQ(Shell("unzip -Z1 card.img.zip"), "card.img\n");
  EXPECT_EQ(Shell("unzip -tq card.img.zip"), "No errors detected in compressed data of card.img.zip.\n");
}

TEST_F(ImageWriterTest, EmptyImagesReadBackEmpty) {
  for (const char* pszName : {"card.vrk", "card.img.zst", "card.img.xz", "card.img.gz", "card.img.bz2", "card.img.zip"}) {
    SCOPED_TRACE(pszName);
    ASSERT_EQ(WriteImage(PathOf(pszName), Bytes{}, 0), 0);
    CImageReader reader;
    ASSERT_EQ(reader.Open(PathOf(pszName)), 0) << reader.Failure().strDetail;
    EXPECT_EQ(reader.Size(), 0u);
    std::uint8_t byte = 0;
    std::size_t nDone = 1;
    EXPECT_EQ(reader.Read(&byte, 1, nDone), 0) << reader.Failure().strDetail;
    EXPECT_EQ(nDone, 0u);
  }
}

// A large zstd image is written in frames that read back on all cores;
// each frame is checked before any of its bytes go out, so a damaged one
// stops the image exactly at its start.
TEST_F(ImageWriterTest, LargeZstdImagesReadBackFrameByFrame) {
  constexpr std::uint64_t FRAME = 16 << 20;
  const Bytes data = CardLikeBytes(2 * FRAME + 123457);
  const std::string strPath = PathOf("card.img.zst");
  ASSERT_EQ(WriteImage(strPath, data, data.size()), 0);
  EXPECT_EQ(std::stoi(Shell("zstd -lv card.img.zst 2>/dev/null | sed -n 's/^# Zstandard Frames: *//p'")), 3);
  EXPECT_EQ(ToolDigest("zstd -dc card.img.zst"), Md5Of(data));
  {
    CImageReader reader;
    ASSERT_EQ(reader.Open(strPath), 0) << reader.Failure().strDetail;
    Bytes back(data.size() + 1);
    std::size_t nDone = 0;
    EXPECT_EQ(reader.Read(back.data(), back.size(), nDone), 0) << reader.Failure().strDetail;
    back.resize(nDone);
    EXPECT_EQ(Md5Of(back), Md5Of(data));
  }
  // Damage inside the second frame.
  Shell("printf 'XXXXXXXX' | dd of=card.img.zst bs=1 seek=" +
        std::to_string(std::filesystem::file_size(strPath) * 3 / 4) + " conv=notrunc status=none");
  CImageReader reader;
  ASSERT_EQ(reader.Open(strPath), 0) << reader.Failure().strDetail;
  Bytes back(1 << 20);
  Bytes delivered;
  std::size_t nDone = 0;
  int nError = 0;
  while ((nError = reader.Read(back.data(), back.size(), nDone)) == 0 && nDone > 0)
    delivered.insert(delivered.end(), back.begin(), back.begin() + static_cast<std::ptrdiff_t>(nDone));
  EXPECT_EQ(nError, EBADMSG) << reader.Failure().strDetail;
  EXPECT_EQ(reader.Failure().nOffset, FRAME) << reader.Failure().strDetail;
  EXPECT_EQ(delivered.size(), FRAME);
  EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), data.begin()));
}

TEST_F(ImageWriterTest, ZstdWithoutAKnownSizeStillDecodes) {
  const Bytes data = CardLikeBytes(IMAGE_BYTES);
  ASSERT_EQ(WriteImage(PathOf("card.img.zst"), data, 0), 0);
  EXPECT_EQ(ToolDigest("zstd -dc card.img.zst"), Md5Of(data));
}

std::uint64_t AllocatedBytes(const std::string& strPath) {
  struct stat st {};
  ::stat(strPath.c_str(), &st);
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

TEST_F(ImageWriterTest, RawImagesLeaveZeroRunsAsHoles) {
  // A mostly empty card: data at the start, in the middle at an odd place,
  // and zeros to the very end, written in chunks that meet no 4 KiB edge.
  Bytes data(16 * 1048576);
  const Bytes start = CardLikeBytes(300000);
  std::copy(start.begin(), start.end(), data.begin());
  const Bytes middle = CardLikeBytes(123457);
  std::copy(middle.begin(), middle.end(), data.begin() + 9 * 1048576 + 777);
  const std::string strPath = PathOf("card.vrk");
  ASSERT_EQ(WriteImage(strPath, data, data.size()), 0);
  EXPECT_EQ(std::filesystem::file_size(strPath), data.size());
  EXPECT_EQ(ReadWholeFile(strPath), data);
  // Allocated space is the data's, rounded to blocks, not the card's.
  EXPECT_LT(AllocatedBytes(strPath), 2 * 1048576u);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::SetFileSize), 1);
}

// A block of the file whose only data is one byte at its very edge is no
// hole: the byte comes back wherever it lies against the file's blocks and
// the chunks the image arrives in (chunks of 51,200 bytes cut blocks in two).
TEST_F(ImageWriterTest, RawImagesKeepALoneByteAtTheEdgeOfABlock) {
  constexpr std::size_t BLOCK = 4096;
  constexpr std::size_t IMAGE = 4 * CHUNK + 3 * 512;  // ends inside a block
  struct {
    const char* pszWhere;
    std::size_t nAt;
  } const cases[] = {
      {"first byte of the image", 0},
      {"last byte of the first block", BLOCK - 1},
      {"first byte of a later block", 5 * BLOCK},
      {"last byte of a later block", 6 * BLOCK - 1},
      {"last byte of a chunk, inside a block", CHUNK - 1},
      {"first byte of a chunk, inside a block", CHUNK},
      {"first byte of a block cut by a chunk's end", CHUNK / BLOCK * BLOCK},
      {"last byte of a block cut by a chunk's end", (CHUNK / BLOCK + 1) * BLOCK - 1},
      {"last byte of the last whole block", IMAGE / BLOCK * BLOCK - 1},
      {"last byte of the image", IMAGE - 1},
  };
  const std::string strPath = PathOf("card.vrk");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhere);
    Bytes data(IMAGE, 0);
    data[c.nAt] = 0xA5;
    ASSERT_EQ(WriteImage(strPath, data, data.size()), 0);
    const Bytes back = ReadWholeFile(strPath);
    ASSERT_EQ(back.size(), data.size());
    const auto nSame = std::mismatch(back.begin(), back.end(), data.begin()).first - back.begin();
    EXPECT_EQ(static_cast<std::size_t>(nSame), data.size()) << "the file and the image differ from byte " << nSame;
  }
}

TEST_F(ImageWriterTest, AllZeroAndNoZeroImagesComeOutWhole) {
  for (const Bytes& data : {Bytes(IMAGE_BYTES, 0), Bytes(IMAGE_BYTES, 0xFF), Bytes{}}) {
    const std::string strPath = PathOf("card.vrk");
    ASSERT_EQ(WriteImage(strPath, data, data.size()), 0);
    EXPECT_EQ(ReadWholeFile(strPath), data);
  }
}

TEST_F(ImageWriterTest, FailuresOfTheFileReachTheCallerWithTheSystemsCode) {
  const Bytes data = CardLikeBytes(IMAGE_BYTES);
  for (const char* pszName : {"card.vrk", "card.img.zst", "card.img.xz", "card.img.gz", "card.img.bz2",
                              "card.img.zip"}) {
    SCOPED_TRACE(pszName);
    const std::string strPath = PathOf(pszName);
    m_sim.FileFaults(strPath).nWriteFailAt = 4096;
    m_sim.FileFaults(strPath).nWriteError = ENOSPC;
    EXPECT_EQ(WriteImage(strPath, data, data.size()), ENOSPC);
    m_sim.FileFaults(strPath) = SimFileFaults{};
    m_sim.FileFaults(strPath).nSyncError = EIO;
    EXPECT_EQ(WriteImage(strPath, data, data.size()), EIO);
    m_sim.FileFaults(strPath) = SimFileFaults{};
  }
}

TEST_F(ImageWriterTest, ATrailingHoleBeyondAFullDiskFails) {
  // Only zeros after the data: the file's size is set last, and a file
  // system that cannot take it says so.
  Bytes data(IMAGE_BYTES, 0);
  data[0] = 1;
  const std::string strPath = PathOf("card.vrk");
  m_sim.FileFaults(strPath).nWriteFailAt = 1048576;
  m_sim.FileFaults(strPath).nWriteError = EFBIG;
  EXPECT_EQ(WriteImage(strPath, data, data.size()), EFBIG);
}

// The name's ending chooses the format; a name that ends like a compressed
// file of another kind, or whose image would be named so once decompressed,
// gets no file at all rather than a raw image under a compressed name.
TEST_F(ImageWriterTest, NamesOfFormatsNotWrittenGetNoFile) {
  const std::pair<const char*, std::optional<ImageFormat>> cases[] = {
      {"card.img", ImageFormat::Raw},          {"card.7z.img", ImageFormat::Raw},
      {"card", ImageFormat::Raw},              {"card.img.bz2", ImageFormat::Bzip2},
      {"card.img.Zip", ImageFormat::Zip},      {"card.img.zst", ImageFormat::Zstd},
      {"card.img.7z", std::nullopt},           {"card.img.lz4", std::nullopt},
      {"card.img.lzma", std::nullopt},         {"card.img.lz", std::nullopt},
      {"card.img.zz", std::nullopt},           {"card.img.Z", std::nullopt},
      {"card.tar", std::nullopt},              {"card.TGZ", std::nullopt},
      {"card.tar.gz", std::nullopt},           {"card.tar.zst", std::nullopt},
      {"card.img.gz.gz", std::nullopt},        {"card.zst.xz", std::nullopt},
  };
  for (const auto& [pszName, format] : cases) {
    SCOPED_TRACE(pszName);
    EXPECT_EQ(WrittenImageFormat(PathOf(pszName)), format);
    if (format) continue;
    CImageWriter writer;
    EXPECT_EQ(writer.Create(PathOf(pszName), 0), ENOTSUP);
    EXPECT_FALSE(std::filesystem::exists(PathOf(pszName)));
  }
  EXPECT_EQ(WrittenFormats(), "zstd (.zst), xz (.xz), gzip (.gz), bzip2 (.bz2), zip (.zip)");
}

TEST_F(ImageWriterTest, ACreateFailureIsTheSystemsCode) {
  CImageWriter writer;
  EXPECT_EQ(writer.Create(PathOf("missing/card.img.zst"), 0), ENOENT);
  EXPECT_EQ(writer.Write("x", 1), EBADF);
  EXPECT_EQ(writer.Finish(), EBADF);
}

}  // namespace
