// The two-pass rename engine with rollback. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
ExecResult RunTwoPassRename(const std::vector<MoveJob>&, StrandedList*) { return {}; }
StrandedList RollBackMoves(const std::vector<PathPair>&) { return {}; }
void RecordStranded(const StrandedList&, ExecResult&, StrandedList*) {}
}  // namespace dezorur
