/*
 * Reads status-bar and list-view text from a window owned by another process. A RemoteBuffer
 * commits memory inside that process, the message is sent with a pointer into that memory so the
 * control writes its answer there, and the text is then copied back. For the list view, an LVITEMW
 * is written at the buffer's start with its pszText pointing just past it, so one allocation holds
 * both the request and the reply.
 */
#include "RemoteWindow.h"

#include <commctrl.h>

namespace dezorur::test {

RemoteBuffer::RemoteBuffer(HANDLE process, std::size_t size)
    : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}

RemoteBuffer::~RemoteBuffer() {
    // MEM_RELEASE needs a size of 0 and frees the whole region committed in the constructor.
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

void RemoteBuffer::Write(std::size_t offset, const void* data, std::size_t size) const {
    WriteProcessMemory(process_, Address() + offset, data, size, nullptr);
}

std::wstring RemoteBuffer::ReadText(std::size_t offset, std::size_t characters) const {
    std::wstring text(characters, L'\0');
    ReadProcessMemory(process_, Address() + offset, text.data(), characters * sizeof(wchar_t), nullptr);
    // Cuts at the first NUL. If the control filled all `characters` without one, the whole read is
    // kept.
    text.resize(text.find(L'\0') == std::wstring::npos ? characters : text.find(L'\0'));
    return text;
}

std::wstring RemoteStatusText(HANDLE process, HWND statusBar, int part) {
    const RemoteBuffer buffer(process, 1024 * sizeof(wchar_t));
    SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(buffer.Address()));
    return buffer.ReadText(0, 1024);
}

std::wstring RemoteCellText(HANDLE process, HWND list, int row, int column) {
    const RemoteBuffer buffer(process, sizeof(LVITEMW) + 512 * sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(buffer.Address() + sizeof(LVITEMW));
    item.cchTextMax = 512;
    buffer.Write(0, &item, sizeof(item));
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.Address()));
    return buffer.ReadText(sizeof(LVITEMW), 512);
}

}  // namespace dezorur::test
