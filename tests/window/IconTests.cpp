// The program icon: the executable carries it as its first icon group, in every size Windows asks for,
// the small sizes drawn pixel-exact in one palette and with the same rounded tile; and the main window's
// class shows it large and small.
#include "WindowFixture.h"

#include "BuiltProgram.h"
#include "DezorurResources.h"
#include "Win32Handles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// ---- The pixel drawings ----
// 16, 20, 24 and 32 pixels are drawn by hand on their pixel grids, 40 and 48 are the 20 and 24 drawings
// doubled. Their images are 32-bit DIBs: bottom-up rows (the height counts the AND mask too) of straight,
// not premultiplied, BGRA.
struct PixelImage {
    int size = 0;
    std::vector<std::uint32_t> argb;  // top row first
    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * size + x]; }
    static int Alpha(std::uint32_t argb) { return static_cast<int>(argb >> 24); }
};

// The drawings' palette: the tile, old names, the arrow and new names.
const std::set<std::uint32_t> kPalette = {0x1d4ed8, 0x93c5fd, 0xfbbf24, 0xffffff};

std::string Hex(const std::set<std::uint32_t>& colours) {
    std::string text;
    char one[8];
    for (const std::uint32_t rgb : colours) {
        std::snprintf(one, sizeof(one), "%06x", static_cast<unsigned>(rgb));
        text += text.empty() ? one : std::string(" ") + one;
    }
    return text;
}

// The tile every size draws: a square `margin` pixels in from each edge whose corners are circles of an
// eighth of its side, taken at pixel centres. A pixel is opaque exactly when its centre is on the tile.
struct TileRow {
    int size;
    int margin;
    int cutPerCorner;  // the pixels each corner loses, as the eye counts them
};
const TileRow kTiles[] = {{16, 0, 1}, {20, 1, 1}, {24, 1, 1}, {32, 2, 3}, {40, 2, 3}, {48, 2, 6}};

bool OnTile(int size, int margin, int x, int y) {
    const double side = size - 2.0 * margin, radius = side / 8;
    const double cx = x + 0.5, cy = y + 0.5;
    if (cx < margin || cy < margin || cx > size - margin || cy > size - margin) return false;
    const double nearestX = std::clamp(cx, margin + radius, size - margin - radius);
    const double nearestY = std::clamp(cy, margin + radius, size - margin - radius);
    return std::hypot(cx - nearestX, cy - nearestY) <= radius;
}

// The top-left corner as text, one row a line: '#' opaque, '.' transparent, '?' anything else.
template <typename IsOpaque>
std::string CornerText(int margin, int span, IsOpaque isOpaque) {
    std::string text;
    for (int y = margin; y < margin + span; ++y) {
        text += '\n';
        for (int x = margin; x < margin + span; ++x) text += isOpaque(x, y);
    }
    return text;
}

class ProgramIconPixels : public ProgramIconResource {
protected:
    // The image of that size; empty argb (and a failed expectation) when it is not a 32-bit DIB.
    PixelImage Image(int size) const {
        PixelImage image;
        const std::map<int, GroupIconEntry> entries = GroupEntries();
        if (entries.count(size) != 1) {
            ADD_FAILURE() << "no " << size << "-pixel image";
            return image;
        }
        const std::optional<std::string> bytes = Resource(RT_ICON, MAKEINTRESOURCEW(entries.at(size).id));
        BITMAPINFOHEADER header{};
        if (!bytes || bytes->size() < sizeof(header)) {
            ADD_FAILURE() << "the " << size << "-pixel image is missing";
            return image;
        }
        std::memcpy(&header, bytes->data(), sizeof(header));
        const std::size_t pixels = static_cast<std::size_t>(size) * size;
        if (header.biSize != sizeof(header) || header.biBitCount != 32 || header.biWidth != size ||
            header.biHeight != 2 * size || header.biCompression != BI_RGB ||
            bytes->size() < header.biSize + pixels * 4) {
            ADD_FAILURE() << "the " << size << "-pixel image is not a " << size << "x" << size
                          << " 32-bit DIB (a PNG image?): " << header.biWidth << "x" << header.biHeight / 2
                          << ", " << header.biBitCount << " bits";
            return image;
        }
        image.size = size;
        image.argb.resize(pixels);
        for (std::size_t index = 0; index < pixels; ++index) {
            const auto* bgra = reinterpret_cast<const unsigned char*>(bytes->data() + header.biSize + index * 4);
            const std::size_t row = size - 1 - index / size, column = index % size;
            image.argb[row * size + column] = (std::uint32_t{bgra[3]} << 24) | (std::uint32_t{bgra[2]} << 16) |
                                              (std::uint32_t{bgra[1]} << 8) | bgra[0];
        }
        return image;
    }
};

