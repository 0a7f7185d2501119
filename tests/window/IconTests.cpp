// The program icon: the executable carries it as its first icon group, in every size Windows asks for,
// the small sizes drawn pixel-exact; and the main window's class shows it large and small.
#include "WindowFixture.h"

#include "BuiltProgram.h"
#include "DezorurResources.h"
#include "Win32Handles.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace dezorur::test {
namespace {

struct DestroyIconCloser { void operator()(HICON icon) const noexcept { DestroyIcon(icon); } };
using UniqueIcon = app::UniqueHandle<app::NullInvalidTraits<HICON, DestroyIconCloser>>;
using UniqueBitmap = app::UniqueHandle<app::NullInvalidTraits<HBITMAP, app::DeleteObjectCloser>>;

// The icon file format's group entries as they are stored in an RT_GROUP_ICON resource.
#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved, type, count;
};
struct GroupIconEntry {
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    auto* list = reinterpret_cast<std::vector<ULONG_PTR>*>(names);
    list->push_back(IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0);  // 0: a named group
    return TRUE;
}

class ProgramIconResource : public testing::Test {
protected:
    void SetUp() override {
        module_.Reset(LoadLibraryExW(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(module_) << "cannot load " << Narrow(ExePath()) << " as data, error " << GetLastError();
    }
    std::optional<std::string> Resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module_.Get(), name, type);
        HGLOBAL loaded = found != nullptr ? LoadResource(module_.Get(), found) : nullptr;
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) return std::nullopt;
        return std::string(static_cast<const char*>(data), SizeofResource(module_.Get(), found));
    }
    // Pixel size (256 is stored as 0) to the entry of the program's icon group.
    std::map<int, GroupIconEntry> GroupEntries() const {
        std::map<int, GroupIconEntry> entries;
        const std::optional<std::string> group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(DEZORUR_ICON_ID));
        if (!group || group->size() < sizeof(GroupIconHeader)) return entries;
        GroupIconHeader header{};
        std::memcpy(&header, group->data(), sizeof(header));
        for (WORD index = 0; index < header.count; ++index) {
            const std::size_t offset = sizeof(GroupIconHeader) + index * sizeof(GroupIconEntry);
            if (offset + sizeof(GroupIconEntry) > group->size()) break;
            GroupIconEntry entry{};
            std::memcpy(&entry, group->data() + offset, sizeof(entry));
            entries[entry.width == 0 ? 256 : entry.width] = entry;
        }
        return entries;
    }
    UniqueModule module_;
};

TEST_F(ProgramIconResource, IsTheFirstIconGroupSoExplorerShowsIt) {
    std::vector<ULONG_PTR> groups;
    EnumResourceNamesW(module_.Get(), RT_GROUP_ICON, CollectName, reinterpret_cast<LONG_PTR>(&groups));
    ASSERT_FALSE(groups.empty()) << "the executable has no icon";
    EXPECT_EQ(groups.front(), static_cast<ULONG_PTR>(DEZORUR_ICON_ID)) << "Explorer shows the first group";
    EXPECT_EQ(groups.size(), 1u);
}

TEST_F(ProgramIconResource, HasEverySizeInFullColourAndEachImageLoads) {
    const std::map<int, GroupIconEntry> entries = GroupEntries();
    std::set<int> sizes;
    for (const auto& [size, entry] : entries) sizes.insert(size);
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
    for (const auto& [size, entry] : entries) {
        SCOPED_TRACE(size);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, size) << "square";
        EXPECT_EQ(entry.bitCount, 32) << "colour with an alpha channel";
        const std::optional<std::string> image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_TRUE(image.has_value()) << "icon image " << entry.id << " is missing";
        EXPECT_EQ(image->size(), entry.bytesInResource);
        std::string bytes = *image;
        const UniqueIcon icon(CreateIconFromResourceEx(reinterpret_cast<BYTE*>(bytes.data()),
                                                           static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, size,
                                                           size, LR_DEFAULTCOLOR));
        ASSERT_TRUE(icon) << "the image does not load, error " << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.Get(), &info));
        const UniqueBitmap color(info.hbmColor), mask(info.hbmMask);
        BITMAP bitmap{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
    }
}

// The small sizes are drawn on their own pixel grids: every opaque pixel is one of the drawing's four
// colours. A size scaled down from a bigger one would show blends of them (a blur) instead.
TEST_F(ProgramIconResource, SmallSizesShowOnlyTheDrawingsOwnColours) {
    const std::set<std::uint32_t> palette = {0x1d4ed8, 0x93c5fd, 0xfbbf24, 0xffffff};
    const std::map<int, GroupIconEntry> entries = GroupEntries();
    for (const int size : {16, 20, 24}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(entries.count(size), 1u);
        const std::optional<std::string> image = Resource(RT_ICON, MAKEINTRESOURCEW(entries.at(size).id));
        ASSERT_TRUE(image.has_value());
        // A bottom-up 32-bit DIB (height counts the AND mask too) with straight, not premultiplied, alpha.
        BITMAPINFOHEADER header{};
        ASSERT_GE(image->size(), sizeof(header));
        std::memcpy(&header, image->data(), sizeof(header));
        ASSERT_EQ(header.biBitCount, 32) << "not a 32-bit DIB (a PNG image at this size?)";
        ASSERT_EQ(header.biWidth, size);
        const std::size_t pixels = static_cast<std::size_t>(size) * size;
        ASSERT_GE(image->size(), header.biSize + pixels * 4);
        int opaque = 0;
        for (std::size_t index = 0; index < pixels; ++index) {
            const auto* bgra = reinterpret_cast<const unsigned char*>(image->data() + header.biSize + index * 4);
            if (bgra[3] != 255) continue;
            ++opaque;
            const std::uint32_t rgb = (std::uint32_t{bgra[2]} << 16) | (std::uint32_t{bgra[1]} << 8) | bgra[0];
            EXPECT_EQ(palette.count(rgb), 1u) << "pixel " << index % size << "," << size - 1 - index / size
                                              << " is a blend: " << std::hex << rgb;
        }
        EXPECT_GT(opaque, static_cast<int>(pixels) / 2) << "the picture fills the icon";
    }
}

// ---- The window ----
using MainWindowIcon = WindowFixture;

struct IconRow {
    int classIndex;
    int widthMetric;
    const char* what;
};

TEST_F(MainWindowIcon, ClassShowsTheProgramIconLargeAndSmallAtTheSystemSizes) {
    const IconRow rows[] = {{GCLP_HICON, SM_CXICON, "large (Alt+Tab)"},
                            {GCLP_HICONSM, SM_CXSMICON, "small (title bar, taskbar)"}};
    for (const IconRow& row : rows) {
        SCOPED_TRACE(row.what);
        const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(Window(), row.classIndex));
        ASSERT_NE(icon, nullptr);
        EXPECT_NE(icon, LoadIconW(nullptr, IDI_APPLICATION)) << "still the stock icon";
        const int size = GetSystemMetrics(row.widthMetric);
        // Shared icons of one module, id and size are one handle: this is the program's own at that size.
        const HANDLE own =
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DEZORUR_ICON_ID), IMAGE_ICON, size, size, LR_SHARED);
        ASSERT_NE(own, nullptr) << "the test program carries no program icon";
        EXPECT_EQ(icon, static_cast<HICON>(own));
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        const UniqueBitmap color(info.hbmColor), mask(info.hbmMask);
        BITMAP bitmap{};
        ASSERT_TRUE(GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap));
        EXPECT_EQ(bitmap.bmWidth, size);
    }
}

}  // namespace
}  // namespace dezorur::test
