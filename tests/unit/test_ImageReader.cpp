#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageFileFixture.h"
#include "imagefile/ImageReader.h"

namespace {

constexpr std::size_t IMAGE_BYTES = 3 * 1048576 + 4321;
// A chunk size that meets no block or frame boundary of the formats.
constexpr std::size_t ODD_CHUNK = 3 * 65536 + 7;

// Ends the test program with a message when reading a file takes longer
// than any file of these tests can take: a reader that loops forever fails
// the run instead of holding it up.
class CReadDeadline {
public:
  explicit CReadDeadline(std::string strWhat) : m_strWhat(std::move(strWhat)), m_thread([this] { Watch(); }) {}
  ~CReadDeadline() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_bDone = true;
    }
    m_done.notify_one();
    m_thread.join();
  }
  CReadDeadline(const CReadDeadline&) = delete;
  CReadDeadline& operator=(const CReadDeadline&) = delete;

private:
  static constexpr std::chrono::seconds LIMIT{60};

  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_done.wait_for(lock, LIMIT, [this] { return m_bDone; })) return;
    std::fprintf(stderr, "reading %s did not end within %lld s\n", m_strWhat.c_str(),
                 static_cast<long long>(LIMIT.count()));
    std::abort();
  }

  const std::string m_strWhat;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_bDone = false;
  std::thread m_thread;
};

struct ReadOutcome {
  int nOpen = 0;
  int nRead = 0;
  Bytes data;          // what the reader delivered
  std::string strDigest;
  int nSizingCalls = 0;
  CImageReader::SizingProgress fnSizing;
};

class ImageReaderTest : public ImageFileFixture {
protected:
  void SetUp() override {
    ImageFileFixture::SetUp();
    m_original = CardLikeBytes(IMAGE_BYTES);
    WriteFile("card.img", m_original);
  }

  // Opens strPath and reads it to the end or the first failure in ODD_CHUNK
  // reads, checking what a reader must keep to on the way.
  ReadOutcome ReadAll(const std::string& strPath, CImageReader& reader, bool bCancelSizing = false) {
    const CReadDeadline deadline(strPath);
    ReadOutcome outcome;
    std::uint64_t nLastDone = 0;
    outcome.nOpen = reader.Open(strPath, [&](std::uint64_t nFileDone, std::uint64_t nFileBytes, std::uint64_t) {
      ++outcome.nSizingCalls;
      EXPECT_GE(nFileDone, nLastDone);
      EXPECT_LE(nFileDone, nFileBytes);
      nLastDone = nFileDone;
      return !bCancelSizing;
    });
    if (outcome.nOpen != 0) return outcome;
    Bytes chunk(ODD_CHUNK);
    for (;;) {
      std::size_t nDone = 0;
      outcome.nRead = reader.Read(chunk.data(), chunk.size(), nDone);
      outcome.data.insert(outcome.data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(nDone));
      EXPECT_EQ(reader.Position(), outcome.data.size());
      if (outcome.nRead != 0 || nDone < chunk.size()) break;
    }
    outcome.strDigest = Md5Of(outcome.data);
    return outcome;
  }

  Bytes m_original;
};

struct FormatCase {
  const char* pszMake;     // makes the file "image" from "card.img"
  const char* pszDecode;   // the standard tool's decoding of "image" to standard output
  ImageFormat format;
  bool bSizeStored;        // the size comes from the file's records, without a decoding pass
};

