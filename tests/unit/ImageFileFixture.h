#pragma once
// Surroundings of the image reader and writer tests: the simulated back end
// (real files with scripted faults), a temporary directory, the standard
// compression tools run through the shell, and digests to compare with.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/SimDeviceSeam.h"
#include "imaging/digest/Md5.h"

using Bytes = std::vector<std::uint8_t>;

// What an image of a card holds: runs of zeros (free space), text-like
// data that compresses well, and noise that does not; the size is no
// multiple of anything.
inline Bytes CardLikeBytes(std::size_t nBytes) {
  Bytes data(nBytes);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < nBytes; ++i) {
    const std::size_t nRegion = (i >> 16) % 4;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = nRegion == 0 ? 0 : nRegion == 1 ? static_cast<std::uint8_t>("image data "[i % 11])
                                              : static_cast<std::uint8_t>(x);
  }
  return data;
}

inline std::string Md5Text(const unsigned char digest[16]) {
  std::string str;
  for (int i = 0; i < 16; ++i) {
    str += HexDigit(digest[i] >> 4);
    str += HexDigit(digest[i] & 15);
  }
  return str;
}

inline std::string Md5Of(const Bytes& data) {
  Md5Context context;
  Md5Begin(context);
  Md5Add(context, data.data(), static_cast<std::uint32_t>(data.size()));
  unsigned char digest[16];
  Md5Finish(digest, context);
  return Md5Text(digest);
}

class ImageFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    SetDeviceSeam(&m_sim);
    m_dir = std::filesystem::temp_directory_path() /
            ("vodrak_images_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    EXPECT_EQ(m_sim.OpenHandleCount(), 0) << "a file handle was left open";
    SetDeviceSeam(nullptr);
    std::filesystem::remove_all(m_dir);
  }

  std::string PathOf(const std::string& strName) const { return (m_dir / strName).string(); }

  std::string WriteFile(const std::string& strName, const Bytes& data) const {
    const std::string strPath = PathOf(strName);
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return strPath;
  }

  static Bytes ReadWholeFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs strCommand with bash in the test's directory; its standard output.
  std::string Shell(const std::string& strCommand) const {
    const std::string strFull = "cd '" + m_dir.string() + "' && " + strCommand;
    FILE* pPipe = ::popen(("bash -o pipefail -c \"" + strFull + "\"").c_str(), "r");
    std::string strOut;
    if (!pPipe) return strOut;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0;) strOut.append(buffer, n);
    const int nStatus = ::pclose(pPipe);
    EXPECT_EQ(nStatus, 0) << strCommand;
    return strOut;
  }

  // The digest md5sum gives for the output of strCommand.
  std::string ToolDigest(const std::string& strCommand) const {
    return Shell(strCommand + " | md5sum").substr(0, 32);
  }

  SimDeviceSeam m_sim;
  std::filesystem::path m_dir;
};
