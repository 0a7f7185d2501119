// The rename plan. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
Plan BuildPlan(const std::vector<Entry>&, const Options&) { return {}; }
}  // namespace dezorur