// Every kind of file a user downloads or makes, named so that the name
// cannot be what tells the format.
const FormatCase FORMAT_CASES[] = {
    {"cp card.img image", "cat image", ImageFormat::Raw, true},
    {"xz -T0 --block-size=256KiB -c card.img > image", "xz -dc image", ImageFormat::Xz, true},
    {"xz -T1 -c card.img > image", "xz -dc image", ImageFormat::Xz, true},
    {"head -c 100000 card.img | xz -c > a && tail -c +100001 card.img | xz -T0 -c > b && cat a b > image",
     "xz -dc image", ImageFormat::Xz, true},
    {"xz --format=xz -c < card.img > image && head -c 8 /dev/zero >> image", "xz -dc image", ImageFormat::Xz, true},
    {"zstd -q -T0 -c card.img > image", "zstd -dc image", ImageFormat::Zstd, true},
    {"zstd -q -c < card.img > image", "zstd -dc image", ImageFormat::Zstd, false},
    {"head -c 77777 card.img > a && tail -c +77778 card.img > b && zstd -q a b && cat a.zst b.zst > image",
     "zstd -dc image", ImageFormat::Zstd, true},
    {"head -c 77777 card.img | zstd -q -c > a && tail -c +77778 card.img > b && zstd -q b && cat a b.zst > image",
     "zstd -dc image", ImageFormat::Zstd, false},
    // pzstd puts a skippable frame before each frame (two frames here); its
    // frames do not record their sizes.
    {"pzstd -q -1 -p 2 -c card.img > image", "zstd -dc image", ImageFormat::Zstd, false},
    // Skippable frames (any of their 16 magics) first, between frames and
    // last, an empty one among them.
    {"{ printf '_*M\\030\\004\\000\\000\\000note'; zstd -q -c card.img; } > image", "zstd -dc image",
     ImageFormat::Zstd, true},
    {"head -c 77777 card.img > a && tail -c +77778 card.img > b && zstd -q a b && "
     "{ printf 'P*M\\030\\000\\000\\000\\000'; cat a.zst; printf 'Q*M\\030\\002\\000\\000\\000hi'; cat b.zst; "
     "printf 'P*M\\030\\000\\000\\000\\000'; } > image",
     "zstd -dc image", ImageFormat::Zstd, true},
    {"gzip -c card.img > image", "gzip -dc image", ImageFormat::Gzip, false},
    {"head -c 1000000 card.img | gzip -c > image && tail -c +1000001 card.img | gzip -1 -c >> image",
     "gzip -dc image", ImageFormat::Gzip, false},
    {"gzip -c card.img > image && head -c 512 /dev/zero >> image", "gzip -dc image", ImageFormat::Gzip, false},
    {"bzip2 -c card.img > image", "bzip2 -dc image", ImageFormat::Bzip2, false},
    {"head -c 500000 card.img | bzip2 -c > image && tail -c +500001 card.img | bzip2 -c >> image",
     "bzip2 -dc image", ImageFormat::Bzip2, false},
    {"zip -q image.zip card.img && mv image.zip image", "unzip -p image", ImageFormat::Zip, true},
    {"zip -q -0 image.zip card.img && mv image.zip image", "unzip -p image", ImageFormat::Zip, true},
    {"zip -q - - < card.img > image", "unzip -p image", ImageFormat::Zip, true},
    // A folder zipped whole: the folder's own entry is no file.
    {"rm -rf d && mkdir d && cp card.img d/ && zip -q -r image.zip d && mv image.zip image",
     "unzip -p image d/card.img", ImageFormat::Zip, true},
    // As macOS zips a file, and a folder: AppleDouble files beside the image
    // or in a __MACOSX folder, before or after it, and the Finder's .DS_Store.
    {"rm -rf __MACOSX && mkdir __MACOSX && printf '\\000\\005\\026\\007' > __MACOSX/._card.img && "
     "zip -q -r image.zip card.img __MACOSX && mv image.zip image",
     "unzip -p image card.img", ImageFormat::Zip, true},
    {"rm -rf __MACOSX m && mkdir -p __MACOSX/m m && printf x > __MACOSX/m/._card.img && cp card.img m/ && "
     "printf y > m/.DS_Store && printf z > m/._card.img && zip -q -r image.zip __MACOSX m && mv image.zip image",
     "unzip -p image m/card.img", ImageFormat::Zip, true},
};

TEST_F(ImageReaderTest, DeliversWhatTheStandardToolsDecode) {
  for (const FormatCase& c : FORMAT_CASES) {
    SCOPED_TRACE(c.pszMake);
    Shell(std::string("rm -f image a b a.zst b.zst && ") + c.pszMake);
    const std::string strToolDigest = ToolDigest(c.pszDecode);
    ASSERT_EQ(strToolDigest, Md5Of(m_original));
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(PathOf("image"), reader);
    ASSERT_EQ(outcome.nOpen, 0) << reader.Failure().strDetail;
    EXPECT_EQ(outcome.nRead, 0) << reader.Failure().strDetail;
    EXPECT_EQ(reader.Format(), c.format);
    EXPECT_EQ(reader.Size(), IMAGE_BYTES);
    EXPECT_EQ(outcome.data.size(), IMAGE_BYTES);
    EXPECT_EQ(outcome.strDigest, strToolDigest);
    EXPECT_EQ(outcome.nSizingCalls > 0, !c.bSizeStored) << "a decoding pass ran where none was needed, or none ran";
  }
}

