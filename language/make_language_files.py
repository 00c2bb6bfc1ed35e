#!/usr/bin/env python3
"""Writes the shipped language files from the texts below.

A language file is Windows-1251 text whose line k, ended by CR LF, is text-table entry k; entries
that no window uses stay empty lines. The first two characters of a file's name are the language
code shown on the language button. Run from anywhere: python3 language/make_language_files.py
"""

import pathlib

RUSSIAN = {
    0: "января", 1: "февраля", 2: "марта", 3: "апреля", 4: "мая", 5: "июня",
    6: "июля", 7: "августа", 8: "сентября", 9: "октября", 10: "ноября", 11: "декабря",
    12: "Январь", 13: "Февраль", 14: "Март", 15: "Апрель", 16: "Май", 17: "Июнь",
    18: "Июль", 19: "Август", 20: "Сентябрь", 21: "Октябрь", 22: "Ноябрь", 23: "Декабрь",
    24: "Сегодня:", 25: "г.", 26: "г.", 27: "Выбор даты",
    28: "Пн", 29: "Вт", 30: "Ср", 31: "Чт", 32: "Пт", 33: "Сб", 34: "Вс",
    35: "Выбрать все", 36: "Сбросить",
    37: "Tovira", 38: "Локальный архив", 39: "Камера", 40: "В архиве нет записей за выбранный день.",
    42: "Выбор вида", 43: "Отмена", 44: "Добавить вид", 45: "Убрать вид", 46: "Отобразить",
    47: "Новый вид", 48: "Отмена", 49: "Сохранить", 50: "Вид",
    51: "Подключение к серверу", 52: "Список доступных серверов", 53: "Выбранные сервера",
    54: "Подключиться", 55: "Подключиться", 56: "Поиск:", 57: "Подключено", 58: "Найти",
    59: "Стоп", 60: "Локальный Режим", 61: "Отмена",
    62: "Экспорт архива", 63: "Выбор камер", 64: "Куда сохранить", 65: "Свободное место на диске",
    66: "МБ", 67: "Записать на компакт-диск", 68: "Выбор разрешения", 69: "Время экспорта",
    70: "Добавить", 71: "Изменить", 72: "Удалить", 73: "Очистить",
    74: "Выбор временых интервалов", 75: "Начать экспорт", 76: "Прервать", 77: "Закрыть",
    78: "Состояние", 79: "Экспорт камеры: ", 81: "Обработано кадров:", 82: "Всего кадров:",
    83: "Сбросить текущую", 84: "Настройка кодека",
    85: "Не выбрано ни одной камеры для экспорта.",
    86: "Не выбран ни один интервал времени для экспорта.",
    88: "Экспорт завершен.", 89: "Экспорт прерван.",
    90: "Диапазон экспорта", 91: "Время начала:", 92: "Время окончания:",
    97: "Папка ", 98: " не существует. Создать её?",
    99: "Камера пропущена.", 100: "Экспорт продолжается со следующей камеры.",
    101: "Не удалось открыть кодек DivX.",
    102: "Неверное время: часы от 0 до 23, минуты и секунды от 0 до 59.",
    103: "Авторизация", 104: "Имя пользователя:", 105: "Пароль:",
    106: "В доступе отказано: неверное имя пользователя или пароль.",
    107: "Сервер не ответил.", 108: "Не удалось отправить запрос серверу.",
    110: "Не удалось подключиться к серверу.", 111: "На сервере нет архива.",
    112: "Tovira - сервер", 113: "В виде может быть не более 20 камер.",
    126: "По этому адресу сервер не найден.", 127: "Таймаут:", 128: "Поиск сервера по IP адресу",
    538: "Системная информация", 539: "Использование ЦПУ", 540: "Использование диска",
    541: "Всего на диске:", 542: "Свободно:", 543: "Занято:", 544: "Состояние памяти",
    545: "Память:", 546: " МБ", 547: " КБ", 548: "Закрыть",
    549: "Русский",
    550: "ОК", 551: "Отмена", 552: "Да", 553: "Нет", 554: "Повторить", 555: "Прервать", 556: "Пропустить",
    557: "Список камер по часам", 558: "ч", 559: "Без камеры",
    560: "Загрузка данных...", 561: "Пропустить",
    562: "Недостаточный размер кэша! Минимальный размер кэша для вашего архива составляет %1Mb",
    563: "Буфферизация данных", 564: "Размер кэша (MB)", 565: "Каталог для кэша:", 566: "открыть",
    567: "Свободное место:", 568: "Свободное место: %1 MB", 569: "Принять изменения", 570: "Очистка кэша",
    571: "Недостаточно свободного дискового пространства для организации кэша",
    572: "Каталог для кэша",
    573: "Путь к каталогу кэша содержит символы, которые нельзя сохранить в списке серверов",
    574: "Введите целое число от %1 до %2.", 575: "Авторизация невозможна: %1",
    576: "Имя пользователя содержит символ, которого нет в кодировке Windows-1251",
    577: "Пароль содержит символ, которого нет в кодировке Windows-1251",
    578: "Имя пользователя длиннее 63 байт", 579: "Пароль длиннее 63 байт",
    580: "Имя пользователя содержит символ NUL", 581: "Пароль содержит символ NUL",
    582: "Ответ сервера содержит неверное число корневых папок: %1",
    583: "Настройка кэша", 584: "Сервер:", 585: "Размер:", 586: "Mb", 587: "Путь:",
    588: "Свободное место: %1 Mb", 589: "Применить", 590: "Очистить",
    591: "Имя каталога содержит символы, которые нельзя сохранить: %1", 592: "Кэш очищен",
    593: "Введите целое число.", 594: "Сервер: %1 [%2]", 595: "Сетевой кэш", 596: "Закрыть",
    597: "Пауза", 598: "Экспорт камеры %1 из %2", 599: "Постоянный квантователь %1",
    600: "Ключевой кадр не реже чем каждые %1 с", 601: "Кадры 4:2:0, потоков: %1",
    602: "Воспроизведение вперёд", 603: "Пауза", 604: "Воспроизведение назад", 605: "Выбор дня",
    606: "Выбор вида", 607: "Кадры в пропорции 5:4", 608: "Обновить записи показанных камер",
    609: "Перейти к окну регистратора", 610: "Подключение к серверу или к локальному архиву",
    611: "Выделить прямоугольник на кадре",
    612: "Ошибка реестра!", 613: "Кодек DivX не установлен. Экспорт невозможен.",
    614: "Выбрана пустая область. Экспорт завершен", 615: "Ошибка создания директории Export",
    616: "Ошибка создания файла", 617: "Ошибка экспорта", 618: "Недостаточно места на диске. Продолжить?",
    619: "Ошибка создания потока построения карты кадров", 620: "Не удалось создать поверхность вывода",
    621: "Ошибка начала печати", 622: "Ошибка печати страницы", 623: "Ошибка окончания печати",
    624: "Файлы JPEG (*.jpg)",
}

