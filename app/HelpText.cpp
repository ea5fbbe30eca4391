#include "app/HelpText.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

} // namespace

std::optional<std::string> ReadHelpFile(const std::string& strPath)
{
    std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(strPath.c_str(), "rb"));
    if (!pFile)
        return std::nullopt;

    std::string strHelp;
    char chBlock[kHelpBlockSize];
    for (;;) {
        const std::size_t nRead = std::fread(chBlock, 1, sizeof chBlock, pFile.get());
        if (nRead == 0)
            break;
        const void* pZero = std::memchr(chBlock, 0, nRead);
        const std::size_t nTaken = pZero ? static_cast<std::size_t>(static_cast<const char*>(pZero) - chBlock) : nRead;
        strHelp.append(chBlock, nTaken);
    }
    // A read that failed part-way shows the built-in text rather than a torn file.
    if (std::ferror(pFile.get()))
        return std::nullopt;
    return strHelp;
}