// A size scaled from another would show blends of the colours (a blur) and half-transparent edges. Each
// drawing uses every colour of the palette (a lost arrow would take its yellow with it) and no other.
TEST_F(ProgramIconPixels, PixelDrawingsUseOnlyThePaletteWithWhollyOpaqueOrTransparentPixels) {
    for (const TileRow& tile : kTiles) {
        SCOPED_TRACE(tile.size);
        const PixelImage image = Image(tile.size);
        if (image.argb.empty()) continue;
        std::set<std::uint32_t> used;
        int blends = 0, halfTransparent = 0;
        for (int y = 0; y < image.size; ++y) {
            for (int x = 0; x < image.size; ++x) {
                const std::uint32_t argb = image.At(x, y);
                const int alpha = PixelImage::Alpha(argb);
                if (alpha == 0) continue;
                if (alpha != 255 && ++halfTransparent <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " has alpha " << alpha;
                const std::uint32_t rgb = argb & 0xffffff;
                used.insert(rgb);
                if (kPalette.count(rgb) == 0 && ++blends <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is a blend: " << std::hex << rgb;
            }
        }
        EXPECT_EQ(blends, 0) << "pixels outside the palette";
        EXPECT_EQ(halfTransparent, 0) << "half-transparent pixels";
        EXPECT_EQ(Hex(used), Hex(kPalette)) << "every drawing shows the tile, old names, the arrow and new names";
    }
}

// The silhouette is the tile and nothing else: the corners at every size come from one radius, so the
// 16-pixel corner is the same shape as the others at their size.
TEST_F(ProgramIconPixels, SilhouetteIsTheRoundedTileOfTheSameRadiusAtEverySize) {
    for (const TileRow& tile : kTiles) {
        SCOPED_TRACE(tile.size);
        const PixelImage image = Image(tile.size);
        if (image.argb.empty()) continue;
        int wrong = 0;
        for (int y = 0; y < image.size; ++y) {
            for (int x = 0; x < image.size; ++x) {
                const int alpha = PixelImage::Alpha(image.At(x, y));
                const int expected = OnTile(tile.size, tile.margin, x, y) ? 255 : 0;
                if (alpha != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": alpha " << alpha << ", the tile gives " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        // The top-left corner as drawn and as the rule gives it, for a reader; the other three are checked
        // above.
        const int span = (tile.size - 2 * tile.margin) / 8 + 1;
        const std::string drawn = CornerText(tile.margin, span, [&](int x, int y) {
            const int alpha = PixelImage::Alpha(image.At(x, y));
            return alpha == 255 ? '#' : alpha == 0 ? '.' : '?';
        });
        const std::string rule =
            CornerText(tile.margin, span, [&](int x, int y) { return OnTile(tile.size, tile.margin, x, y) ? '#' : '.'; });
        EXPECT_EQ(drawn, rule);
        EXPECT_EQ(std::count(rule.begin(), rule.end(), '.'), tile.cutPerCorner) << "the rule's corner:" << rule;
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
