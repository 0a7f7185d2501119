// Executing a plan and undoing a log. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
void WriteRecoveryLog(const StrandedList&, const std::wstring&, ExecResult&) {}
ExecResult Execute(std::vector<Entry>&, const Plan&, const std::wstring&) { return {}; }
ExecResult Undo(const UndoLog&, const std::wstring&) { return {}; }
}  // namespace dezorur
