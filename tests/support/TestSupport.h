// Shared helpers for the test programs: real temporary folders that are removed afterwards,
// file content helpers, and scoped environment changes.
#pragma once

#include "Utf8.h"

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dezorur::test {

// The folder that this test process owns (under the Wine prefix's temp folder); removed at exit.
const std::wstring& SessionRoot();

// A fresh folder under the session root, removed with everything in it when the object dies.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const;
    // Creates a file named `name` (may contain subfolders that exist) holding `content`.
    void Write(const std::wstring& name, const std::string& content) const;
    // Creates a subfolder (and its parents) and returns its path.
    std::wstring MakeFolder(const std::wstring& relative) const;
    // Every file directly inside (or inside `relative`), mapped to its content; folders are left out.
    std::map<std::wstring, std::string> Files(const std::wstring& relative = L"") const;
    // Names of every item directly inside (files and folders), sorted.
    std::vector<std::wstring> Names(const std::wstring& relative = L"") const;

private:
    std::wstring path_;
};

// File helpers working on ordinary paths of any length (the long-path prefix is added here).
std::wstring LongPath(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& content);
std::optional<std::string> ReadBytes(const std::wstring& path);
bool PathExists(const std::wstring& path);
bool MakeFolders(const std::wstring& path);
void RemoveTree(const std::wstring& path);
std::map<std::wstring, std::string> FilesIn(const std::wstring& folder);

// Sets (or, with std::nullopt, removes) an environment variable until the object dies.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const std::wstring& name, const std::optional<std::wstring>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

}  // namespace dezorur::test
