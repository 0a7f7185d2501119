// Text between UTF-16 and UTF-8, for messages of the test programs and their helper programs.
#pragma once

#include <string>

namespace dezorur::test {

std::string Narrow(const std::wstring& text);  // UTF-8, for messages
std::wstring Widen(const std::string& text);   // from UTF-8

}  // namespace dezorur::test
