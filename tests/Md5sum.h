#pragma once
// The peer's word on a file's digest, to check the program's own against.

#include <cstdio>
#include <string>

// The digest md5sum prints for the file at strPath; empty when it prints none.
inline std::string Md5sumOf(const std::string& strPath) {
  FILE* pPipe = ::popen(("md5sum '" + strPath + "'").c_str(), "r");
  char szDigest[33] = {};
  if (pPipe) {
    if (std::fscanf(pPipe, "%32s", szDigest) != 1) szDigest[0] = '\0';
    ::pclose(pPipe);
  }
  return szDigest;
}

// The digest sha256sum prints for the file at strPath; empty when it prints none.
inline std::string Sha256sumOf(const std::string& strPath) {
  FILE* pPipe = ::popen(("sha256sum '" + strPath + "'").c_str(), "r");
  char szDigest[65] = {};
  if (pPipe) {
    if (std::fscanf(pPipe, "%64s", szDigest) != 1) szDigest[0] = '\0';
    ::pclose(pPipe);
  }
  return szDigest;
}
