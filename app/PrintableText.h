#pragma once
#include <string>

// Texts that come from a disk or its set-up (volume labels, model and serial
// strings, the file behind a loop device) may hold any bytes. Printed on a
// terminal as they are, an escape sequence could set the window's title,
// clear the screen or move the cursor, and a line break would make one disk
// look like several. These functions give such a text in a form that prints
// as exactly what it holds:
//
// - the C0 control characters and DEL as backslash escapes: \a \b \t \n \v
//   \f \r, \e for escape, \xNN (two upper-case hexadecimal digits) for the
//   others;
// - the C1 control characters (U+0080 to U+009F) and the characters that
//   reorder text on a bidirectional terminal (U+202A to U+202E, U+2066 to
//   U+2069) as \xNN for each of their UTF-8 bytes;
// - every byte that is not part of a valid UTF-8 sequence (a stray
//   continuation byte, an overlong form, a surrogate, a code beyond U+10FFFF,
//   a sequence cut short) as \xNN;
// - a backslash as \\, so that a text holding "\e" itself cannot pass for an
//   escaped one;
// - everything else, Japanese labels included, as it is.

// The text as one line: a line break in it is escaped too.
std::string PrintableText(const std::string& strText);

// The same, but a line break stays one: for the program's own multi-line
// messages that may carry a disk's text.
std::string PrintableLines(const std::string& strText);
