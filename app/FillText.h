#pragma once
#include <initializer_list>
#include <string>

// A catalogue text with its "%s" places filled in order with values, as
// text: the texts may come from the settings file, so they are never handed
// to a printf format. Values without a place follow the text after a blank.
std::string FillText(const std::string& strText, std::initializer_list<std::string> values);
