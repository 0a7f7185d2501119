// The power-cut model on small hand-made traces: every state a cut may leave, and none that it may
// not. The sweep's verdicts are only as good as these states: a state the model leaves out is a power
// cut recovery is never tried on, a state it makes up is a failure of recovery that cannot happen.
//
// A state is written as its folders ("C:\d\") and files ("C:\f=a*512 _*88": runs of one byte, _ for a
// zero byte), in the model's order, joined by ", "; "nothing" when there is neither.
#include "PowerCutModel.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dezorur::test {
namespace {

using States = std::set<std::string>;

// ---- Effects as the recorder writes them ----

Effect Change(EffectKind kind, const std::wstring& path, int file) {
    Effect effect;
    effect.kind = kind;
    effect.volume = path.at(0);
    effect.path = path;
    effect.file = file;
    return effect;
}

Effect Move(const std::wstring& from, const std::wstring& to) {
    Effect effect = Change(EffectKind::Move, from, -1);
    effect.target = to;
    return effect;
}

Effect Create(const std::wstring& path, int file) { return Change(EffectKind::Create, path, file); }
Effect Delete(const std::wstring& path, int file) { return Change(EffectKind::Delete, path, file); }
Effect Flush(const std::wstring& path, int file) { return Change(EffectKind::Flush, path, file); }
Effect MakeFolder(const std::wstring& path) { return Change(EffectKind::MakeFolder, path, -1); }
Effect RemoveFolder(const std::wstring& path) { return Change(EffectKind::RemoveFolder, path, -1); }

Effect Write(const std::wstring& path, int file, std::uint64_t offset, std::string bytes) {
    Effect effect = Change(EffectKind::Write, path, file);
    effect.offset = offset;
    effect.bytes = std::move(bytes);
    return effect;
}

std::string Bytes(char c, std::size_t count) { return std::string(count, c); }

// Files there before the batch (path, bytes) are files 0, 1, ... in this order; a created file takes
// the next number.
Trace MakeTrace(const std::vector<std::pair<std::wstring, std::string>>& files, std::vector<Effect> effects) {
    Trace trace;
    for (const auto& [path, bytes] : files) {
        StartFile file;
        file.path = path;
        file.bytes = bytes;
        trace.start.files.push_back(file);
    }
    trace.effects = std::move(effects);
    return trace;
}

// ---- States as text ----

std::string Runs(const std::string& bytes) {
    std::string text;
    for (std::size_t begin = 0; begin < bytes.size();) {
        std::size_t end = begin;
        while (end < bytes.size() && bytes[end] == bytes[begin]) ++end;
        if (!text.empty()) text += ' ';
        text += bytes[begin] == '\0' ? '_' : bytes[begin];
        if (end - begin > 1) {
            text += '*';
            text += std::to_string(end - begin);
        }
        begin = end;
    }
    return text;
}

std::string Render(const DiskState& state) {
    std::vector<std::string> parts;
    for (const auto& [key, path] : state.folders) parts.push_back(Narrow(path) + "\\");
    for (const auto& [key, file] : state.files) parts.push_back(Narrow(file.path) + "=" + Runs(file.bytes));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    if (text.empty()) text = "nothing";
    if (!state.problem.empty()) text += " (the model cannot build it: " + state.problem + ")";
    return text;
}

// What DistinctCrashStates offers, as text.
std::vector<std::string> OfferedStates(const Trace& trace) {
    std::vector<std::string> states;
    for (const CrashRecipe& recipe : DistinctCrashStates(trace)) states.push_back(Render(BuildState(trace, recipe)));
    return states;
}

// Every state a cut after exactly `cut` changes may leave: per volume any number of its changes after its
// last flush (on an unordered volume any subset of them), per file any number of the sectors written
// after its own, up to what NothingLost keeps; the rest lost or zeros.
States StatesAtCut(const Trace& trace, std::size_t cut) {
    const CrashRecipe all = NothingLost(trace, cut);
    const std::vector<wchar_t> volumes = VolumesOf(trace);
    std::vector<std::size_t> limits = all.keptMetadata;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        if (IsUnordered(trace, volumes[v])) limits[v] = (std::size_t{1} << all.keptMetadata[v]) - 1;
    }
    limits.insert(limits.end(), all.keptWrites.begin(), all.keptWrites.end());
    std::vector<std::size_t> choice(limits.size(), 0);
    States states;
    for (;;) {
        CrashRecipe recipe = all;
        for (std::size_t i = 0; i < choice.size(); ++i) {
            if (i < all.keptMetadata.size()) {
                recipe.keptMetadata[i] = choice[i];
                recipe.keptSubsets[i] = choice[i];
            } else {
                recipe.keptWrites[i - all.keptMetadata.size()] = choice[i];
            }
        }
        for (const bool zeros : {false, true}) {
            recipe.zeros = zeros;
            states.insert(Render(BuildState(trace, recipe)));
        }
        std::size_t digit = 0;
        while (digit < choice.size() && choice[digit] == limits[digit]) choice[digit++] = 0;
        if (digit == choice.size()) break;
        ++choice[digit];
    }
    return states;
}

