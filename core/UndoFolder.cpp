// The per-user undo folder. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
std::wstring DefaultUndoDirectory() { return {}; }
std::vector<std::wstring> ListUndoLogs(const std::wstring&) { return {}; }
void PruneUndoLogs(const std::wstring&, std::size_t) {}
}  // namespace dezorur
