// File name validation. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
bool IsValidFileName(const std::wstring&, std::wstring* reason) {
    if (reason) reason->clear();
    return true;
}
}  // namespace dezorur