TEST_F(ImageReaderTest, MultiBlockXzFixtureHasSeveralBlocks) {
  // The decoder runs on all cores only for files of several blocks; make
  // sure the fixture of that case is one.
  Shell("xz -T0 --block-size=256KiB -c card.img > image");
  const std::string strList = Shell("xz --robot -lv image | grep -c '^block'");
  EXPECT_GT(std::stoi(strList), 4);
}

TEST_F(ImageReaderTest, PzstdFixtureHasSeveralFramesEachAfterASkippableFrame) {
  Shell("pzstd -q -1 -p 2 -c card.img > image");
  const std::string strFrames = Shell("zstd -lv image 2>/dev/null | sed -n 's/^# Zstandard Frames: //p'");
  const std::string strSkippable = Shell("zstd -lv image 2>/dev/null | sed -n 's/^# Skippable Frames: //p'");
  EXPECT_GT(std::stoi(strFrames), 1);
  EXPECT_EQ(strSkippable, strFrames);
}

TEST_F(ImageReaderTest, SkippableFramesFirstMakeAZstdFileOnlyBeforeAZstdFrameOrTheEnd) {
  struct {
    const char* pszMake;
    ImageFormat format;
    ImageProblem problem;  // of Open or the reads
  } const cases[] = {
      // What zstd -d takes for an empty image.
      {"printf 'P*M\\030\\000\\000\\000\\000' > image", ImageFormat::Zstd, ImageProblem::None},
      // zstd -d: "premature end".
      {"printf 'P*M\\030\\010\\000\\000\\000abc' > image", ImageFormat::Zstd, ImageProblem::Truncated},
      // No tool reads this as compressed: its bytes are the image.
      {"{ printf 'P*M\\030\\000\\000\\000\\000'; xz -c card.img; } > image", ImageFormat::Raw, ImageProblem::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMake);
    Shell(std::string("rm -f image && ") + c.pszMake);
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(PathOf("image"), reader);
    EXPECT_EQ(reader.Format(), c.format);
    EXPECT_EQ(reader.Failure().problem, c.problem) << reader.Failure().strDetail;
    if (c.format == ImageFormat::Raw) {
      EXPECT_EQ(outcome.data, ReadWholeFile(PathOf("image")));
    } else if (c.problem == ImageProblem::None) {
      EXPECT_EQ(reader.Size(), 0u);
      EXPECT_TRUE(outcome.data.empty());
    }
  }
}

// Small files whose headers mislead a careless reader (see the README of
// their folder): each gives what the standard tool gives, or is refused
// with a reason before any of its image is handed on.
struct MisleadingCase {
  const char* pszName;
  const char* pszDecode;  // the standard tool's decoding of the file to standard output
  const char* pszMd5;     // of what the tool and the reader deliver; nullptr when the reader refuses
  ImageFormat format;
  ImageProblem refusal;
  bool bOpenRefuses;      // the headers or the sizing pass show the fault: Open refuses the file
};

const MisleadingCase MISLEADING_CASES[] = {
    {"timeout-zstd-empty-skippable-frame.zst", "zstd -dc", "ddb63632963b49fd83067da08138ef91", ImageFormat::Zstd,
     ImageProblem::None, false},
    {"wrong-digest-zstd-skippable-hidden-frames.zst", "zstd -dc", "79890224ee8a4d79c16c5ded1a661296",
     ImageFormat::Zstd, ImageProblem::None, false},
    {"wrong-digest-pzstd-read-as-raw.zst", "zstd -dc", "0d3d541023b4de3c49266a9a4bcc3192", ImageFormat::Zstd,
     ImageProblem::None, false},
    // zstd -d refuses windows past 128 MiB unless told to take the memory.
    {"oom-zstd-window-2GiB.zst", "zstd -dc", nullptr, ImageFormat::Zstd, ImageProblem::Unsupported, true},
    {"oom-xz-block-header-claims-3GiB.xz", "xz -dc", nullptr, ImageFormat::Xz, ImageProblem::Damaged, true},
    // Frame headers that record more than their blocks can hold (64 MiB
    // each, which zstd -d takes for nothing without a word; 2^63 each, which
    // would add up to 0).
    {"mem-zstd-two-frames-claim-64MiB.zst", "zstd -dc", nullptr, ImageFormat::Zstd, ImageProblem::Damaged, true},
    {"wrap-zstd-two-frames-claim-2pow63.zst", "zstd -dc", nullptr, ImageFormat::Zstd, ImageProblem::Damaged, true},
    // xz -d takes the 2 GiB it asks for; the reader takes no more than a
    // bounded amount for any file. The index records the size, so only
    // decoding meets the dictionary.
    {"mem-xz-dictionary-2GiB.xz", "xz -dc", nullptr, ImageFormat::Xz, ImageProblem::Unsupported, false},
};

