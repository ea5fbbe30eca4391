#pragma once
#include <cstdint>

// The fixed version record the build stamps into every executable, laid out
// like the fixed file information of a version resource (52 bytes).
struct VersionRecord {
  std::uint32_t dwSignature;
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;
  std::uint32_t dwFileVersionLS;
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};
static_assert(sizeof(VersionRecord) == 52);

constexpr std::uint32_t kVersionSignature = 0xFEEF04BD;
constexpr std::uint32_t kVersionStrucVersion = 0x00010000;
constexpr std::uint32_t kVersionFileTypeApp = 1;

// The ELF section of the executable that holds the record.
constexpr const char* kVersionSectionName = ".vodrak_version";
