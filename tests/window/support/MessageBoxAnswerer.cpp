#include "MessageBoxAnswerer.h"

#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace dezorur::test {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::wstring ClassNameOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    if (!window) return L"";
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return L"";
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

struct IconChild {
    HWND icon = nullptr;
};

BOOL CALLBACK FindIconChild(HWND child, LPARAM data) {
    auto* found = reinterpret_cast<IconChild*>(data);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (ClassNameOf(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
        found->icon = child;
        return FALSE;
    }
    return TRUE;
}

UINT IconKind(HWND box) {
    IconChild child;
    EnumChildWindows(box, FindIconChild, reinterpret_cast<LPARAM>(&child));
    if (!child.icon || !IsWindowVisible(child.icon)) return 0;
    const auto shown = reinterpret_cast<HICON>(SendMessageW(child.icon, STM_GETICON, 0, 0));
    if (!shown) return 0;
    const struct {
        LPCWSTR resource;
        UINT kind;
    } kIcons[] = {
        {IDI_ERROR, MB_ICONERROR},
        {IDI_WARNING, MB_ICONWARNING},
        {IDI_QUESTION, MB_ICONQUESTION},
        {IDI_INFORMATION, MB_ICONINFORMATION},
    };
    for (const auto& icon : kIcons) {
        if (LoadIconW(nullptr, icon.resource) == shown) return icon.kind;
    }
    return 0;
}

struct BoxSearch {
    HWND owner;
    const std::vector<HWND>* answered;
    HWND found = nullptr;
};

BOOL CALLBACK FindMessageBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<BoxSearch*>(data);
    if (ClassNameOf(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    if (search->owner != nullptr && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    if (std::find(search->answered->begin(), search->answered->end(), window) != search->answered->end()) return TRUE;
    search->found = window;
    return FALSE;
}

int HilitedIndex(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int index = 0; index < count; ++index) {
        if (GetMenuState(menu, static_cast<UINT>(index), MF_BYPOSITION) & MF_HILITE) return index;
    }
    return -1;
}

// The lit item once it has stayed the same for a while. The light can also move for reasons of its
// own (the pointer resting where the menu opened), and then a key still in the queue moves it once
// more after it was seen on the target; a light that holds still has no key left behind it.
int SettledHilitedIndex(HMENU menu) {
    constexpr int kStillPolls = 20;  // 100 ms
    int lit = HilitedIndex(menu);
    for (int still = 0, polls = 0; still < kStillPolls && polls < 2000; ++polls) {
        std::this_thread::sleep_for(kPollInterval);
        const int now = HilitedIndex(menu);
        still = now == lit ? still + 1 : 0;
        lit = now;
    }
    return lit;
}

void PostKey(HWND window, UINT key) {
    PostMessageW(window, WM_KEYDOWN, key, 0);
    PostMessageW(window, WM_KEYUP, key, 0);
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(HWND owner, std::vector<int> answers)
    : owner_(owner),
      ownerThread_(GetWindowThreadProcessId(owner, nullptr)),
      answers_(answers.begin(), answers.end()),
      thread_([this] { Run(); }) {}

MessageBoxAnswerer::MessageBoxAnswerer(HWND owner, std::vector<int> answers,
                                       std::function<void(const SeenMessageBox&)> whileOpen)
    : owner_(owner),
      ownerThread_(GetWindowThreadProcessId(owner, nullptr)),
      answers_(answers.begin(), answers.end()),
      whileOpen_(std::move(whileOpen)),
      thread_([this] { Run(); }) {}

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<int> answers)
    : owner_(nullptr),
      ownerThread_(GetCurrentThreadId()),
      answers_(answers.begin(), answers.end()),
      thread_([this] { Run(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    stop_ = true;
    thread_.join();
}

std::vector<SeenMessageBox> MessageBoxAnswerer::Seen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void MessageBoxAnswerer::Run() {
    while (!stop_) {
        // Forget boxes that have closed, so that a later box that gets the same handle is seen.
        answered_.erase(std::remove_if(answered_.begin(), answered_.end(), [](HWND box) { return !IsWindow(box); }),
                        answered_.end());
        if (!AnswerOpenBox()) std::this_thread::sleep_for(kPollInterval);
    }
}

bool MessageBoxAnswerer::AnswerOpenBox() {
    BoxSearch search{owner_, &answered_};
    EnumThreadWindows(ownerThread_, FindMessageBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    const HWND box = search.found;

    SeenMessageBox seen;
    seen.caption = TextOf(box);
    seen.text = TextOf(GetDlgItem(box, 0xFFFF));
    for (const int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        const HWND button = GetDlgItem(box, id);
        if (button && IsWindowVisible(button)) seen.buttons.push_back(id);
    }
    seen.icon = IconKind(box);
    seen.owner = GetWindow(box, GW_OWNER);
    seen.ownerVisible = seen.owner != nullptr && IsWindowVisible(seen.owner);

    int answer = 0;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else {
        for (const int mildest : {IDCANCEL, IDNO, IDOK}) {
            if (std::find(seen.buttons.begin(), seen.buttons.end(), mildest) != seen.buttons.end()) {
                answer = mildest;
                break;
            }
        }
        if (answer == 0) answer = IDCANCEL;
    }
    seen.pressed = answer;
    if (whileOpen_) whileOpen_(seen);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(seen);
    }
    answered_.push_back(box);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
    return true;
}

std::string Describe(const SeenMessageBox& box) {
    std::ostringstream out;
    out << "[" << Narrow(box.caption) << "] icon " << box.icon << ", buttons";
    for (const int id : box.buttons) out << " " << id;
    out << ", pressed " << box.pressed << ":\n" << Narrow(box.text);
    return out.str();
}

std::vector<SeenMenuItem> ReadMenuItems(HMENU menu) {
    std::vector<SeenMenuItem> items;
    const int count = GetMenuItemCount(menu);
    for (int index = 0; index < count; ++index) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &info)) continue;
        SeenMenuItem item;
        item.id = info.wID;
        item.separator = (info.fType & MFT_SEPARATOR) != 0;
        item.text = item.separator ? L"" : text;
        item.checked = (info.fState & MFS_CHECKED) != 0;
        item.grayed = (info.fState & MF_GRAYED) != 0;
        items.push_back(item);
    }
    return items;
}

PopupMenuReader::PopupMenuReader(UINT chooseId) : chooseId_(chooseId), thread_([this] { Run(); }) {}

PopupMenuReader::~PopupMenuReader() {
    stop_ = true;
    thread_.join();
}

SeenMenu PopupMenuReader::Seen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void PopupMenuReader::Run() {
    const DWORD process = GetCurrentProcessId();
    while (!stop_) {
        HWND menuWindow = nullptr;
        while ((menuWindow = FindWindowExW(nullptr, menuWindow, L"#32768", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(menuWindow, &owner);
            if (owner == process && IsWindowVisible(menuWindow)) break;
        }
        if (!menuWindow) {
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        SeenMenu seen;
        seen.opened = true;
        GetWindowRect(menuWindow, &seen.rect);
        const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        if (menu) seen.items = ReadMenuItems(menu);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            seen_ = seen;
        }
        // Down moves the light one item at a time (past separators); each key is given time to act
        // before the next, and Enter runs the lit item.
        int target = -1;
        for (std::size_t i = 0; i < seen.items.size(); ++i) {
            if (chooseId_ != 0 && !seen.items[i].separator && seen.items[i].id == chooseId_) target = static_cast<int>(i);
        }
        if (target >= 0 && menu) {
            for (int presses = 0; presses < 4 * static_cast<int>(seen.items.size()); ++presses) {
                const int lit = SettledHilitedIndex(menu);
                if (lit == target) break;
                PostKey(menuWindow, VK_DOWN);
                // A busy machine may take a while; a second key before the light moved would overshoot.
                for (int waited = 0; waited < 2000 && HilitedIndex(menu) == lit; ++waited) {
                    std::this_thread::sleep_for(kPollInterval);
                }
            }
            if (SettledHilitedIndex(menu) == target) {
                PostMessageW(menuWindow, WM_CHAR, L'\r', 0);
            } else {
                PostKey(menuWindow, VK_ESCAPE);
            }
        } else {
            PostKey(menuWindow, VK_ESCAPE);
        }
        // Should the keys not close it, end the menu anyway, so that the test fails rather than hangs.
        for (int waited = 0; waited < 600 && IsWindowVisible(menuWindow); ++waited) {
            std::this_thread::sleep_for(kPollInterval);
        }
        if (IsWindowVisible(menuWindow)) {
            EndMenu();
            PostMessageW(menuWindow, WM_CANCELMODE, 0, 0);
        }
        return;  // one menu per reader
    }
}

FileDialogTyper::FileDialogTyper(std::wstring caption, std::vector<std::wstring> entries)
    : caption_(std::move(caption)), entries_(std::move(entries)), thread_([this] { Run(); }) {}

FileDialogTyper::~FileDialogTyper() {
    stop_ = true;
    thread_.join();
}

void FileDialogTyper::Run() {
    const DWORD process = GetCurrentProcessId();
    auto findDialog = [&]() -> HWND {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"#32770", caption_.c_str())) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == process && IsWindowVisible(window)) return window;
        }
        return nullptr;
    };
    HWND dialog = nullptr;
    while (!stop_ && !(dialog = findDialog())) std::this_thread::sleep_for(kPollInterval);
    if (!dialog) return;
    opened_ = true;
    // The file name box: a combo box (cmb13) in the Explorer-style dialog, an edit (edt1) otherwise.
    HWND nameBox = GetDlgItem(dialog, 0x47C);
    if (!nameBox) nameBox = GetDlgItem(dialog, 0x480);
    for (const std::wstring& entry : entries_) {
        if (stop_ || !IsWindow(dialog)) return;
        SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        // Opening a folder empties the box; choosing files closes the dialog.
        for (int waited = 0; waited < 400 && IsWindow(dialog) && TextOf(nameBox) == entry; ++waited) {
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    for (int waited = 0; waited < 400 && IsWindow(dialog); ++waited) std::this_thread::sleep_for(kPollInterval);
    if (IsWindow(dialog)) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

}  // namespace dezorur::test
