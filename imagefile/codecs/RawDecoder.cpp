/*
 * Reads an uncompressed image by offset from a CCompressedInput: Start rewinds a position, each
 * Decode reads at it and advances by what was read, and Skip advances without reading. The stored
 * size is the file's byte count.
 */
#include "imagefile/ImageDecoder.h"

namespace {

// An image stored as it is: read straight into the caller's buffer.
class CRawDecoder : public CImageDecoder {
public:
  explicit CRawDecoder(CCompressedInput& input) : m_input(input) {}

  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes = m_input.FileBytes();
    return {};
  }
  ImageFailure Start() override {
    m_nPosition = 0;
    return {};
  }
  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) override {
    ImageFailure failure = m_input.ReadAt(m_nPosition, pData, nBytes, nDone);
    m_nPosition += nDone;
    return failure;
  }
  bool Skip(std::uint64_t nBytes) override {
    m_nPosition += nBytes;
    return true;
  }

private:
  CCompressedInput& m_input;
  std::uint64_t m_nPosition = 0;
};

}  // namespace

std::unique_ptr<CImageDecoder> MakeRawDecoder(CCompressedInput& input) {
  return std::make_unique<CRawDecoder>(input);
}