// ---- Traces ----

// Two files of one volume moved with no flush in between.
Trace TwoMoves() {
    return MakeTrace({{L"C:\\a", "A"}, {L"C:\\b", "B"}}, {Move(L"C:\\a", L"C:\\x"), Move(L"C:\\b", L"C:\\y")});
}

// Two moves on C: with one on R: between them.
Trace TwoVolumes() {
    return MakeTrace({{L"C:\\a", "A"}, {L"C:\\b", "B"}, {L"R:\\p", "P"}},
                     {Move(L"C:\\a", L"C:\\x"), Move(L"R:\\p", L"R:\\q"), Move(L"C:\\b", L"C:\\y")});
}

// A move on each volume, then a flush of a file of R:.
Trace FlushOfOneVolume() {
    return MakeTrace({{L"C:\\a", "A"}, {L"R:\\p", "P"}},
                     {Move(L"C:\\a", L"C:\\x"), Move(L"R:\\p", L"R:\\q"), Flush(L"R:\\q", 1)});
}

// A journal, the way a batch keeps it: its first line flushed before the move, its next one after.
Trace JournalAroundAMove() {
    return MakeTrace({{L"C:\\a", "A"}},
                     {Create(L"C:\\j", 1), Write(L"C:\\j", 1, 0, "B"), Flush(L"C:\\j", 1), Move(L"C:\\a", L"C:\\x"),
                      Write(L"C:\\j", 1, 1, "D"), Flush(L"C:\\j", 1)});
}

// R: as a FAT volume: its changes after its last flush reach the disk in any subset.
Trace OnFat(Trace trace) {
    trace.unorderedVolumes = {L'R'};
    return trace;
}

// Two files of a FAT volume moved with no flush.
Trace FatTwoMoves() {
    return OnFat(MakeTrace({{L"R:\\a", "A"}, {L"R:\\b", "B"}}, {Move(L"R:\\a", L"R:\\x"), Move(L"R:\\b", L"R:\\y")}));
}

struct ModelCase {
    const char* name;
    Trace trace;
    States states;                         // every state a cut anywhere leaves
    std::map<std::size_t, States> atCut;   // the states a cut after exactly that many changes leaves
};

void PrintTo(const ModelCase& modelCase, std::ostream* out) { *out << modelCase.name; }

