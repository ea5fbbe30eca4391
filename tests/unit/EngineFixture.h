#pragma once
// Surroundings of the engine tests: the simulated back end installed for the
// test, English messages, a temporary directory for image files, a recording
// progress host and a DiskAccess opened on a simulated disk the way Open
// leaves it (handle, sector count, sector size).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "imaging/engines/DiskAccess.h"
#include "tests/support/SimDeviceSeam.h"
#include "imaging/digest/Md5.h"
#include "RecordingHost.h"

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using Positions = std::vector<std::uint32_t>;

inline std::string Md5Hex(const Bytes& data) {
  Md5Context context;
  Md5Begin(context);
  Md5Add(context, data.data(), static_cast<std::uint32_t>(data.size()));
  unsigned char digest[16];
  Md5Finish(digest, context);
  std::string str;
  for (unsigned char b : digest) {
    str += HexDigit(b >> 4);
    str += HexDigit(b & 15);
  }
  return str;
}

// Bytes that differ within and between sectors, so misplaced data shows.
inline Bytes PatternBytes(std::size_t nBytes, unsigned nSeed = 1) {
  Bytes data(nBytes);
  for (std::size_t i = 0; i < nBytes; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + i / 512 * 13 + nSeed) & 0xFF);
  return data;
}

class EngineFixture : public ::testing::Test {
protected:
  static constexpr int DISK = 5;
  static constexpr const char* UNTOUCHED = "untouched";

  void SetUp() override {
    SetUiLanguage(UiLanguage::English);
    g_bIniMessages = 0;
    SetDeviceSeam(&m_sim);
    m_dir = std::filesystem::temp_directory_path() /
            ("vodrak_engine_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_strImage = (m_dir / "image.vrk").string();
    m_strDigest = UNTOUCHED;
  }
  void TearDown() override {
    SetUiLanguage(UiLanguage::English);
    m_pDisk.reset();
    SetDeviceSeam(nullptr);
    std::filesystem::remove_all(m_dir);
  }

  // A simulated disk of nSectors sectors, opened as Open would leave it.
  SimDisk& AddDisk(std::uint64_t nSectors, std::uint32_t nBps = 512) {
    SimDisk& disk = m_sim.AddDisk(DISK, "sdx", nSectors * nBps, nBps);
    m_sim.AddVolume(DISK, "sdx", 0);
    return disk;
  }
  DiskAccess& Open(bool bWrite) {
    m_pDisk = std::make_unique<DiskAccess>();
    DiskAccess& disk = *m_pDisk;
    EXPECT_EQ(m_sim.OpenDisk(DISK, bWrite, disk.m_hDisk), 0);
    std::uint64_t nBytes = 0;
    EXPECT_EQ(m_sim.GetDiskLength(disk.m_hDisk, nBytes), 0);
    EXPECT_EQ(m_sim.GetGeometry(disk.m_hDisk, disk.m_nBytesPerSector, disk.m_nMediaType), 0);
    disk.m_nSectorCount = static_cast<std::uint32_t>(nBytes / disk.m_nBytesPerSector);
    disk.m_nDiskNumber = DISK;
    disk.m_pProgress = &m_host;
    m_sim.ClearCalls();
    return disk;
  }

  void WriteImage(const Bytes& data) {
    std::ofstream out(m_strImage, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  Bytes ReadImage() const {
    std::ifstream in(m_strImage, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Bytes DiskBytes(std::uint64_t nOffset, std::size_t nBytes) { return m_sim.Contents(DISK, nOffset, nBytes); }

  // Sizes and offsets of the transfers of one kind that sim recorded, in the
  // order they came.
  static std::vector<std::size_t> TransferSizes(SimDeviceSeam& sim, SimCallKind kind) {
    std::vector<std::size_t> sizes;
    for (const SimCall& call : sim.Calls(kind)) sizes.push_back(call.nBytes);
    return sizes;
  }
  static std::vector<std::uint64_t> TransferOffsets(SimDeviceSeam& sim, SimCallKind kind) {
    std::vector<std::uint64_t> offsets;
    for (const SimCall& call : sim.Calls(kind)) offsets.push_back(call.nOffset);
    return offsets;
  }
  // Index of the first recorded call of a kind; -1 when none.
  int FirstCall(SimCallKind kind) {
    const std::vector<SimCall> calls = m_sim.Calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].kind == kind) return static_cast<int>(i);
    return -1;
  }
  int LastCall(SimCallKind kind) {
    const std::vector<SimCall> calls = m_sim.Calls();
    for (std::size_t i = calls.size(); i-- > 0;)
      if (calls[i].kind == kind) return static_cast<int>(i);
    return -1;
  }

  // One row of a table of cases, on a back end of its own so that no fault
  // or data of one row reaches the next: a disk of nSectors sectors of nBps
  // bytes, boxes answered from answers, and, once the row has set its faults,
  // a DiskAccess opened on the disk as Open would leave it. The test's own
  // back end comes back when the row ends.
  struct CCaseRow {
    explicit CCaseRow(SimDeviceSeam& back, std::uint32_t nSectors = 250, std::uint32_t nBps = 4096,
                      std::deque<int> answers = {})
        : m_back(back),
          m_nSectors(nSectors),
          m_nBps(nBps),
          m_simDisk(m_sim.AddDisk(DISK, "sdx", std::uint64_t{nSectors} * nBps, nBps)),
          m_boxes(std::move(answers)) {
      SetDeviceSeam(&m_sim);
    }
    ~CCaseRow() {
      m_disk.Close();
      SetDeviceSeam(&m_back);
    }
    CCaseRow(const CCaseRow&) = delete;
    CCaseRow& operator=(const CCaseRow&) = delete;

    // The back end's answer to opening the disk; 0 when it opened.
    int Open(bool bWrite) {
      const int nError = m_sim.OpenDisk(DISK, bWrite, m_disk.m_hDisk);
      m_disk.m_nSectorCount = m_nSectors;
      m_disk.m_nBytesPerSector = m_nBps;
      m_disk.m_pProgress = &m_host;
      return nError;
    }

    SimDeviceSeam& m_back;
    const std::uint32_t m_nSectors;
    const std::uint32_t m_nBps;
    SimDeviceSeam m_sim;
    SimDisk& m_simDisk;
    DiskAccess m_disk{m_sim};  // the run uses the row's own back end
    CRecordingHost m_host;
    CScriptedMessageBox m_boxes;
    std::string m_strDigest = UNTOUCHED;
  };

  SimDeviceSeam m_sim;
  CRecordingHost m_host;
  std::unique_ptr<DiskAccess> m_pDisk;
  std::filesystem::path m_dir;
  std::string m_strImage;
  std::string m_strDigest;
};
