/*
 * Replaces each "%s" in turn with the next value, copying the text between places unchanged.
 */
#include "app/FillText.h"

std::string FillText(const std::string& strText, std::initializer_list<std::string> values) {
  std::string strOut;
  std::size_t nFrom = 0;
  auto value = values.begin();
  for (; value != values.end(); ++value) {
    const std::size_t nAt = strText.find("%s", nFrom);
    if (nAt == std::string::npos) break;
    strOut.append(strText, nFrom, nAt - nFrom);
    strOut += *value;
    nFrom = nAt + 2;
  }
  strOut.append(strText, nFrom, std::string::npos);
  // Leftover values follow, each after a blank: "a %s" with x and y gives "a x y".
  for (; value != values.end(); ++value) strOut += " " + *value;
  return strOut;
}
