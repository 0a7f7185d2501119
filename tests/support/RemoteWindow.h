// Reading the controls of a window in another process (the built program, started by a test), for the
// list-view and status-bar messages that carry pointers: those must point into the other process.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace dezorur::test {

// Memory committed inside another process for the life of this object.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, std::size_t size);
    ~RemoteBuffer();
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    char* Address() const { return static_cast<char*>(address_); }
    void Write(std::size_t offset, const void* data, std::size_t size) const;
    // Up to `characters` wide characters from `offset`, ending at the first NUL.
    std::wstring ReadText(std::size_t offset, std::size_t characters) const;

private:
    HANDLE process_;
    void* address_;
};

// The text of one part of a status bar owned by `process`.
std::wstring RemoteStatusText(HANDLE process, HWND statusBar, int part);
// The text of one cell of a list view owned by `process`.
std::wstring RemoteCellText(HANDLE process, HWND list, int row, int column);

}  // namespace dezorur::test
