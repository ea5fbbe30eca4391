#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFileFixture.h"
#include "imagefile/BlockMapBeside.h"

namespace {

using Names = std::vector<std::string>;

struct CandidateCase {
  const char* pszImage;
  Names candidates;
};

TEST(BlockMapBeside, TriesTheNameThenEachExtensionStrippedInTurn) {
  const CandidateCase cases[] = {
      {"card.img.xz", {"card.img.xz.bmap", "card.img.bmap", "card.bmap"}},
      {"/srv/images/card.img", {"/srv/images/card.img.bmap", "/srv/images/card.bmap"}},
      {"card", {"card.bmap"}},
      // A dot in a folder's name is no extension of the image's.
      {"/srv/v1.2/card", {"/srv/v1.2/card.bmap"}},
      // A hidden file's leading dot is part of its name.
      {"dir/.card.img", {"dir/.card.img.bmap", "dir/.card.bmap"}},
      {"dir/", {}},
  };
  for (const CandidateCase& c : cases) EXPECT_EQ(BlockMapCandidates(c.pszImage), c.candidates) << c.pszImage;
}

class BlockMapFinding : public ImageFileFixture {};

TEST_F(BlockMapFinding, TakesTheFirstRegularFileOfTheCandidates) {
  WriteFile("card.img.xz", Bytes(10));
  EXPECT_EQ(FindBlockMapBeside(PathOf("card.img.xz")), "");
  WriteFile("card.bmap", Bytes(1));
  EXPECT_EQ(FindBlockMapBeside(PathOf("card.img.xz")), PathOf("card.bmap"));
  // A folder of the name is no map; the next candidate is.
  std::filesystem::create_directory(PathOf("card.img.xz.bmap"));
  EXPECT_EQ(FindBlockMapBeside(PathOf("card.img.xz")), PathOf("card.bmap"));
  WriteFile("card.img.bmap", Bytes(1));
  EXPECT_EQ(FindBlockMapBeside(PathOf("card.img.xz")), PathOf("card.img.bmap"));
}

}  // namespace
