#include "settings/ViewLayouts.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Cp1251.h"

namespace tovira::ui {

namespace {

constexpr int kLayoutsOffset = ViewLayouts::kLayouts * ViewLayouts::kNameBytes;  // 3000

std::int32_t ReadInt(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int32_t>(v);
}

void WriteInt(char* p, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}

std::string LayoutName(const std::string& viewWord, int used) {
    return viewWord + " " + std::to_string(used);
}

}  // namespace

ViewLayouts::ViewLayouts() {
    Clear();
}

void ViewLayouts::Clear() {
    for (std::string& name : names_) name.clear();
    layouts_.fill(FreeLayout());
    count_ = 0;
}

ViewLayouts::Layout ViewLayouts::FreeLayout() {
    Layout layout;
    layout.fill(CellRect{});
    return layout;
}

int ViewLayouts::UsedEntries(const Layout& layout) {
    int used = 0;
    for (const CellRect& entry : layout) used += entry.top != -1 ? 1 : 0;
    return used;
}

bool ViewLayouts::UsableTile(const CellRect& t) {
    return t.left >= 0 && t.top >= 0 && t.left <= t.right && t.top <= t.bottom && t.right <= 17 &&
           t.bottom <= 12;
}

void ViewLayouts::Decode(std::string_view bytes, const std::string& viewWord) {
    // A short file reads as if the rest were free records.
    std::string file(kFileBytes, '\0');
    std::memset(file.data() + kLayoutsOffset, 0xFF, kFileBytes - kLayoutsOffset);
    std::memcpy(file.data(), bytes.data(), std::min<std::size_t>(bytes.size(), kFileBytes));

    Clear();
    for (int i = 0; i < kLayouts; ++i) {
        Layout& layout = layouts_[static_cast<std::size_t>(i)];
        const char* record = file.data() + kLayoutsOffset + i * kLayoutBytes;
        for (int e = 0; e < kEntries; ++e) {
            const char* p = record + e * 16;
            layout[static_cast<std::size_t>(e)] = {ReadInt(p), ReadInt(p + 4), ReadInt(p + 8),
                                                   ReadInt(p + 12)};
        }
        // A named record without tiles would take a place without a line in the list, and every
        // line after it would choose its neighbour: it is dropped with the free records.
        const int used = UsedEntries(layout);
        if (used > 0) names_[static_cast<std::size_t>(i)] = LayoutName(viewWord, used);
    }
    CloseGaps();
}

std::string ViewLayouts::Encode() const {
    std::string file(kFileBytes, '\0');
    for (int i = 0; i < kLayouts; ++i) {
        const std::string& name = names_[static_cast<std::size_t>(i)];
        // The file keeps texts in the recorder's code page; only whether a name is empty counts
        // when it is read back.
        std::string stored = Cp1251::FromUtf8(name).value_or(name);
        if (stored.size() > kNameBytes - 1) stored.resize(kNameBytes - 1);
        std::memcpy(file.data() + i * kNameBytes, stored.data(), stored.size());
        char* record = file.data() + kLayoutsOffset + i * kLayoutBytes;
        const Layout& layout = layouts_[static_cast<std::size_t>(i)];
        for (int e = 0; e < kEntries; ++e) {
            const CellRect& r = layout[static_cast<std::size_t>(e)];
            char* p = record + e * 16;
            WriteInt(p, r.left);
            WriteInt(p + 4, r.top);
            WriteInt(p + 8, r.right);
            WriteInt(p + 12, r.bottom);
        }
    }
    return file;
}

bool ViewLayouts::Read(const std::string& path, const std::string& viewWord) {
    Clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes(kFileBytes, '\0');
    in.read(bytes.data(), kFileBytes);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    Decode(bytes, viewWord);
    return true;
}

bool ViewLayouts::Write(const std::string& path) const {
    // Written beside and renamed, so that a failed write leaves the old file whole.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        const std::string bytes = Encode();
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
            out.close();
            std::error_code ec;
            std::filesystem::remove(part, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) std::filesystem::remove(part, ec);
    return !ec;
}

const std::string& ViewLayouts::Name(int i) const {
    static const std::string kNone;
    return i >= 0 && i < kLayouts ? names_[static_cast<std::size_t>(i)] : kNone;
}

const ViewLayouts::Layout& ViewLayouts::At(int i) const {
    static const Layout kFree = FreeLayout();
    return i >= 0 && i < kLayouts ? layouts_[static_cast<std::size_t>(i)] : kFree;
}

bool ViewLayouts::Add(const Layout& layout, const std::string& viewWord) {
    if (count_ >= kLayouts) return false;
    const int used = UsedEntries(layout);
    if (used == 0) return false;  // it would be dropped at the next reading
    layouts_[static_cast<std::size_t>(count_)] = layout;
    names_[static_cast<std::size_t>(count_)] = LayoutName(viewWord, used);
    ++count_;
    return true;
}

bool ViewLayouts::Remove(int i) {
    if (i < 0 || i >= count_) return false;
    names_[static_cast<std::size_t>(i)].clear();
    layouts_[static_cast<std::size_t>(i)] = FreeLayout();
    CloseGaps();
    return true;
}

void ViewLayouts::CloseGaps() {
    int n = 0;
    for (int i = 0; i < kLayouts; ++i) {
        if (names_[static_cast<std::size_t>(i)].empty()) continue;
        if (i != n) {
            names_[static_cast<std::size_t>(n)] = std::move(names_[static_cast<std::size_t>(i)]);
            layouts_[static_cast<std::size_t>(n)] = layouts_[static_cast<std::size_t>(i)];
        }
        ++n;
    }
    // The places the records moved out of become free: a full list that loses one layout must
    // not keep a copy of its last one.
    for (int i = n; i < kLayouts; ++i) {
        names_[static_cast<std::size_t>(i)].clear();
        layouts_[static_cast<std::size_t>(i)] = FreeLayout();
    }
    count_ = n;
}

}  // namespace tovira::ui