TEST_F(ImageReaderTest, MisleadingFilesGiveWhatTheToolsGiveOrAreRefused) {
  for (const MisleadingCase& c : MISLEADING_CASES) {
    SCOPED_TRACE(c.pszName);
    const std::string strPath = std::string(VODRAK_FIXTURES_DIR) + "/images/" + c.pszName;
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(strPath, reader);
    EXPECT_EQ(reader.Format(), c.format);
    if (c.pszMd5) {
      EXPECT_EQ(ToolDigest(std::string(c.pszDecode) + " '" + strPath + "'"), c.pszMd5);
      ASSERT_EQ(outcome.nOpen, 0) << reader.Failure().strDetail;
      EXPECT_EQ(outcome.nRead, 0) << reader.Failure().strDetail;
      EXPECT_EQ(reader.Size(), outcome.data.size());
      EXPECT_EQ(outcome.strDigest, c.pszMd5);
    } else {
      EXPECT_NE(outcome.nOpen != 0 ? outcome.nOpen : outcome.nRead, 0);
      EXPECT_EQ(outcome.nOpen != 0, c.bOpenRefuses);
      EXPECT_EQ(reader.Failure().problem, c.refusal) << reader.Failure().strDetail;
      EXPECT_FALSE(reader.Failure().strDetail.empty());
      EXPECT_TRUE(outcome.data.empty());
    }
  }
}

// The peak of the process's address space, or its present size, in bytes
// (pszField "VmPeak:" or "VmSize:" of /proc/self/status).
std::uint64_t AddressSpaceBytes(const char* pszField) {
  std::ifstream status("/proc/self/status");
  for (std::string strLine; std::getline(status, strLine);) {
    if (strLine.rfind(pszField, 0) == 0) return std::stoull(strLine.substr(std::strlen(pszField))) * 1024;
  }
  return 0;
}

