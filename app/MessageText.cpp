// Texts that messages are made of: a count with its noun, and lists of lines for a message box.
#include "DezorurApp.h"

#include <algorithm>

namespace app {

std::wstring CountText(std::int64_t count, const wchar_t* singular, const wchar_t* plural) {
    return std::to_wstring(count) + L" " + (count == 1 ? singular : plural);
}

std::wstring FirstErrors(const std::vector<std::wstring>& lines, std::uint64_t max) {
    std::wstring text;
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(max, lines.size()));
    for (std::size_t index = 0; index < shown; ++index) text += L"\n" + lines[index];
    if (lines.size() > shown) text += L"\n(" + std::to_wstring(lines.size() - shown) + L" more)";
    return text;
}

std::wstring AllLines(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += L"\n" + line;
    return text;
}

}  // namespace app
