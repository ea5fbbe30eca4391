#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "device/FullTransfer.h"

namespace {

// What one request does: moves nMoved bytes (at most what it was asked),
// then answers nError.
struct Answer {
  std::size_t nMoved;
  int nError;
};

// A medium that answers the requests as scripted, in order, and records
// where each request started and how much it asked for. A request beyond the
// script moves all it is asked.
class ScriptedMedium {
public:
  explicit ScriptedMedium(std::vector<Answer> script) : m_script(std::move(script)) {}

  int operator()(std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    m_asked.push_back({nAt, nAsk});
    const Answer answer = m_nNext < m_script.size() ? m_script[m_nNext++] : Answer{nAsk, 0};
    nMoved = std::min(answer.nMoved, nAsk);
    return answer.nError;
  }

  struct Request {
    std::size_t nAt;
    std::size_t nAsk;
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> m_asked;

private:
  std::vector<Answer> m_script;
  std::size_t m_nNext = 0;
};

struct Case {
  const char* pszName;
  std::vector<Answer> script;
  std::size_t nMaxRequest;
  int nReadResult;   // what ReadFully returns for 1000 bytes
  int nWriteResult;  // what WriteFully returns for 1000 bytes
  std::size_t nDone;
  std::vector<ScriptedMedium::Request> asked;
};

// Every case moves a buffer of 1000 bytes.
const Case CASES[] = {
    {"whole at once", {}, NO_REQUEST_LIMIT, 0, 0, 1000, {{0, 1000}}},
    {"short transfers are continued for the rest",
     {{300, 0}, {1, 0}},
     NO_REQUEST_LIMIT,
     0,
     0,
     1000,
     {{0, 1000}, {300, 700}, {301, 699}}},
    {"an interrupted request is made again",
     {{0, EINTR}, {0, EINTR}},
     NO_REQUEST_LIMIT,
     0,
     0,
     1000,
     {{0, 1000}, {0, 1000}, {0, 1000}}},
    {"an interrupted request that moved some is made again for the rest",
     {{400, EINTR}},
     NO_REQUEST_LIMIT,
     0,
     0,
     1000,
     {{0, 1000}, {400, 600}}},
    {"a request that moves nothing is the end of the medium",
     {{600, 0}, {0, 0}},
     NO_REQUEST_LIMIT,
     0,
     ENOSPC,
     600,
     {{0, 1000}, {600, 400}}},
    {"an error ends the transfer and keeps what moved before it",
     {{250, 0}, {100, EIO}},
     NO_REQUEST_LIMIT,
     EIO,
     EIO,
     350,
     {{0, 1000}, {250, 750}}},
    {"no request asks for more than the limit",
     {},
     400,
     0,
     0,
     1000,
     {{0, 400}, {400, 400}, {800, 200}}},
    {"the limit holds for the rest of a short request too",
     {{100, 0}},
     400,
     0,
     0,
     1000,
     {{0, 400}, {100, 400}, {500, 400}, {900, 100}}},
};

TEST(FullTransfer, ReadsAndWritesKeepOneContract) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.pszName);
    for (const bool bWrite : {false, true}) {
      SCOPED_TRACE(bWrite ? "write" : "read");
      ScriptedMedium medium(c.script);
      std::size_t nDone = 12345;
      const int nResult = bWrite ? WriteFully(1000, nDone, medium, c.nMaxRequest)
                                 : ReadFully(1000, nDone, medium, c.nMaxRequest);
      EXPECT_EQ(nResult, bWrite ? c.nWriteResult : c.nReadResult);
      EXPECT_EQ(nDone, c.nDone);
      EXPECT_EQ(medium.m_asked, c.asked);
    }
  }
}

TEST(FullTransfer, NothingToMoveMakesNoRequest) {
  ScriptedMedium medium({});
  std::size_t nDone = 7;
  EXPECT_EQ(WriteFully(0, nDone, medium), 0);
  EXPECT_EQ(nDone, 0u);
  EXPECT_TRUE(medium.m_asked.empty());
}

}  // namespace
