/*
 * Tests PrintableText and PrintableLines. A fixed table pairs each input with the exact text
 * expected back: controls, bytes that are not valid UTF-8, C1 controls and text-direction marks
 * are escaped, and valid characters of any script pass through unchanged. Unescaped reverses the
 * escapes so that a round trip can be checked. The last test runs every one- and two-byte text,
 * and many three-byte ones, through that round trip, and also requires output with no control byte
 * and valid UTF-8.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/PrintableText.h"

// Disk texts on a terminal: escapes and line breaks show as text, valid
// characters of any script as themselves.
namespace {

// One row of the table: pszWhat names the case in a failure, strText goes in, and strPrinted must
// come out byte for byte.
struct EscapeCase {
  const char* pszWhat;
  std::string strText;
  std::string strPrinted;
};

TEST(PrintableText, EscapesControlsAndBytesThatAreNoUtf8) {
  // Named controls print as \e, \a, \n, \t, \r, \b, \v and \f, and a backslash prints doubled.
  // Other controls and bytes that are not UTF-8 print as \x with two upper-case hex digits. C1
  // controls and direction overrides or isolates are escaped byte by byte although they are valid
  // UTF-8. The per mille sign U+2030, right after the overrides U+202A to U+202E, stays as it is.
  const EscapeCase cases[] = {
      {"empty", "", ""},
      {"plain label", "boot", "boot"},
      {"title and line break", "L\x1B]0;T\a\n\tX", "L\\e]0;T\\a\\n\\tX"},
      {"screen clearing", "\x1B[2J\x1B[H", "\\e[2J\\e[H"},
      {"other named controls", "\r\b\v\f", "\\r\\b\\v\\f"},
      {"NUL and unnamed controls", std::string("a\0b\x01\x1F\x7F", 6), "a\\x00b\\x01\\x1F\\x7F"},
      {"backslash", "a\\b", "a\\\\b"},
      {"text that looks escaped", "\\e[2J", "\\\\e[2J"},
      {"Japanese", "写真 カード", "写真 カード"},
      {"two, three and four bytes", "é€😀\xF4\x8F\xBF\xBF", "é€😀\xF4\x8F\xBF\xBF"},
      {"no-break space is no control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"C1 control sequence introducer", "a\xC2\x9B" "2J", "a\\xC2\\x9B2J"},
      {"C1 next line", "\xC2\x85", "\\xC2\\x85"},
      {"right-to-left override", "abc\xE2\x80\xAE" "gpj.exe", "abc\\xE2\\x80\\xAEgpj.exe"},
      {"direction isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},
      {"per mille beside the overrides", "\xE2\x80\xB0", "\xE2\x80\xB0"},
      {"Latin-1 byte", "bad\xFF", "bad\\xFF"},
      {"stray continuation byte", "\x80x", "\\x80x"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"no such lead byte", "\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
      {"cut short at the end", "\xE5\x86", "\\xE5\\x86"},
      {"cut short before ASCII", "\xE5\x86" "A", "\\xE5\\x86A"},
      {"cut short before a character", "\xE5写", "\\xE5写"},
  };
  // SCOPED_TRACE adds pszWhat to any failure inside the loop, so a wrong row can be told from the
  // others.
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    EXPECT_EQ(PrintableText(c.strText), c.strPrinted);
  }
}

// PrintableLines keeps \n as a real line break but escapes every other control and the backslash
// just as PrintableText does.
TEST(PrintableText, LinesKeepOnlyTheirLineBreaks) {
  EXPECT_EQ(PrintableLines("The image file already exists.\nReplace it?"),
            "The image file already exists.\nReplace it?");
  EXPECT_EQ(PrintableLines("Cannot open\n/tmp/a\rb\x1B[2J\tc\\"), "Cannot open\n/tmp/a\\rb\\e[2J\\tc\\\\");
}

// The escapes read back exactly: what is printed stands for one text only.
std::string Unescaped(const std::string& strPrinted) {
  std::string strText;
  for (std::size_t i = 0; i < strPrinted.size(); ++i) {
    if (strPrinted[i] != '\\') {
      strText += strPrinted[i];
      continue;
    }
    const char ch = strPrinted.at(++i);
    switch (ch) {
      case 'a': strText += '\a'; break;
      case 'b': strText += '\b'; break;
      case 't': strText += '\t'; break;
      case 'n': strText += '\n'; break;
      case 'v': strText += '\v'; break;
      case 'f': strText += '\f'; break;
      case 'r': strText += '\r'; break;
      case 'e': strText += '\x1B'; break;
      case '\\': strText += '\\'; break;
      // The two hex digits after \x give one byte, for example "9B" gives 0x9B, and i then skips
      // over them.
      case 'x': strText += static_cast<char>(std::stoi(strPrinted.substr(i + 1, 2), nullptr, 16)); i += 2; break;
      // Any letter that is not a known escape fails the test, because such output could not be
      // read back.
      default: ADD_FAILURE() << "unknown escape \\" << ch;
    }
  }
  return strText;
}

// Every text of one or two bytes, and every three-byte sequence with a lead
// byte of a longer form: the printed text has no control byte, is valid
// UTF-8 and reads back as the text.
TEST(PrintableText, AnyShortTextPrintsSafelyAndReadsBack) {
  // A printed text passes only if three things hold: it has no byte below 0x20 and no 0x7F,
  // nlohmann::json accepts it for dump (dump throws on invalid UTF-8), and Unescaped returns the
  // input exactly.
  const auto check = [](const std::string& strText) {
    const std::string strPrinted = PrintableText(strText);
    for (const char ch : strPrinted) {
      const auto byte = static_cast<unsigned char>(ch);
      if (byte < 0x20 || byte == 0x7F) return ::testing::AssertionFailure() << "control byte in " << strPrinted;
    }
    try {
      (void)nlohmann::json(strPrinted).dump();
    } catch (const nlohmann::json::exception&) {
      return ::testing::AssertionFailure() << "invalid UTF-8 in " << strPrinted;
    }
    if (Unescaped(strPrinted) != strText) return ::testing::AssertionFailure() << "reads back wrong: " << strPrinted;
    return ::testing::AssertionSuccess();
  };
  // Covers all 256 one-byte texts and all 65536 two-byte texts, including every stray, overlong or
  // cut-short start.
  for (int a = 0; a < 256; ++a) {
    ASSERT_TRUE(check(std::string(1, static_cast<char>(a))));
    for (int b = 0; b < 256; ++b) ASSERT_TRUE(check({static_cast<char>(a), static_cast<char>(b)}));
  }
  // Lead bytes 0xE0 to 0xFF, a continuation byte 0x80 to 0xBF, then a third byte from 0x7F to
  // 0xC0. That third range spans one value below and one above the continuation bytes, so valid,
  // cut-short and invalid sequences all occur.
  for (int a = 0xE0; a < 0x100; ++a)
    for (int b = 0x80; b < 0xC0; ++b)
      for (int c = 0x7F; c < 0xC1; ++c)
        ASSERT_TRUE(check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)}));
}

}  // namespace
