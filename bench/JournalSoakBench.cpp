// The soak of the crash journal's reader: 100,000 cut and damaged copies of a real journal from a
// fixed seed, each read and settled against the real folder of its batch (see JournalSoak.h).
// Prints the figures; exit code 1 when any input was mishandled.
#include "BenchSupport.h"
#include "JournalSoak.h"

#include <cstdio>

int main() {
    constexpr std::uint32_t kSeed = 20261212;
    constexpr int kInputs = 100000;
    const dezorur::bench::BenchFolder folder(L"journal-soak");
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        dezorur::bench::WriteSmallFile(dezorur::JoinPath(folder.Path(), name), "x");
    }
    const std::string journal =
        dezorur::soak::RecordRealJournal(folder.Path(), dezorur::JoinPath(folder.Path(), L"undo"));
    if (journal.empty()) {
        std::fprintf(stderr, "No journal was written.\n");
        return 1;
    }
    const double start = dezorur::bench::NowMs();
    const dezorur::soak::SoakFigures figures = dezorur::soak::SoakJournalReader(journal, kSeed, kInputs);
    const double elapsed = dezorur::bench::NowMs() - start;
    std::printf("Journal reader soak, seed %u: %d inputs from a journal of %zu bytes in %.0f ms\n", kSeed,
                figures.inputs, journal.size(), elapsed);
    std::printf("  read as sound %d, refused as damaged %d, records settled %d\n", figures.read, figures.damaged,
                figures.records);
    std::printf("  faults: cuts refused %d, records off the batch or out of their folder %d\n", figures.cutsRefused,
                figures.badRecords);
    for (const std::string& fault : figures.firstFaults) std::printf("  %s\n", fault.c_str());
    return figures.cutsRefused == 0 && figures.badRecords == 0 ? 0 : 1;
}
