// Test entry point: every test program works inside a folder it owns, with "APPDATA" pointed into
// it, so that no test touches a real user profile; the folder is removed at the end.
#include "TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    using namespace dezorur::test;
    const std::wstring appData = SessionRoot() + L"\\AppData";
    MakeFolders(appData);
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    RemoveTree(SessionRoot());
    return result;
}
