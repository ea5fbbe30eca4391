#include <algorithm>
#include <cstring>

#include "imagefile/ImageEncoder.h"

namespace {

// Blocks of the file that may become holes; file systems allocate in
// blocks of this size or a multiple of it.
constexpr std::uint64_t HOLE_BLOCK = 4096;

bool AllZero(const std::uint8_t* pData, std::size_t nBytes) {
  return nBytes == 0 || (pData[0] == 0 && std::memcmp(pData, pData + 1, nBytes - 1) == 0);
}

// A raw image whose all-zero blocks stay holes: the file reads exactly as
// if every byte had been written, but an empty card's image takes little
// space. The image is cut at block boundaries of the file, and each run of
// blocks with data goes out in one write.
class CSparseRawEncoder : public CImageEncoder {
public:
  explicit CSparseRawEncoder(CFileOutput& output) : m_output(output) {}

  int Encode(const std::uint8_t* pData, std::size_t nBytes) override {
    std::size_t nRun = 0;  // bytes with data before pData, not yet written
    while (nBytes > 0) {
      const std::uint64_t nEnd = m_output.End() + nRun;
      const std::size_t nBlock = static_cast<std::size_t>(std::min<std::uint64_t>(HOLE_BLOCK - nEnd % HOLE_BLOCK, nBytes));
      if (AllZero(pData + nRun, nBlock)) {
        if (const int nError = WriteRun(pData, nRun); nError != 0) return nError;
        pData += nRun;
        nRun = 0;
        m_output.Skip(nBlock);
        pData += nBlock;
      } else {
        nRun += nBlock;
      }
      nBytes -= nBlock;
    }
    return WriteRun(pData, nRun);
  }

  // Zeros are stepped over: the file gets a hole, not a write.
  int Zeros(std::uint64_t nBytes) override {
    m_output.Skip(nBytes);
    return 0;
  }

  // Trailing holes still count towards the file's size.
  int Finish() override { return m_output.SetSize(); }

private:
  int WriteRun(const std::uint8_t* pData, std::size_t nRun) { return nRun == 0 ? 0 : m_output.Append(pData, nRun); }

  CFileOutput& m_output;
};

}  // namespace

std::unique_ptr<CImageEncoder> MakeSparseRawEncoder(CFileOutput& output) {
  return std::make_unique<CSparseRawEncoder>(output);
}
