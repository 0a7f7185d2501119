// Naming template: "<n>", "<name>" and "<ext>" tokens, matched without regard to case.
#include "DezorurInternal.h"

#include <cwctype>

namespace dezorur {
namespace {

std::wstring NumberText(std::int64_t number, int digits) {
    const int clamped = digits < kMinDigits ? kMinDigits : (digits > kMaxDigits ? kMaxDigits : digits);
    const auto width = static_cast<std::uint64_t>(clamped);
    if (number < 0) {
        // Unsigned negation, so the most negative number still has a magnitude.
        const std::uint64_t magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(number);
        return L"-" + FormatPadded(magnitude, width);  // the sign does not count toward the width
    }
    return FormatPadded(static_cast<std::uint64_t>(number), width);
}

// towlower, with ASCII answered here: the template is expanded once per entry on every keystroke.
wchar_t LowerUnit(wchar_t c) {
    if (c < 0x80) return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return static_cast<wchar_t>(std::towlower(c));
}

bool TokenIs(const std::wstring& pattern, std::size_t begin, std::size_t end, const wchar_t* word) {
    if (end - begin != std::char_traits<wchar_t>::length(word)) return false;
    std::size_t i = begin;
    for (; i < end && *word != L'\0'; ++i, ++word) {
        if (LowerUnit(pattern[i]) != *word) return false;
    }
    return i == end && *word == L'\0';
}

}  // namespace

std::wstring FormatPadded(std::uint64_t value, std::uint64_t width) {
    wchar_t buffer[20];  // 18446744073709551615 has 20 digits
    std::size_t length = 0;
    do {
        buffer[sizeof(buffer) / sizeof(buffer[0]) - 1 - length] = static_cast<wchar_t>(L'0' + value % 10);
        ++length;
        value /= 10;
    } while (value != 0);
    std::wstring text;
    if (width > length) text.assign(static_cast<std::size_t>(width - length), L'0');
    text.append(buffer + (sizeof(buffer) / sizeof(buffer[0]) - length), length);
    return text;
}

std::wstring ExpandTemplateInternal(const std::wstring& pattern, const std::wstring& name, const std::wstring& ext,
                                    std::int64_t number, int digits, bool* expandedExt) {
    if (expandedExt) *expandedExt = false;
    const std::wstring numberText = NumberText(number, digits);
    // Past the last ">" no "<" can open a token; knowing it keeps the scan linear.
    const std::size_t lastClose = pattern.rfind(L'>');

    std::wstring result;
    // Room for the extension too, which the plan appends when the template does not place it.
    result.reserve(pattern.size() + name.size() + 2 * ext.size() + numberText.size());
    const std::size_t size = pattern.size();
    std::size_t i = 0;
    while (i < size) {
        std::size_t open = i;
        while (open < size && pattern[open] != L'<') ++open;
        result.append(pattern, i, open - i);  // plain text up to the next "<"
        i = open;
        if (i == size) break;
        if (i + 1 < size && pattern[i + 1] == L'<') {  // "<<" is the one escape
            result += L'<';
            i += 2;
            continue;
        }
        if (lastClose == std::wstring::npos || lastClose < i) {  // never closed
            result += L'<';
            ++i;
            continue;
        }
        const std::size_t close = pattern.find(L'>', i + 1);
        const std::size_t tokenBegin = i + 1;
        if (TokenIs(pattern, tokenBegin, close, L"n")) {
            result += numberText;
        } else if (TokenIs(pattern, tokenBegin, close, L"name")) {
            result += name;
        } else if (TokenIs(pattern, tokenBegin, close, L"ext")) {
            result += ext;
            if (expandedExt) *expandedExt = true;
        } else {
            result.append(pattern, i, close - i + 1);  // unknown token: kept with its brackets
        }
        i = close + 1;
    }
    return result;
}

std::wstring ExpandTemplate(const std::wstring& pattern, const std::wstring& name, const std::wstring& ext,
                            std::int64_t number, int digits) {
    return ExpandTemplateInternal(pattern, name, ext, number, digits, nullptr);
}

}  // namespace dezorur
