#include "TextTable.h"

namespace tovira::ui {

const std::string& TextTable::Entry(int k) const {
    static const std::string kEmpty;
    if (k < 0 || k >= kEntries) return kEmpty;
    return entries_[static_cast<std::size_t>(k)];
}

std::string TextTable::Text(int k, std::string_view fallback) const {
    const std::string& entry = Entry(k);
    return entry.empty() ? std::string(fallback) : entry;
}

std::string TextTable::Reworded(const std::string& fixedText) const {
    static const std::pair<std::string_view, int> kFixedTexts[] = {
        {"ОК", 550},
        {"Отмена", 551},
        {"Да", 552},
        {"Нет", 553},
        {"Повторить", 554},
        {"Прервать", 555},
        {"Пропустить", 556},
        {"Ошибка реестра!", 612},
        {"Кодек DivX не установлен. Экспорт невозможен.", 613},
        {"Кодек H.264 не установлен. Экспорт невозможен.", 797},
        {"Выбрана пустая область. Экспорт завершен", 614},
        {"Ошибка создания директории Export", 615},
        {"Ошибка создания файла", 616},
        {"Ошибка экспорта", 617},
        {"Недостаточно места на диске. Продолжить?", 618},
        {"Error creating mapping thread", 619},
        {"Not Direct Create", 620},
        {"Error StartDoc", 621},
        {"Error EndPage", 622},
        {"Error EndDoc", 623},
        {"JPEG files (*.jpg)", 624},
    };
    for (const auto& [fixed, entry] : kFixedTexts) {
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
    return Entry(37) + " - " + Entry(38);
}

std::string TextTable::NetworkWindowText(const std::string& serverName) const {
    return Entry(112) + " \"" + serverName + "\"";
}

}  // namespace tovira::ui
