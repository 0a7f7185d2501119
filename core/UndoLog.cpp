// Undo log files: writer and reader. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
bool EnsureDirectory(const std::wstring&) { return false; }
bool SaveUndoLog(const std::wstring&, const std::vector<UndoRecord>&, std::wstring& outPath, std::wstring* error) {
    outPath.clear();
    if (error) error->clear();
    return false;
}
bool LoadUndoLog(const std::wstring&, UndoLog& log, std::wstring* error) {
    log = {};
    if (error) error->clear();
    return false;
}
}  // namespace dezorur
