/*
 * Keeps the interface texts in an array indexed by entry number and supplies a substitute where an
 * entry is empty. Entry is the bounds-checked read beneath the other lookups; Text adds the
 * fallback, and Reworded goes from a built-in message to its entry and then through Text.
 */
#include "TextTable.h"

namespace tovira::ui {

const std::string& TextTable::Entry(TextId id) const {
    // Static, so that the reference returned for a number out of range stays valid after the call.
    static const std::string kEmpty;
    const int k = static_cast<int>(id);
    if (k < 0 || k >= kEntries) return kEmpty;
    return entries_[static_cast<std::size_t>(k)];
}

std::string TextTable::Text(TextId id, std::string_view fallback) const {
    const std::string& entry = Entry(id);
    // A copy is returned, which a later Set or Clear does not change.
    return entry.empty() ? std::string(fallback) : entry;
}

std::string TextTable::Reworded(const std::string& fixedText) const {
    // The keys must match the messages byte for byte: one differing by a full stop is returned
    // untranslated.
    static const std::pair<std::string_view, TextId> kFixedTexts[] = {
        {"ОК", TextId::ButtonOk},
        {"Отмена", TextId::ButtonCancel},
        {"Да", TextId::ButtonYes},
        {"Нет", TextId::ButtonNo},
        {"Повторить", TextId::ButtonRetry},
        {"Прервать", TextId::ButtonAbort},
        {"Пропустить", TextId::ButtonIgnore},
        {"Ошибка реестра!", TextId::RegistryError},
        {"Кодек DivX не установлен. Экспорт невозможен.", TextId::DivxNotInstalled},
        {"Кодек H.264 не установлен. Экспорт невозможен.", TextId::H264NotInstalled},
        {"Выбрана пустая область. Экспорт завершен", TextId::ExportRangeEmpty},
        {"Ошибка создания директории Export", TextId::ExportFolderNotCreated},
        {"Ошибка создания файла", TextId::FileNotCreated},
        {"Ошибка экспорта", TextId::ExportError},
        {"Недостаточно места на диске. Продолжить?", TextId::DiskFullGoOn},
        {"Error creating mapping thread", TextId::FrameMapThreadFailed},
        {"Not Direct Create", TextId::SurfaceNotCreated},
        {"Error StartDoc", TextId::PrintStartFailed},
        {"Error EndPage", TextId::PrintPageFailed},
        {"Error EndDoc", TextId::PrintEndFailed},
        {"JPEG files (*.jpg)", TextId::JpegFilesFilter},
    };
    for (const auto& [fixed, entry] : kFixedTexts) {
        // An empty entry falls back to the fixed text itself.
        if (fixed == fixedText) return Text(entry, fixed);
    }
    return fixedText;
}

void TextTable::Set(int k, std::string text) {
    if (k < 0 || k >= kEntries) return;
    entries_[static_cast<std::size_t>(k)] = std::move(text);
}

void TextTable::Clear() {
    for (std::string& entry : entries_) entry.clear();
}

std::string TextTable::LocalWindowText() const {
    // Read without fallbacks: after Clear the result is just the separator.
    return Entry(TextId::WindowTextProgram) + " - " + Entry(TextId::WindowTextLocalArchive);
}

std::string TextTable::NetworkWindowText(const std::string& serverName) const {
    return Entry(TextId::WindowTextServer) + " \"" + serverName + "\"";
}

}  // namespace tovira::ui
