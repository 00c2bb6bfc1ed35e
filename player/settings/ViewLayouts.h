#pragma once
// The user's view layouts, kept in "pviews.cfg" in the home folder: up to 100 named lists of tile
// rectangles in layout grid units. The file is binary, little-endian, always 51,000 bytes, read
// and written whole:
//   100 names of 30 bytes (zero-terminated, zero-padded; empty = free record)
//   100 layouts of 30 entries (left, top, right, bottom as int32; free entries -1 -1 -1 -1)
// Names in the file are not shown: each layout with a used entry (top != -1) is named after the
// view word and its number of used entries ("View 4").

#include <array>
#include <string>
#include <string_view>

#include "display/VideoDraw.h"

namespace tovira::ui {

class ViewLayouts {
  public:
    static constexpr const char* kName = "pviews.cfg";
    static constexpr int kLayouts = 100;
    static constexpr int kEntries = 30;
    static constexpr int kNameBytes = 30;
    static constexpr int kLayoutBytes = kEntries * 16;
    static constexpr int kFileBytes = kLayouts * (kNameBytes + kLayoutBytes);  // 51,000
    // The tiles a layout gives the video grid, and the most the editor draws.
    static constexpr int kTiles = 20;

    using Layout = std::array<CellRect, kEntries>;

    ViewLayouts();

    void Clear();
    // Whatever the bytes: missing ones read as free records, bytes beyond the file's size are
    // ignored. Layouts without a used entry are dropped, the rest close up in their order.
    void Decode(std::string_view bytes, const std::string& viewWord);
    std::string Encode() const;
    // False when the file cannot be opened; the list is then empty.
    bool Read(const std::string& path, const std::string& viewWord);
    bool Write(const std::string& path) const;

    int Count() const { return count_; }
    const std::string& Name(int i) const;
    const Layout& At(int i) const;
    // Stores `layout` after the last one; false when all 100 records are taken.
    bool Add(const Layout& layout, const std::string& viewWord);
    // Clears layout i and closes the gap.
    bool Remove(int i);

    static int UsedEntries(const Layout& layout);
    static Layout FreeLayout();
    // A tile the video grid can take: inside the layout space (0..17 across, as the editor draws,
    // 0..12 down) and not upside down. Anything else a damaged file holds is not shown.
    static bool UsableTile(const CellRect& tile);

  private:
    void CloseGaps();

    std::array<std::string, kLayouts> names_;
    std::array<Layout, kLayouts> layouts_;
    int count_ = 0;
};

}  // namespace tovira::ui