// Headers that ask for GiBs (a window, a dictionary, a block's size) do
// not make the reader take them: reading each file in a process of its own
// grows that process's address space by far less than the file asks for,
// and less than the reader's bound on what any file may make it take, with
// room for its threads' stacks.
TEST_F(ImageReaderTest, HeadersAskingForGiBsDoNotGetThem) {
  // A process started afresh for each file: a fork of this one, whose
  // sanitizers run threads of their own, could not start the reader's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::uint64_t LIMIT = 512u << 20;
  for (const char* pszName :
       {"oom-zstd-window-2GiB.zst", "oom-xz-block-header-claims-3GiB.xz", "mem-xz-dictionary-2GiB.xz"}) {
    SCOPED_TRACE(pszName);
    const std::string strPath = std::string(VODRAK_FIXTURES_DIR) + "/images/" + pszName;
    EXPECT_EXIT(
        {
          const std::uint64_t nBefore = AddressSpaceBytes("VmSize:");
          CImageReader reader;
          ReadAll(strPath, reader);
          const std::uint64_t nGrowth = AddressSpaceBytes("VmPeak:") - nBefore;
          std::fprintf(stderr, "the address space grew by %llu MiB\n", static_cast<unsigned long long>(nGrowth >> 20));
          std::_Exit(nGrowth < LIMIT ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "grew by");
  }
}

// Damage in the middle of the compressed data, or a file cut short: a read
// failure where the data broke, and nothing after it delivered.
struct BrokenCase {
  const char* pszMake;
  const char* pszTest;  // the standard tool's own check, which must fail too
};

const BrokenCase DAMAGED_CASES[] = {
    {"xz -T0 --block-size=256KiB -c card.img > image", "xz -t image"},
    {"zstd -q -c card.img > image", "zstd -q -t image"},
    {"gzip -c card.img > image", "gzip -t image"},
    {"bzip2 -c card.img > image", "bzip2 -t image"},
    {"zip -q image.zip card.img && mv image.zip image", "unzip -tq image"},
};

void Damage(const std::string& strPath) {
  std::fstream file(strPath, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(0, std::ios::end);
  const std::streamoff nSize = file.tellg();
  for (std::streamoff nAt = nSize / 2; nAt < nSize / 2 + 64; nAt += 8) {
    file.seekg(nAt);
    const int nByte = file.get();
    file.seekp(nAt);
    file.put(static_cast<char>(nByte ^ 0x5A));
  }
}

// Keeps the first nPercent of the file at strPath.
void Cut(const std::string& strPath, int nPercent) {
  std::filesystem::resize_file(strPath, std::filesystem::file_size(strPath) * static_cast<unsigned>(nPercent) / 100);
}

TEST_F(ImageReaderTest, DamagedFilesFailWhereTheDataBreaks) {
  for (const BrokenCase& c : DAMAGED_CASES) {
    SCOPED_TRACE(c.pszMake);
    Shell(std::string("rm -f image && ") + c.pszMake);
    Damage(PathOf("image"));
    ASSERT_NE(std::system(("cd '" + m_dir.string() + "' && " + c.pszTest + " >/dev/null 2>&1").c_str()), 0);
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(PathOf("image"), reader);
    const ImageFailure failure = reader.Failure();
    EXPECT_TRUE(outcome.nOpen != 0 || outcome.nRead != 0);
    EXPECT_EQ(failure.problem, ImageProblem::Damaged) << failure.strDetail;
    EXPECT_EQ(failure.nError, EBADMSG);
    EXPECT_FALSE(failure.strDetail.empty());
    // The break lies inside the image. The formats check their data block
    // by block, so bytes of the damaged block may have gone out before it.
    EXPECT_GT(failure.nOffset, 0u);
    EXPECT_LT(failure.nOffset, IMAGE_BYTES);
    EXPECT_EQ(outcome.data.size(), outcome.nOpen == 0 ? failure.nOffset : 0u);
    // Reading on after a failure fails alike.
    Bytes chunk(16);
    std::size_t nDone = 1;
    if (outcome.nOpen == 0) {
      EXPECT_EQ(reader.Read(chunk.data(), chunk.size(), nDone), EBADMSG);
      EXPECT_EQ(nDone, 0u);
    }
  }
}

TEST_F(ImageReaderTest, TruncatedFilesFailWhereTheyEnd) {
  for (const BrokenCase& c : DAMAGED_CASES) {
    SCOPED_TRACE(c.pszMake);
    Shell(std::string("rm -f image && ") + c.pszMake);
    Cut(PathOf("image"), 50);
    ASSERT_NE(std::system(("cd '" + m_dir.string() + "' && " + c.pszTest + " >/dev/null 2>&1").c_str()), 0);
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(PathOf("image"), reader);
    const ImageFailure failure = reader.Failure();
    EXPECT_TRUE(outcome.nOpen != 0 || outcome.nRead != 0);
    ASSERT_TRUE(failure.problem == ImageProblem::Truncated || failure.problem == ImageProblem::Damaged)
        << failure.strDetail;
    EXPECT_LT(failure.nOffset, IMAGE_BYTES);
    EXPECT_EQ(outcome.data.size(), outcome.nOpen == 0 ? failure.nOffset : 0u);
    EXPECT_TRUE(std::equal(outcome.data.begin(), outcome.data.end(), m_original.begin()));
  }
}

TEST_F(ImageReaderTest, StreamFormatsPlaceTheEndOfATruncatedFile) {
  // Without a directory to lose, the decoders get as far as the data goes:
  // the break is well past the start.
  for (const char* pszMake : {"xz -T0 --block-size=256KiB -c card.img > image", "zstd -q -c card.img > image",
                              "gzip -c card.img > image", "bzip2 -c card.img > image"}) {
    SCOPED_TRACE(pszMake);
    Shell(std::string("rm -f image && ") + pszMake);
    Cut(PathOf("image"), 60);
    CImageReader reader;
    ReadAll(PathOf("image"), reader);
    EXPECT_EQ(reader.Failure().problem, ImageProblem::Truncated) << reader.Failure().strDetail;
    EXPECT_GT(reader.Failure().nOffset, IMAGE_BYTES / 4);
  }
}

TEST_F(ImageReaderTest, ZipArchivesThatAreNotOneFileAreRefused) {
  struct {
    const char* pszMake;
    ImageProblem problem;
    int nError;
  } const cases[] = {
      {"cp card.img second.img && zip -q image.zip card.img second.img", ImageProblem::ZipSeveralFiles, EINVAL},
      {"mkdir f && cp card.img f/a.img && cp card.img f/b.img && zip -q -r image.zip f",
       ImageProblem::ZipSeveralFiles, EINVAL},
      {"mkdir e && zip -q -r image.zip e", ImageProblem::ZipNoFile, EINVAL},
      {"mkdir __MACOSX && printf x > __MACOSX/._card.img && zip -q -r image.zip __MACOSX", ImageProblem::ZipNoFile,
       EINVAL},
      {"printf 'PK\\005\\006' > image.zip && head -c 18 /dev/zero >> image.zip", ImageProblem::ZipNoFile, EINVAL},
      // A link's entry holds the link's target, not an image.
      {"ln -s card.img link && zip -q -y image.zip link", ImageProblem::ZipOtherEntry, EINVAL},
      {"zip -q -P secret image.zip card.img", ImageProblem::Encrypted, ENOTSUP},
      {"mkdir e && cp card.img e/ && zip -q -r -P secret image.zip e", ImageProblem::Encrypted, ENOTSUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMake);
    Shell(std::string("rm -rf image.zip e f __MACOSX link second.img && ") + c.pszMake);
    CImageReader reader;
    EXPECT_EQ(reader.Open(PathOf("image.zip")), c.nError);
    EXPECT_EQ(reader.Failure().problem, c.problem) << reader.Failure().strDetail;
    EXPECT_EQ(reader.Format(), ImageFormat::Zip);
  }
}

TEST_F(ImageReaderTest, CancellingTheSizingPassFailsOpen) {
  Shell("gzip -c card.img > image");
  CImageReader reader;
  const ReadOutcome outcome = ReadAll(PathOf("image"), reader, true);
  EXPECT_EQ(outcome.nOpen, ECANCELED);
  EXPECT_EQ(outcome.nSizingCalls, 1);
  EXPECT_EQ(reader.Failure().problem, ImageProblem::Cancelled);
}

TEST_F(ImageReaderTest, AFailingFileReadCarriesTheSystemsCode) {
  for (const char* pszMake : {"cp card.img image", "xz -T0 --block-size=256KiB -c card.img > image",
                              "zstd -q -c card.img > image", "gzip -c card.img > image",
                              "zip -q image.zip card.img && mv image.zip image"}) {
    SCOPED_TRACE(pszMake);
    Shell(std::string("rm -f image && ") + pszMake);
    SimFileFaults& faults = m_sim.FileFaults(PathOf("image"));
    faults.nReadFailAt = std::filesystem::file_size(PathOf("image")) / 2;
    faults.nReadError = ENXIO;
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(PathOf("image"), reader);
    EXPECT_TRUE(outcome.nOpen == ENXIO || outcome.nRead == ENXIO);
    EXPECT_EQ(reader.Failure().problem, ImageProblem::ReadFailed);
    EXPECT_EQ(reader.Failure().nError, ENXIO);
    EXPECT_EQ(reader.Failure().strDetail, m_sim.ErrorText(ENXIO));
    EXPECT_EQ(outcome.data.size(), outcome.nOpen == 0 ? reader.Failure().nOffset : 0u);
    EXPECT_TRUE(std::equal(outcome.data.begin(), outcome.data.end(), m_original.begin()));
    faults = SimFileFaults{};
  }
}

TEST_F(ImageReaderTest, AMissingFileFailsOpenWithTheSystemsCode) {
  CImageReader reader;
  EXPECT_EQ(reader.Open(PathOf("absent.img.xz")), ENOENT);
  EXPECT_EQ(reader.Failure().problem, ImageProblem::ReadFailed);
}

TEST_F(ImageReaderTest, EmptyImagesHaveSizeZero) {
  for (const char* pszMake : {": > image", "xz -c < /dev/null > image", "zstd -q -c < /dev/null > image",
                              "gzip -c < /dev/null > image", "bzip2 -c < /dev/null > image"}) {
    SCOPED_TRACE(pszMake);
    Shell(std::string("rm -f image && ") + pszMake);
    CImageReader reader;
    const ReadOutcome outcome = ReadAll(PathOf("image"), reader);
    EXPECT_EQ(outcome.nOpen, 0) << reader.Failure().strDetail;
    EXPECT_EQ(outcome.nRead, 0) << reader.Failure().strDetail;
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_TRUE(outcome.data.empty());
  }
}

}  // namespace
