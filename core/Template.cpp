// Naming template expansion. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
std::wstring FormatPadded(std::uint64_t, std::uint64_t) { return {}; }
std::wstring ExpandTemplateInternal(const std::wstring&, const std::wstring&, const std::wstring&, std::int64_t, int,
                                    bool* expandedExt) {
    if (expandedExt) *expandedExt = false;
    return {};
}
std::wstring ExpandTemplate(const std::wstring& pattern, const std::wstring& name, const std::wstring& ext,
                            std::int64_t number, int digits) {
    return ExpandTemplateInternal(pattern, name, ext, number, digits, nullptr);
}
}  // namespace dezorur