std::vector<ModelCase> ModelCases() {
    return {
        {"TwoMovesNoFlush",
         TwoMoves(),
         // The second move never reaches the disk without the first.
         {"C:\\a=A, C:\\b=B", "C:\\b=B, C:\\x=A", "C:\\x=A, C:\\y=B"},
         {{0, {"C:\\a=A, C:\\b=B"}},
          {1, {"C:\\a=A, C:\\b=B", "C:\\b=B, C:\\x=A"}},
          {2, {"C:\\a=A, C:\\b=B", "C:\\b=B, C:\\x=A", "C:\\x=A, C:\\y=B"}}}},

        {"FlushBetweenTwoMoves",
         MakeTrace({{L"C:\\a", "A"}, {L"C:\\b", "B"}, {L"C:\\j", "J"}},
                   {Move(L"C:\\a", L"C:\\x"), Flush(L"C:\\j", 2), Move(L"C:\\b", L"C:\\y")}),
         {"C:\\a=A, C:\\b=B, C:\\j=J", "C:\\b=B, C:\\j=J, C:\\x=A", "C:\\j=J, C:\\x=A, C:\\y=B"},
         // Once the flush is made, the first move is there for good.
         {{1, {"C:\\a=A, C:\\b=B, C:\\j=J", "C:\\b=B, C:\\j=J, C:\\x=A"}},
          {2, {"C:\\b=B, C:\\j=J, C:\\x=A"}},
          {3, {"C:\\b=B, C:\\j=J, C:\\x=A", "C:\\j=J, C:\\x=A, C:\\y=B"}}}},

        {"TwoVolumesCutIndependently",
         TwoVolumes(),
         // Each volume keeps a prefix of its own moves, whatever the other kept.
         {"C:\\a=A, C:\\b=B, R:\\p=P", "C:\\a=A, C:\\b=B, R:\\q=P", "C:\\b=B, C:\\x=A, R:\\p=P",
          "C:\\b=B, C:\\x=A, R:\\q=P", "C:\\x=A, C:\\y=B, R:\\p=P", "C:\\x=A, C:\\y=B, R:\\q=P"},
         {{1, {"C:\\a=A, C:\\b=B, R:\\p=P", "C:\\b=B, C:\\x=A, R:\\p=P"}},
          {3,
           {"C:\\a=A, C:\\b=B, R:\\p=P", "C:\\a=A, C:\\b=B, R:\\q=P", "C:\\b=B, C:\\x=A, R:\\p=P",
            "C:\\b=B, C:\\x=A, R:\\q=P", "C:\\x=A, C:\\y=B, R:\\p=P", "C:\\x=A, C:\\y=B, R:\\q=P"}}}},

        {"FlushMakesOnlyItsOwnVolumeDurable",
         FlushOfOneVolume(),
         {"C:\\a=A, R:\\p=P", "C:\\a=A, R:\\q=P", "C:\\x=A, R:\\p=P", "C:\\x=A, R:\\q=P"},
         {{3, {"C:\\a=A, R:\\q=P", "C:\\x=A, R:\\q=P"}}}},

        {"FolderMadeBeforeAFileGoesIn",
         MakeTrace({{L"C:\\a", "A"}},
                   {MakeFolder(L"C:\\d"), Move(L"C:\\a", L"C:\\d\\a"), Move(L"C:\\d\\a", L"C:\\a"),
                    RemoveFolder(L"C:\\d")}),
         // Never a file in the folder without the folder.
         {"C:\\a=A", "C:\\d\\, C:\\a=A", "C:\\d\\, C:\\d\\a=A"},
         {{4, {"C:\\a=A", "C:\\d\\, C:\\a=A", "C:\\d\\, C:\\d\\a=A"}}}},

        {"FileMadeWrittenAndDeleted",
         MakeTrace({}, {Create(L"C:\\t", 0), Write(L"C:\\t", 0, 0, "x"), Delete(L"C:\\t", 0)}),
         {"nothing", "C:\\t=", "C:\\t=x", "C:\\t=_"},
         {{3, {"nothing", "C:\\t=", "C:\\t=x", "C:\\t=_"}}}},

        {"UnflushedWriteOfANewFile",
         MakeTrace({}, {Create(L"C:\\f", 0), Write(L"C:\\f", 0, 0, Bytes('a', 512) + Bytes('b', 88))}),
         // The file may be lost; its data kept by whole sectors from the start, the rest lost or zeros.
         {"nothing", "C:\\f=", "C:\\f=a*512", "C:\\f=a*512 b*88", "C:\\f=_*600", "C:\\f=a*512 _*88"},
         {}},

        {"FlushedWriteOfANewFile",
         MakeTrace({}, {Create(L"C:\\f", 0), Write(L"C:\\f", 0, 0, Bytes('a', 600)), Flush(L"C:\\f", 0)}),
         {"nothing", "C:\\f=", "C:\\f=a*512", "C:\\f=a*600", "C:\\f=_*600", "C:\\f=a*512 _*88"},
         {{3, {"C:\\f=a*600"}}}},

        {"WriteTornInsideAFile",
         MakeTrace({{L"C:\\f", Bytes('x', 1000)}}, {Write(L"C:\\f", 0, 500, Bytes('y', 100))}),
         // Torn at the sector boundary at 512; a sector not written keeps its old bytes.
         {"C:\\f=x*1000", "C:\\f=x*500 y*12 x*488", "C:\\f=x*500 y*100 x*400"},
         {}},

        {"WritePastTheEnd",
         MakeTrace({{L"C:\\f", Bytes('x', 100)}}, {Write(L"C:\\f", 0, 100, Bytes('y', 500))}),
         {"C:\\f=x*100", "C:\\f=x*100 y*412", "C:\\f=x*100 y*500", "C:\\f=x*100 _*500", "C:\\f=x*100 y*412 _*88"},
         {}},

        {"FlushCoversItsOwnFileDataOnly",
         MakeTrace({}, {Create(L"C:\\f", 0), Create(L"C:\\g", 1), Write(L"C:\\g", 1, 0, "b"), Flush(L"C:\\f", 0)}),
         {"nothing", "C:\\f=", "C:\\f=, C:\\g=", "C:\\f=, C:\\g=b", "C:\\f=, C:\\g=_"},
         // Both files are there for good (a flush of the volume), g's data is not.
         {{4, {"C:\\f=, C:\\g=", "C:\\f=, C:\\g=b", "C:\\f=, C:\\g=_"}}}},

        {"WriteAfterAFlush",
         MakeTrace({}, {Create(L"C:\\f", 0), Write(L"C:\\f", 0, 0, Bytes('a', 10)), Flush(L"C:\\f", 0),
                        Write(L"C:\\f", 0, 10, Bytes('b', 10))}),
         {"nothing", "C:\\f=", "C:\\f=a*10", "C:\\f=_*10", "C:\\f=a*10 b*10", "C:\\f=a*10 _*10"},
         {{3, {"C:\\f=a*10"}}, {4, {"C:\\f=a*10", "C:\\f=a*10 b*10", "C:\\f=a*10 _*10"}}}},

        {"JournalAroundAMove",
         JournalAroundAMove(),
         // The move is never there without the line flushed before it; the line after it may be there
         // without the move.
         {"C:\\a=A", "C:\\a=A, C:\\j=", "C:\\a=A, C:\\j=B", "C:\\a=A, C:\\j=_", "C:\\j=B, C:\\x=A",
          "C:\\a=A, C:\\j=B D", "C:\\a=A, C:\\j=B _", "C:\\j=B D, C:\\x=A", "C:\\j=B _, C:\\x=A"},
         {{3, {"C:\\a=A, C:\\j=B"}},
          {5,
           {"C:\\a=A, C:\\j=B", "C:\\a=A, C:\\j=B D", "C:\\a=A, C:\\j=B _", "C:\\j=B, C:\\x=A",
            "C:\\j=B D, C:\\x=A", "C:\\j=B _, C:\\x=A"}},
          {6, {"C:\\j=B D, C:\\x=A"}}}},

        // ---- R: as a FAT volume ----

        {"FatTwoMovesInAnySubset",
         FatTwoMoves(),
         // The second move may reach the disk without the first.
         {"R:\\a=A, R:\\b=B", "R:\\b=B, R:\\x=A", "R:\\a=A, R:\\y=B", "R:\\x=A, R:\\y=B"},
         {{1, {"R:\\a=A, R:\\b=B", "R:\\b=B, R:\\x=A"}},
          {2, {"R:\\a=A, R:\\b=B", "R:\\b=B, R:\\x=A", "R:\\a=A, R:\\y=B", "R:\\x=A, R:\\y=B"}}}},

        {"FatMoveThroughATemporaryName",
         OnFat(MakeTrace({{L"R:\\a", "A"}}, {Move(L"R:\\a", L"R:\\t"), Move(L"R:\\t", L"R:\\b")})),
         // The second move alone finds no file at its source: lost too, never a file made up.
         {"R:\\a=A", "R:\\t=A", "R:\\b=A"},
         {{2, {"R:\\a=A", "R:\\t=A", "R:\\b=A"}}}},

        {"FatSwap",
         OnFat(MakeTrace({{L"R:\\a", "A"}, {L"R:\\b", "B"}},
                         {Move(L"R:\\a", L"R:\\t"), Move(L"R:\\b", L"R:\\a"), Move(L"R:\\t", L"R:\\b")})),
         // A move onto a name still taken is lost: never two files under one name, never one gone.
         {"R:\\a=A, R:\\b=B", "R:\\b=B, R:\\t=A", "R:\\a=B, R:\\t=A", "R:\\a=B, R:\\b=A"},
         {}},

        {"FatMovesAfterAFlushOfTheirVolume",
         OnFat(MakeTrace({{L"R:\\a", "A"}, {L"R:\\b", "B"}, {L"R:\\c", "C"}, {L"R:\\j", "J"}},
                         {Move(L"R:\\a", L"R:\\x"), Flush(L"R:\\j", 3), Move(L"R:\\b", L"R:\\y"),
                          Move(L"R:\\c", L"R:\\z")})),
         // What came before the flush stays; only the later ones come in any subset.
         {"R:\\a=A, R:\\b=B, R:\\c=C, R:\\j=J", "R:\\b=B, R:\\c=C, R:\\j=J, R:\\x=A",
          "R:\\c=C, R:\\j=J, R:\\x=A, R:\\y=B", "R:\\b=B, R:\\j=J, R:\\x=A, R:\\z=C",
          "R:\\j=J, R:\\x=A, R:\\y=B, R:\\z=C"},
         {{4,
           {"R:\\b=B, R:\\c=C, R:\\j=J, R:\\x=A", "R:\\c=C, R:\\j=J, R:\\x=A, R:\\y=B",
            "R:\\b=B, R:\\j=J, R:\\x=A, R:\\z=C", "R:\\j=J, R:\\x=A, R:\\y=B, R:\\z=C"}}}},

        {"FatBesideAFlushedVolume",
         OnFat(MakeTrace({{L"C:\\a", "A"}, {L"C:\\j", "J"}, {L"R:\\p", "P"}, {L"R:\\r", "S"}},
                         {Move(L"C:\\a", L"C:\\x"), Flush(L"C:\\j", 1), Move(L"R:\\p", L"R:\\q"),
                          Move(L"R:\\r", L"R:\\s")})),
         // The move on C: is durable once C: is flushed, whichever subset R: kept.
         {"C:\\a=A, C:\\j=J, R:\\p=P, R:\\r=S", "C:\\j=J, C:\\x=A, R:\\p=P, R:\\r=S",
          "C:\\j=J, C:\\x=A, R:\\q=P, R:\\r=S", "C:\\j=J, C:\\x=A, R:\\p=P, R:\\s=S",
          "C:\\j=J, C:\\x=A, R:\\q=P, R:\\s=S"},
         {{4,
           {"C:\\j=J, C:\\x=A, R:\\p=P, R:\\r=S", "C:\\j=J, C:\\x=A, R:\\q=P, R:\\r=S",
            "C:\\j=J, C:\\x=A, R:\\p=P, R:\\s=S", "C:\\j=J, C:\\x=A, R:\\q=P, R:\\s=S"}}}},

        {"FatTwoVolumesOnlyRInAnySubset",
         OnFat(TwoVolumes()),
         // C: keeps its NTFS order (y never without x); R:'s one move is there or not.
         {"C:\\a=A, C:\\b=B, R:\\p=P", "C:\\a=A, C:\\b=B, R:\\q=P", "C:\\b=B, C:\\x=A, R:\\p=P",
          "C:\\b=B, C:\\x=A, R:\\q=P", "C:\\x=A, C:\\y=B, R:\\p=P", "C:\\x=A, C:\\y=B, R:\\q=P"},
         {}},

        {"FatFolderMadeBeforeAFileGoesIn",
         OnFat(MakeTrace({{L"R:\\a", "A"}}, {MakeFolder(L"R:\\d"), Move(L"R:\\a", L"R:\\d\\a")})),
         // The move into a folder whose making was lost is lost too.
         {"R:\\a=A", "R:\\d\\, R:\\a=A", "R:\\d\\, R:\\d\\a=A"},
         {}},

        {"FatFileMadeAndDeleted",
         OnFat(MakeTrace({}, {Create(L"R:\\t", 0), Delete(L"R:\\t", 0)})),
         // A delete of a file whose making was lost deletes nothing.
         {"nothing", "R:\\t="},
         {}},
    };
}

