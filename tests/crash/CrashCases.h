// The batches of the crash tests, shared by the test program and the helper program that runs one
// batch and ends itself part way. A batch lives in a test folder: jobs name a subfolder ("" for the
// folder itself), the name a file has and the name it is to get.
#pragma once

#include <string>
#include <vector>

namespace dezorur::test {

struct CrashJob {
    std::wstring folder;
    std::wstring from;
    std::wstring to;
};

struct CrashCase {
    const char* label;
    std::vector<CrashJob> jobs;
};

inline const std::vector<CrashCase>& CrashCases() {
    static const std::vector<CrashCase> cases = {
        {"one file", {{L"", L"a.txt", L"b.txt"}}},
        {"a swap", {{L"", L"a.txt", L"b.txt"}, {L"", L"b.txt", L"a.txt"}}},
        {"a shift, first job first",
         {{L"", L"file_1", L"file_2"}, {L"", L"file_2", L"file_3"}, {L"", L"file_3", L"file_4"}}},
        {"a shift, last job first",
         {{L"", L"file_3", L"file_4"}, {L"", L"file_2", L"file_3"}, {L"", L"file_1", L"file_2"}}},
        {"a rotation", {{L"", L"a", L"b"}, {L"", L"b", L"c"}, {L"", L"c", L"a"}}},
        {"a change of case only", {{L"", L"photo.JPG", L"photo.jpg"}, {L"", L"Notes.TXT", L"notes.txt"}}},
        {"two folders",
         {{L"", L"a.txt", L"b.txt"},
          {L"", L"b.txt", L"a.txt"},
          {L"", L"c.txt", L"d.txt"},
          {L"sub", L"a.txt", L"b.txt"},
          {L"sub", L"b.txt", L"c.txt"},
          {L"sub", L"c.txt", L"a.txt"}}},
    };
    return cases;
}

// How the helper ends: at move call `killCall` (counted from 1 over the whole batch, rollback
// included), before or after it is made; `failCall` is a move call that fails (0: none).
struct CrashPoint {
    int killCall = 0;
    bool killAfter = false;
    int failCall = 0;
    bool powerCut = false;  // journal bytes not yet flushed are lost with the process
};

}  // namespace dezorur::test