ENGLISH = {
    0: "January", 1: "February", 2: "March", 3: "April", 4: "May", 5: "June",
    6: "July", 7: "August", 8: "September", 9: "October", 10: "November", 11: "December",
    12: "January", 13: "February", 14: "March", 15: "April", 16: "May", 17: "June",
    18: "July", 19: "August", 20: "September", 21: "October", 22: "November", 23: "December",
    24: "Today:", 25: "", 26: "", 27: "Choose a date",
    28: "Mo", 29: "Tu", 30: "We", 31: "Th", 32: "Fr", 33: "Sa", 34: "Su",
    35: "Select all", 36: "Clear",
    37: "Tovira", 38: "Local archive", 39: "Camera", 40: "The archive holds no recordings of the chosen day.",
    42: "Choose a view", 43: "Cancel", 44: "Add view", 45: "Remove view", 46: "Show",
    47: "New view", 48: "Cancel", 49: "Save", 50: "View",
    51: "Connect to a server", 52: "Available servers", 53: "Chosen servers",
    54: "Connect", 55: "Connect", 56: "Search:", 57: "Connected", 58: "Find",
    59: "Stop", 60: "Local mode", 61: "Cancel",
    62: "Archive export", 63: "Cameras", 64: "Save to", 65: "Free disk space",
    66: "MB", 67: "Write to CD", 68: "Picture size", 69: "Export time",
    70: "Add", 71: "Change", 72: "Delete", 73: "Clear",
    74: "Time ranges", 75: "Start export", 76: "Abort", 77: "Close",
    78: "State", 79: "Exporting camera: ", 81: "Frames done:", 82: "Frames in all:",
    83: "Skip this camera", 84: "Codec settings",
    85: "No camera is chosen for the export.",
    86: "No time range is chosen for the export.",
    88: "The export has finished.", 89: "The export was aborted.",
    90: "Export range", 91: "Start time:", 92: "End time:",
    97: "The folder ", 98: " does not exist. Create it?",
    99: "The camera was skipped.", 100: "The export goes on with the next camera.",
    101: "The DivX codec cannot be opened.",
    102: "Wrong time: hours 0 to 23, minutes and seconds 0 to 59.",
    103: "Authorization", 104: "User name:", 105: "Password:",
    106: "Access denied: wrong user name or password.",
    107: "The server did not answer.", 108: "The request could not be sent to the server.",
    110: "The server cannot be reached.", 111: "The server has no archive.",
    112: "Tovira - server", 113: "A view holds at most 20 cameras.",
    126: "No server answers at this address.", 127: "Time-out:", 128: "Find a server by IP address",
    538: "System information", 539: "Processor use", 540: "Disk use",
    541: "Disk size:", 542: "Free:", 543: "Used:", 544: "Memory",
    545: "Memory:", 546: " MB", 547: " KB", 548: "Close",
    549: "English",
    550: "OK", 551: "Cancel", 552: "Yes", 553: "No", 554: "Retry", 555: "Abort", 556: "Ignore",
    557: "Cameras by the hour", 558: "h", 559: "No Camera",
    560: "Loading data...", 561: "Skip",
    562: "The cache is too small! Your archive needs a cache of at least %1 MB",
    563: "Cache the data", 564: "Cache size (MB)", 565: "Cache folder:", 566: "open",
    567: "Free space:", 568: "Free space: %1 MB", 569: "Apply changes", 570: "Clear the cache",
    571: "There is not enough free disk space for the cache",
    572: "Cache folder",
    573: "The cache folder's path holds characters that the server list cannot store",
    574: "Enter a whole number from %1 to %2.", 575: "Authorization is impossible: %1",
    576: "The user name holds a character that Windows-1251 cannot hold",
    577: "The password holds a character that Windows-1251 cannot hold",
    578: "The user name is longer than 63 bytes", 579: "The password is longer than 63 bytes",
    580: "The user name holds a NUL character", 581: "The password holds a NUL character",
    582: "The server's reply holds a root count of %1",
    583: "Cache settings", 584: "Server:", 585: "Size:", 586: "MB", 587: "Folder:",
    588: "Free space: %1 MB", 589: "Apply", 590: "Clear",
    591: "The folder's name holds characters that cannot be stored: %1", 592: "The cache is cleared",
    593: "Enter a whole number.", 594: "Server: %1 [%2]", 595: "Network cache", 596: "Close",
    597: "Pause", 598: "Exporting camera %1 of %2", 599: "Constant quantizer %1",
    600: "Key frame at least every %1 s", 601: "Pictures 4:2:0, %1 slice threads",
    602: "Play forward", 603: "Pause", 604: "Play backward", 605: "Choose the day",
    606: "Choose the view layout", 607: "Pictures in 5:4", 608: "Refresh the recordings of the shown cameras",
    609: "Switch to the recorder", 610: "Connect to a server or to the local archive",
    611: "Mark a rectangle on a picture",
    612: "Registry error!", 613: "The DivX codec is not installed. No export is possible.",
    614: "The chosen range is empty. The export has ended", 615: "The Export folder cannot be created",
    616: "The file cannot be created", 617: "Export error", 618: "The disk is full. Go on?",
    619: "Error creating mapping thread", 620: "Not Direct Create",
    621: "Error StartDoc", 622: "Error EndPage", 623: "Error EndDoc",
    624: "JPEG files (*.jpg)",
}