class CrashStates : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CrashStates, AreExactlyTheOnesACutAllows) {
    const ModelCase& modelCase = GetParam();
    const std::vector<std::string> offered = OfferedStates(modelCase.trace);
    const States distinct(offered.begin(), offered.end());
    EXPECT_EQ(modelCase.states, distinct);
    // The sweep counts and runs each state once.
    EXPECT_EQ(distinct.size(), offered.size()) << ::testing::PrintToString(offered);
    for (const auto& [cut, states] : modelCase.atCut) {
        EXPECT_EQ(states, StatesAtCut(modelCase.trace, cut)) << "a cut after " << cut << " changes";
    }
}

INSTANTIATE_TEST_SUITE_P(PowerCutModel, CrashStates, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// NothingLost is the state a killed process leaves (and the bounds of every cut): everything made so far.
TEST(PowerCutModel, NothingLostKeepsEveryChangeUpToTheCut) {
    const struct {
        const char* name;
        Trace trace;
        std::size_t cut;
        std::string state;
        std::vector<std::size_t> keptMetadata;  // per volume, in VolumesOf order
    } cases[] = {
        {"two moves, cut after the first", TwoMoves(), 1, "C:\\b=B, C:\\x=A", {1}},
        {"two volumes, cut after two moves", TwoVolumes(), 2, "C:\\b=B, C:\\x=A, R:\\q=P", {1, 1}},
        {"two volumes, every move", TwoVolumes(), 3, "C:\\x=A, C:\\y=B, R:\\q=P", {2, 1}},
        {"R: flushed", FlushOfOneVolume(), 3, "C:\\x=A, R:\\q=P", {1, 0}},
        {"journal, the move made", JournalAroundAMove(), 4, "C:\\j=B, C:\\x=A", {1}},
        {"journal, the line after the move written", JournalAroundAMove(), 5, "C:\\j=B D, C:\\x=A", {1}},
        {"past the end", TwoMoves(), 7, "C:\\x=A, C:\\y=B", {2}},
        {"FAT, every move", FatTwoMoves(), 2, "R:\\x=A, R:\\y=B", {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CrashRecipe recipe = NothingLost(c.trace, c.cut);
        EXPECT_EQ(c.state, Render(BuildState(c.trace, recipe)));
        EXPECT_EQ(c.keptMetadata, recipe.keptMetadata);
    }
}

// A failing state of the sweep is told by its recipe: on a FAT volume, which changes were lost.
TEST(PowerCutModel, DescribeNamesTheChangesAFatVolumeLost) {
    const Trace trace = FatTwoMoves();
    CrashRecipe recipe = NothingLost(trace, 2);
    recipe.keptSubsets = {0b10};
    recipe.keptMetadata = {1};
    EXPECT_EQ("R:\\a=A, R:\\y=B", Render(BuildState(trace, recipe)));
    EXPECT_EQ("cut after 2 of 2 changes (the last: move R:\\b -> R:\\y); volume R (in any order): 1 of 2 metadata "
              "changes after its last flush kept (lost: 1. move R:\\a -> R:\\x)",
              Describe(trace, recipe));
}

TEST(PowerCutModel, VolumesAreTheStartFoldersThenTheChangesInOrder) {
    Trace trace = MakeTrace({}, {Move(L"C:\\a", L"C:\\b"), Move(L"R:\\p", L"R:\\q"), Flush(L"C:\\j", 0)});
    EXPECT_EQ((std::vector<wchar_t>{L'C', L'R'}), VolumesOf(trace));
    trace.start.folders = {L"s:\\start", L"C:\\start"};
    EXPECT_EQ((std::vector<wchar_t>{L'S', L'C', L'R'}), VolumesOf(trace));
}

}  // namespace
}  // namespace dezorur::test
