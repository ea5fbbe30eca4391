#include "app/HelpText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class HelpFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vodrak-help-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
                                             + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& strBytes)
    {
        const fs::path path = m_dir / "help.txt";
        std::ofstream(path, std::ios::binary) << strBytes;
        return path.string();
    }

    fs::path m_dir;
};

// 2500 distinct-looking bytes without any zero byte, so a lost block shows.
std::string Pattern2500()
{
    std::string str(2500, ' ');
    for (std::size_t i = 0; i < str.size(); ++i)
        str[i] = static_cast<char>('A' + i % 26);
    return str;
}

TEST_F(HelpFileTest, MissingFileGivesNoText)
{
    EXPECT_FALSE(ReadHelpFile((m_dir / "absent.txt").string()).has_value());
}

TEST_F(HelpFileTest, DirectoryGivesNoText)
{
    EXPECT_FALSE(ReadHelpFile(m_dir.string()).has_value());
}

TEST_F(HelpFileTest, EmptyFileCountsAsLoadedAndEmpty)
{
    const auto text = ReadHelpFile(Write(""));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "");
}

TEST_F(HelpFileTest, BytesAndLineEndsAreKept)
{
    const std::string strBytes = "line one\r\nlone feed\nend\r\n\xe3\x81\x82\r\n";
    EXPECT_EQ(ReadHelpFile(Write(strBytes)), strBytes);
}

TEST_F(HelpFileTest, LongFileIsReadWhole)
{
    const std::string strBytes = Pattern2500();
    EXPECT_EQ(ReadHelpFile(Write(strBytes)), strBytes);
}

// A zero byte ends the 1000-byte block it lies in; the next blocks still count.
TEST_F(HelpFileTest, ZeroByteHidesTheRestOfItsBlockOnly)
{
    struct Case {
        std::size_t nZeroAt;
        std::string strExpected;
    };
    const std::string s = Pattern2500();
    const Case cases[] = {
        {0, s.substr(1000)},
        {1, s.substr(0, 1) + s.substr(1000)},
        {999, s.substr(0, 999) + s.substr(1000)},
        {1000, s.substr(0, 1000) + s.substr(2000)},
        {1500, s.substr(0, 1500) + s.substr(2000)},
        {2000, s.substr(0, 2000)},
        {2499, s.substr(0, 2499)},
    };
    for (const Case& c : cases) {
        std::string strBytes = s;
        strBytes[c.nZeroAt] = '\0';
        EXPECT_EQ(ReadHelpFile(Write(strBytes)), c.strExpected) << "zero byte at " << c.nZeroAt;
    }
}

} // namespace
