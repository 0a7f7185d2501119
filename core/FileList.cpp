// Adding paths, natural order, sorting and moving entries. (Being built; placeholder so the library links.)
#include "DezorurInternal.h"

namespace dezorur {
AddResult AddPaths(std::vector<Entry>&, const std::vector<std::wstring>&) { return {}; }
int NaturalCompare(const std::wstring&, const std::wstring&) { return 0; }
void SortEntries(std::vector<Entry>&, SortKey, bool) {}
bool MoveEntries(std::vector<Entry>&, const std::vector<std::uint64_t>&, std::int32_t, std::vector<std::uint64_t>* newPositions) {
    if (newPositions) newPositions->clear();
    return false;
}
}  // namespace dezorur