# The timeline's picture of a time: nothing recorded up to it, a picture from an earlier recording.
RUSSIAN.update({625: "Нет записи до этого времени", 626: "Последний кадр до этого времени"})
ENGLISH.update({625: "Nothing recorded up to this time", 626: "Last picture before this time"})

# The playback view: a tile whose picture is not of the playback position.
RUSSIAN[700] = "Нет записи"
ENGLISH[700] = "No recording"

# The export's final report: a camera passed over, a file cut short (each followed by its name).
RUSSIAN.update({720: "В выбранных интервалах нет записей, камера пропущена: ", 721: "Файл записан не полностью: "})
ENGLISH.update({720: "Nothing recorded in the chosen ranges, camera passed over: ", 721: "File not written whole: "})

# The motion search: the command, its window, the report of a search.
RUSSIAN.update({
    750: "Поиск движения в области", 751: "Поиск движения", 752: "С:", 753: "По:",
    754: "Чувствительность:", 755: "Искать", 756: "Стоп", 757: "Время", 758: "Длительность",
    759: "Пик", 760: "Найдено событий: ", 761: "Прочитано кадров: ", 762: "пропущено повреждённых: ",
    763: "кадров в секунду: ", 764: "Поиск остановлен", 765: "Ошибка поиска: ",
    766: "Движение в области не найдено", 767: "Область: ", 768: "Идёт поиск...", 769: "Закрыть",
})
ENGLISH.update({
    750: "Search motion in area", 751: "Motion search", 752: "From:", 753: "To:",
    754: "Sensitivity:", 755: "Search", 756: "Stop", 757: "Time", 758: "Duration",
    759: "Peak", 760: "Events found: ", 761: "Frames read: ", 762: "skipped as damaged: ",
    763: "frames a second: ", 764: "Search stopped", 765: "Search failed: ",
    766: "No motion found in the area", 767: "Area: ", 768: "Searching...", 769: "Close",
})
# The export's signed manifest: the key's fingerprint, or why there is no manifest.
RUSSIAN.update({770: "Манифест экспорта подписан ключом: ", 771: "Манифест экспорта не записан: "})
ENGLISH.update({770: "Export manifest signed with key: ", 771: "Export manifest not written: "})
# The export's file format: its group, the two formats, the MP4 quality's label and levels, the
# engine's message when there is no H.264 encoder, and the H.264 encoder's settings.
RUSSIAN.update({790: "Формат файла", 791: "AVI (MPEG-4)", 792: "MP4 (H.264)", 793: "Качество:",
                794: "высокое", 795: "среднее", 796: "низкое",
                797: "Кодек H.264 не установлен. Экспорт невозможен.",
                798: "Постоянный коэффициент качества %1, предустановка %2",
                799: "Ключевой кадр не реже чем каждые %1 кадров, потоков: %2; каждый кадр в своё время записи"})
ENGLISH.update({790: "File format", 791: "AVI (MPEG-4)", 792: "MP4 (H.264)", 793: "Quality:",
                794: "high", 795: "medium", 796: "low",
                797: "The H.264 codec is not installed. No export is possible.",
                798: "Constant rate factor %1, preset %2",
                799: "Key frame at least every %1 frames, %2 threads; each frame at its recorded time"})


def write(path: pathlib.Path, texts: dict) -> None:
    lines = [texts.get(k, "") for k in range(max(texts) + 1)]
    path.write_bytes("".join(line + "\r\n" for line in lines).encode("cp1251"))


if __name__ == "__main__":
    folder = pathlib.Path(__file__).resolve().parent
    assert RUSSIAN.keys() == ENGLISH.keys(), "both languages carry the same entries"
    write(folder / "ru-russian.lng", RUSSIAN)
    write(folder / "en-english.lng", ENGLISH)
