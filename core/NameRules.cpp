// File name rules: whether Windows can hold a name as one file inside a folder. Text only, no disk access.
#include "DezorurInternal.h"

#include <algorithm>

namespace dezorur {
namespace {

constexpr std::size_t kMaxNameLength = 255;

// Opening any of these names, with or without an extension, reaches the device instead of a file.
const std::wstring kDeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",
    L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
};

bool IsForbiddenCharacter(wchar_t c) {
    switch (c) {
        case L'<': case L'>': case L':': case L'"': case L'/': case L'\\': case L'|': case L'?': case L'*':
            return true;
        default:
            return false;
    }
}

// Builds the message only when the caller asked for one.
bool Reject(std::wstring* reason, const wchar_t* message) {
    if (reason) *reason = message;
    return false;
}

}  // namespace

bool IsValidFileName(const std::wstring& name, std::wstring* reason) {
    if (reason) reason->clear();
    if (name.empty()) return Reject(reason, L"The name is empty.");
    if (name.size() > kMaxNameLength) return Reject(reason, L"The name is longer than 255 characters.");
    if (name == L"." || name == L"..") return Reject(reason, L"\".\" and \"..\" are reserved names.");

    for (const wchar_t c : name) {  // the first offending character decides the message
        if (c < L' ') return Reject(reason, L"The name contains a control character.");
        if (IsForbiddenCharacter(c)) {
            return Reject(reason, L"The name contains a character Windows does not allow: < > : \" / \\ | ? *");
        }
    }
    if (name.back() == L' ') return Reject(reason, L"The name ends with a space.");
    if (name.back() == L'.') return Reject(reason, L"The name ends with a dot.");

    const std::size_t baseLength = std::min(name.find(L'.'), name.size());
    if (baseLength != 3 && baseLength != 4) return true;  // no device name has another length
    const std::wstring base = name.substr(0, baseLength);
    for (const std::wstring& device : kDeviceNames) {
        if (CompareIgnoreCase(base, device) == 0) {
            if (reason) *reason = L"\"" + base + L"\" is a reserved device name.";  // in the user's own case
            return false;
        }
    }
    return true;
}

}  // namespace dezorur
