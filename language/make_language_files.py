#!/usr/bin/env python3
"""Writes the shipped language files, and the C++ names of their entries, from the texts below.

A language file is Windows-1251 text whose line k, ended by CR LF, is text-table entry k; entries
that no window uses stay empty lines. The first two characters of a file's name are the language
code shown on the language button. TextId.h names every entry for the code, so that a window asks
for TextId::SelectAllCameras rather than for entry 35, and both come from the one table here.

Run from anywhere: python3 language/make_language_files.py
With --check it writes nothing, and fails naming each file that differs from what it would write
(the test suite runs it so: a hand-edited language file or header, or a table changed without a
new run, fails the tests).
"""

import pathlib
import re
import sys
import textwrap

# (entry, its name in TextId, Russian, English), under headings that TextId.h repeats. A number,
# once shipped, keeps its meaning: older language files are read by line. What a window shows for
# an entry such a file leaves empty is written where the window asks for it, and is not always the
# Russian text here.
TEXTS = [
    "The calendar: a month in a date, a month's name, the today line, its caption, the weekdays.",
    (0, "DateJanuary", "января", "January"),
    (1, "DateFebruary", "февраля", "February"),
    (2, "DateMarch", "марта", "March"),
    (3, "DateApril", "апреля", "April"),
    (4, "DateMay", "мая", "May"),
    (5, "DateJune", "июня", "June"),
    (6, "DateJuly", "июля", "July"),
    (7, "DateAugust", "августа", "August"),
    (8, "DateSeptember", "сентября", "September"),
    (9, "DateOctober", "октября", "October"),
    (10, "DateNovember", "ноября", "November"),
    (11, "DateDecember", "декабря", "December"),
    (12, "MonthJanuary", "Январь", "January"),
    (13, "MonthFebruary", "Февраль", "February"),
    (14, "MonthMarch", "Март", "March"),
    (15, "MonthApril", "Апрель", "April"),
    (16, "MonthMay", "Май", "May"),
    (17, "MonthJune", "Июнь", "June"),
    (18, "MonthJuly", "Июль", "July"),
    (19, "MonthAugust", "Август", "August"),
    (20, "MonthSeptember", "Сентябрь", "September"),
    (21, "MonthOctober", "Октябрь", "October"),
    (22, "MonthNovember", "Ноябрь", "November"),
    (23, "MonthDecember", "Декабрь", "December"),
    (24, "CalendarToday", "Сегодня:", "Today:"),
    (25, "CalendarYearSuffix", "г.", ""),
    (26, "DateYearSuffix", "г.", ""),
    (27, "CalendarCaption", "Выбор даты", "Choose a date"),
    (28, "WeekdayMonday", "Пн", "Mo"),
    (29, "WeekdayTuesday", "Вт", "Tu"),
    (30, "WeekdayWednesday", "Ср", "We"),
    (31, "WeekdayThursday", "Чт", "Th"),
    (32, "WeekdayFriday", "Пт", "Fr"),
    (33, "WeekdaySaturday", "Сб", "Sa"),
    (34, "WeekdaySunday", "Вс", "Su"),
    "The camera form's buttons.",
    (35, "SelectAllCameras", "Выбрать все", "Select all"),
    (36, "ClearAllCameras", "Сбросить", "Clear"),
    "The window text in local mode (37, a dash, 38), a camera's default name, a day without archive.",
    (37, "WindowTextProgram", "Tovira", "Tovira"),
    (38, "WindowTextLocalArchive", "Локальный архив", "Local archive"),
    (39, "CameraNameBase", "Камера", "Camera"),
    (40, "NoArchiveOfDay",
     "В архиве нет записей за выбранный день.",
     "The archive holds no recordings of the chosen day."),
    "The layout chooser and the layout editor; 50 begins a new layout's name.",
    (42, "SelectViewCaption", "Выбор вида", "Choose a view"),
    (43, "SelectViewCancel", "Отмена", "Cancel"),
    (44, "SelectViewAdd", "Добавить вид", "Add view"),
    (45, "SelectViewRemove", "Убрать вид", "Remove view"),
    (46, "SelectViewShow", "Отобразить", "Show"),
    (47, "AddViewCaption", "Новый вид", "New view"),
    (48, "AddViewCancel", "Отмена", "Cancel"),
    (49, "AddViewSave", "Сохранить", "Save"),
    (50, "ViewNameBase", "Вид", "View"),
    "The server connection dialog.",
    (51, "NetworkCaption", "Подключение к серверу", "Connect to a server"),
    (52, "NetworkAvailableServers", "Список доступных серверов", "Available servers"),
    (53, "NetworkChosenServers", "Выбранные сервера", "Chosen servers"),
    (54, "NetworkConnectAvailable", "Подключиться", "Connect"),
    (55, "NetworkConnectChosen", "Подключиться", "Connect"),
    (56, "NetworkSearching", "Поиск:", "Search:"),
    (57, "NetworkConnected", "Подключено", "Connected"),
    (58, "NetworkFind", "Найти", "Find"),
    (59, "NetworkStop", "Стоп", "Stop"),
    (60, "NetworkLocalMode", "Локальный Режим", "Local mode"),
    (61, "NetworkCancel", "Отмена", "Cancel"),
    "The export dialog, its messages, and the range entry (90 to 92, 102).",
    (62, "ExportCaption", "Экспорт архива", "Archive export"),
    (63, "ExportCameras", "Выбор камер", "Cameras"),
    (64, "ExportFolder", "Куда сохранить", "Save to"),
    (65, "ExportFreeSpace", "Свободное место на диске", "Free disk space"),
    (66, "ExportMegabytes", "МБ", "MB"),
    (67, "ExportWriteToCd", "Записать на компакт-диск", "Write to CD"),
    (68, "ExportPictureSize", "Выбор разрешения", "Picture size"),
    (69, "ExportTime", "Время экспорта", "Export time"),
    (70, "ExportAddRange", "Добавить", "Add"),
    (71, "ExportChangeRange", "Изменить", "Change"),
    (72, "ExportDeleteRange", "Удалить", "Delete"),
    (73, "ExportClearRanges", "Очистить", "Clear"),
    (74, "ExportRanges", "Выбор временых интервалов", "Time ranges"),
    (75, "ExportStart", "Начать экспорт", "Start export"),
    (76, "ExportAbort", "Прервать", "Abort"),
    (77, "ExportClose", "Закрыть", "Close"),
    (78, "ExportState", "Состояние", "State"),
    (79, "ExportingCamera", "Экспорт камеры: ", "Exporting camera: "),
    (81, "ExportFramesDone", "Обработано кадров:", "Frames done:"),
    (82, "ExportFramesInAll", "Всего кадров:", "Frames in all:"),
    (83, "ExportSkipCamera", "Сбросить текущую", "Skip this camera"),
    (84, "ExportCodecSettings", "Настройка кодека", "Codec settings"),
    (85, "ExportNoCamera", "Не выбрано ни одной камеры для экспорта.", "No camera is chosen for the export."),
    (86, "ExportNoRange",
     "Не выбран ни один интервал времени для экспорта.",
     "No time range is chosen for the export."),
    (88, "ExportFinished", "Экспорт завершен.", "The export has finished."),
    (89, "ExportAborted", "Экспорт прерван.", "The export was aborted."),
    (90, "RangeCaption", "Диапазон экспорта", "Export range"),
    (91, "RangeStart", "Время начала:", "Start time:"),
    (92, "RangeEnd", "Время окончания:", "End time:"),
    (97, "FolderMissingBefore", "Папка ", "The folder "),
    (98, "FolderMissingAfter", " не существует. Создать её?", " does not exist. Create it?"),
    (99, "ExportCameraSkipped", "Камера пропущена.", "The camera was skipped."),
    (100, "ExportGoesOn",
     "Экспорт продолжается со следующей камеры.",
     "The export goes on with the next camera."),
    (101, "DivxCannotOpen", "Не удалось открыть кодек DivX.", "The DivX codec cannot be opened."),
    (102, "RangeWrongTime",
     "Неверное время: часы от 0 до 23, минуты и секунды от 0 до 59.",
     "Wrong time: hours 0 to 23, minutes and seconds 0 to 59."),
    "The authorization dialog and the messages of the server exchange.",
    (103, "AuthorizationCaption", "Авторизация", "Authorization"),
    (104, "AuthorizationUser", "Имя пользователя:", "User name:"),
    (105, "AuthorizationPassword", "Пароль:", "Password:"),
    (106, "AccessDenied",
     "В доступе отказано: неверное имя пользователя или пароль.",
     "Access denied: wrong user name or password."),
    (107, "ServerDidNotAnswer", "Сервер не ответил.", "The server did not answer."),
    (108, "RequestNotSent",
     "Не удалось отправить запрос серверу.",
     "The request could not be sent to the server."),
    (110, "ServerUnreachable", "Не удалось подключиться к серверу.", "The server cannot be reached."),
    (111, "ServerHasNoArchive", "На сервере нет архива.", "The server has no archive."),
    "The window text in network mode, then the layout editor's limit.",
    (112, "WindowTextServer", "Tovira - сервер", "Tovira - server"),
    (113, "ViewTooManyCameras", "В виде может быть не более 20 камер.", "A view holds at most 20 cameras."),
    "The connection dialog's search by address.",
    (126, "AddressHasNoServer", "По этому адресу сервер не найден.", "No server answers at this address."),
    (127, "NetworkTimeout", "Таймаут:", "Time-out:"),
    (128, "NetworkSearchByAddress", "Поиск сервера по IP адресу", "Find a server by IP address"),
    "The system information window.",
    (538, "SystemInfoCaption", "Системная информация", "System information"),
    (539, "SystemInfoProcessor", "Использование ЦПУ", "Processor use"),
    (540, "SystemInfoDisk", "Использование диска", "Disk use"),
    (541, "SystemInfoDiskSize", "Всего на диске:", "Disk size:"),
    (542, "SystemInfoFree", "Свободно:", "Free:"),
    (543, "SystemInfoUsed", "Занято:", "Used:"),
    (544, "SystemInfoMemoryGroup", "Состояние памяти", "Memory"),
    (545, "SystemInfoMemory", "Память:", "Memory:"),
    (546, "SystemInfoDiskUnit", " МБ", " MB"),
    (547, "SystemInfoMemoryUnit", " КБ", " KB"),
    (548, "SystemInfoClose", "Закрыть", "Close"),
    "How a language file names its language on the language button's list.",
    (549, "LanguageName", "Русский", "English"),
    "The message boxes' buttons.",
    (550, "ButtonOk", "ОК", "OK"),
    (551, "ButtonCancel", "Отмена", "Cancel"),
    (552, "ButtonYes", "Да", "Yes"),
    (553, "ButtonNo", "Нет", "No"),
    (554, "ButtonRetry", "Повторить", "Retry"),
    (555, "ButtonAbort", "Прервать", "Abort"),
    (556, "ButtonIgnore", "Пропустить", "Ignore"),
    "The hour header, the camera list's empty entry, the day loading.",
    (557, "HourHeaderTitle", "Список камер по часам", "Cameras by the hour"),
    (558, "HourSuffix", "ч", "h"),
    (559, "NoCamera", "Без камеры", "No Camera"),
    (560, "LoadingData", "Загрузка данных...", "Loading data..."),
    (561, "LoadingSkip", "Пропустить", "Skip"),
    (562, "CacheTooSmall",
     "Недостаточный размер кэша! Минимальный размер кэша для вашего архива составляет %1Mb",
     "The cache is too small! Your archive needs a cache of at least %1 MB"),
    "The connection dialog's cache settings and the authorization's refusals before sending.",
    (563, "NetworkCaching", "Буфферизация данных", "Cache the data"),
    (564, "NetworkCacheSize", "Размер кэша (MB)", "Cache size (MB)"),
    (565, "NetworkCacheFolder", "Каталог для кэша:", "Cache folder:"),
    (566, "NetworkOpenFolder", "открыть", "open"),
    (567, "CacheFreeSpaceLabel", "Свободное место:", "Free space:"),
    (568, "NetworkFreeSpace", "Свободное место: %1 MB", "Free space: %1 MB"),
    (569, "NetworkAcceptCache", "Принять изменения", "Apply changes"),
    (570, "NetworkClearCache", "Очистка кэша", "Clear the cache"),
    (571, "CacheNoDiskSpace",
     "Недостаточно свободного дискового пространства для организации кэша",
     "There is not enough free disk space for the cache"),
    (572, "CacheFolderTitle", "Каталог для кэша", "Cache folder"),
    (573, "CacheFolderNotInServerList",
     "Путь к каталогу кэша содержит символы, которые нельзя сохранить в списке серверов",
     "The cache folder's path holds characters that the server list cannot store"),
    (574, "WholeNumberInRange", "Введите целое число от %1 до %2.", "Enter a whole number from %1 to %2."),
    (575, "AuthorizationImpossible", "Авторизация невозможна: %1", "Authorization is impossible: %1"),
    (576, "UserNameNotWindows1251",
     "Имя пользователя содержит символ, которого нет в кодировке Windows-1251",
     "The user name holds a character that Windows-1251 cannot hold"),
    (577, "PasswordNotWindows1251",
     "Пароль содержит символ, которого нет в кодировке Windows-1251",
     "The password holds a character that Windows-1251 cannot hold"),
    (578, "UserNameTooLong", "Имя пользователя длиннее 63 байт", "The user name is longer than 63 bytes"),
    (579, "PasswordTooLong", "Пароль длиннее 63 байт", "The password is longer than 63 bytes"),
    (580, "UserNameHoldsNul", "Имя пользователя содержит символ NUL", "The user name holds a NUL character"),
    (581, "PasswordHoldsNul", "Пароль содержит символ NUL", "The password holds a NUL character"),
    (582, "ReplyRootCountWrong",
     "Ответ сервера содержит неверное число корневых папок: %1",
     "The server's reply holds a root count of %1"),
    "The cache settings dialog and the network cache list.",
    (583, "CacheSizeCaption", "Настройка кэша", "Cache settings"),
    (584, "CacheSizeServer", "Сервер:", "Server:"),
    (585, "CacheSizeSize", "Размер:", "Size:"),
    (586, "CacheSizeMegabytes", "Mb", "MB"),
    (587, "CacheSizeFolder", "Путь:", "Folder:"),
    (588, "CacheSizeFreeSpace", "Свободное место: %1 Mb", "Free space: %1 MB"),
    (589, "CacheSizeApply", "Применить", "Apply"),
    (590, "CacheClear", "Очистить", "Clear"),
    (591, "CacheFolderNotStorable",
     "Имя каталога содержит символы, которые нельзя сохранить: %1",
     "The folder's name holds characters that cannot be stored: %1"),
    (592, "CacheCleared", "Кэш очищен", "The cache is cleared"),
    (593, "WholeNumber", "Введите целое число.", "Enter a whole number."),
    (594, "CacheSizeServerLine", "Сервер: %1 [%2]", "Server: %1 [%2]"),
    (595, "CacheListCaption", "Сетевой кэш", "Network cache"),
    (596, "CacheListClose", "Закрыть", "Close"),
    "The export dialog: the pause, the progress line and the MPEG-4 encoder's settings.",
    (597, "ExportPause", "Пауза", "Pause"),
    (598, "ExportCameraOf", "Экспорт камеры %1 из %2", "Exporting camera %1 of %2"),
    (599, "DivxQuantizer", "Постоянный квантователь %1", "Constant quantizer %1"),
    (600, "DivxKeyFrame", "Ключевой кадр не реже чем каждые %1 с", "Key frame at least every %1 s"),
    (601, "DivxPictures", "Кадры 4:2:0, потоков: %1", "Pictures 4:2:0, %1 slice threads"),
    "The toolbar's tool tips.",
    (602, "TipPlayForward", "Воспроизведение вперёд", "Play forward"),
    (603, "TipPause", "Пауза", "Pause"),
    (604, "TipPlayBackward", "Воспроизведение назад", "Play backward"),
    (605, "TipChooseDate", "Выбор дня", "Choose the day"),
    (606, "TipChooseLayout", "Выбор вида", "Choose the view layout"),
    (607, "TipFit54", "Кадры в пропорции 5:4", "Pictures in 5:4"),
    (608, "TipRefreshPresence",
     "Обновить записи показанных камер",
     "Refresh the recordings of the shown cameras"),
    (609, "TipRecorderWindow", "Перейти к окну регистратора", "Switch to the recorder"),
    (610, "TipConnect",
     "Подключение к серверу или к локальному архиву",
     "Connect to a server or to the local archive"),
    (611, "TipMarkRectangle", "Выделить прямоугольник на кадре", "Mark a rectangle on a picture"),
    "The program's fixed message texts, as a language words them (TextTable::Reworded).",
    (612, "RegistryError", "Ошибка реестра!", "Registry error!"),
    (613, "DivxNotInstalled",
     "Кодек DivX не установлен. Экспорт невозможен.",
     "The DivX codec is not installed. No export is possible."),
    (614, "ExportRangeEmpty",
     "Выбрана пустая область. Экспорт завершен",
     "The chosen range is empty. The export has ended"),
    (615, "ExportFolderNotCreated",
     "Ошибка создания директории Export",
     "The Export folder cannot be created"),
    (616, "FileNotCreated", "Ошибка создания файла", "The file cannot be created"),
    (617, "ExportError", "Ошибка экспорта", "Export error"),
    (618, "DiskFullGoOn", "Недостаточно места на диске. Продолжить?", "The disk is full. Go on?"),
    (619, "FrameMapThreadFailed",
     "Ошибка создания потока построения карты кадров",
     "Error creating mapping thread"),
    (620, "SurfaceNotCreated", "Не удалось создать поверхность вывода", "Not Direct Create"),
    (621, "PrintStartFailed", "Ошибка начала печати", "Error StartDoc"),
    (622, "PrintPageFailed", "Ошибка печати страницы", "Error EndPage"),
    (623, "PrintEndFailed", "Ошибка окончания печати", "Error EndDoc"),
    (624, "JpegFilesFilter", "Файлы JPEG (*.jpg)", "JPEG files (*.jpg)"),
    "The timeline's picture of a time: nothing recorded before it, a picture of an earlier slot.",
    (625, "PreviewNothingRecorded", "Нет записи до этого времени", "Nothing recorded up to this time"),
    (626, "PreviewEarlierPicture", "Последний кадр до этого времени", "Last picture before this time"),
    "Going to a moment: a typed time refused, the time field's and the command panel's tool tips, the keys' window.",
    (630, "TimeNotATime", "Введите время как ЧЧ:ММ:СС или ЧЧ:ММ", "Type the time as HH:MM:SS or HH:MM"),
    (631, "TimeOutsideDay", "В сутках нет времени %1", "The day has no time %1"),
    (632, "TimeNothingRecorded",
     "С %1 до конца дня показанные камеры ничего не записали",
     "The shown cameras recorded nothing from %1 to the end of the day"),
    (633, "TipTimeField",
     "Введите время (ЧЧ:ММ:СС) и нажмите Enter, чтобы перейти к нему",
     "Type a time (HH:MM:SS) and press Enter to go to it"),
    (634, "TipExport", "Экспорт", "Export"),
    (635, "TipPrint", "Печать кадра", "Print the frame"),
    (636, "TipSaveFrame", "Сохранить кадр", "Save the frame"),
    (637, "KeysCaption", "Клавиши", "Keys"),
    (638, "KeyPlayPause", "Воспроизведение / пауза", "Play / pause"),
    (639, "KeyFrameStep", "Кадр назад / вперёд на паузе", "A frame back / forward while paused"),
    (640, "KeyTenSeconds", "10 секунд назад / вперёд", "10 seconds back / forward"),
    (641, "KeyRecordedSlot", "Предыдущая / следующая запись", "The previous / next recording"),
    (642, "KeyDayEnds", "Первая / последняя запись дня", "The day's first / last recording"),
    (643, "KeySpeed", "Быстрее / медленнее", "Faster / slower"),
    (644, "KeyFullScreen", "Выбранный кадр на весь экран", "The selected tile in full screen"),
    (645, "KeyHelp", "Этот список клавиш", "This list of keys"),
    (646, "KeyGoToTime", "Время в поле времени, затем Enter: перейти к нему",
     "A time in the time field, then Enter: go to it"),
    (647, "KeysClose", "Закрыть", "Close"),
    (648, "KeySpace", "Пробел", "Space"),
    "The playback pace: the speed slider's tool tip, the real-time mode's button.",
    (660, "TipSpeedSlider",
     "Скорость воспроизведения. Рядом: скорость за последние секунды к скорости записи, минус назад",
     "Playback speed. Beside it: the speed over the last few seconds as times recording speed,"
     " with a minus backward"),
    (661, "TipRealTime",
     "Реальное время: позиция идёт по часам, промежутки без записи проходятся в том же темпе",
     "Real time: the position follows the clock, gaps without recording are crossed at the same pace"),
    "The playback view: a tile whose picture is not of the playback position.",
    (700, "NoRecording", "Нет записи", "No recording"),
    "The export's final report: a camera passed over, a file cut short (each followed by its name).",
    (720, "ExportNothingInRanges",
     "В выбранных интервалах нет записей, камера пропущена: ",
     "Nothing recorded in the chosen ranges, camera passed over: "),
    (721, "ExportFileNotWhole", "Файл записан не полностью: ", "File not written whole: "),
    "The motion search: the command, its window, the report of a search.",
    (750, "MotionSearchCommand", "Поиск движения в области", "Search motion in area"),
    (751, "MotionSearchCaption", "Поиск движения", "Motion search"),
    (752, "MotionSearchFrom", "С:", "From:"),
    (753, "MotionSearchTo", "По:", "To:"),
    (754, "MotionSearchSensitivity", "Чувствительность:", "Sensitivity:"),
    (755, "MotionSearchStart", "Искать", "Search"),
    (756, "MotionSearchStop", "Стоп", "Stop"),
    (757, "MotionSearchTime", "Время", "Time"),
    (758, "MotionSearchDuration", "Длительность", "Duration"),
    (759, "MotionSearchPeak", "Пик", "Peak"),
    (760, "MotionSearchFound", "Найдено событий: ", "Events found: "),
    (761, "MotionSearchFramesRead", "Прочитано кадров: ", "Frames read: "),
    (762, "MotionSearchDamaged", "пропущено повреждённых: ", "skipped as damaged: "),
    (763, "MotionSearchRate", "кадров в секунду: ", "frames a second: "),
    (764, "MotionSearchStopped", "Поиск остановлен", "Search stopped"),
    (765, "MotionSearchFailed", "Ошибка поиска: ", "Search failed: "),
    (766, "MotionSearchNone", "Движение в области не найдено", "No motion found in the area"),
    (767, "MotionSearchArea", "Область: ", "Area: "),
    (768, "MotionSearchSearching", "Идёт поиск...", "Searching..."),
    (769, "MotionSearchClose", "Закрыть", "Close"),
    "The export's signed manifest: the key's fingerprint, or why there is no manifest.",
    (770, "ExportManifestSigned", "Манифест экспорта подписан ключом: ", "Export manifest signed with key: "),
    (771, "ExportManifestNotWritten", "Манифест экспорта не записан: ", "Export manifest not written: "),
    ("The export's file format: its group, the two formats, the MP4 quality's label and levels, the"
     " engine's message when there is no H.264 encoder, and the H.264 encoder's settings."),
    (790, "ExportFileFormat", "Формат файла", "File format"),
    (791, "ExportFormatAvi", "AVI (MPEG-4)", "AVI (MPEG-4)"),
    (792, "ExportFormatMp4", "MP4 (H.264)", "MP4 (H.264)"),
    (793, "ExportQuality", "Качество:", "Quality:"),
    (794, "ExportQualityHigh", "высокое", "high"),
    (795, "ExportQualityMedium", "среднее", "medium"),
    (796, "ExportQualityLow", "низкое", "low"),
    (797, "H264NotInstalled",
     "Кодек H.264 не установлен. Экспорт невозможен.",
     "The H.264 codec is not installed. No export is possible."),
    (798, "H264RateFactor",
     "Постоянный коэффициент качества %1, предустановка %2",
     "Constant rate factor %1, preset %2"),
    (799, "H264KeyFrame",
     "Ключевой кадр не реже чем каждые %1 кадров, потоков: %2; каждый кадр в своё время записи",
     "Key frame at least every %1 frames, %2 threads; each frame at its recorded time"),
]

HEADER_START = """#pragma once
// Written by make_language_files.py together with the language files: change the texts there and
// run it. Line k of a language file is text-table entry k; these are the entries by what they say.

namespace tovira {

enum class TextId : int {"""

HEADER_END = """};

// The entry `offset` places after `first`, for the runs a window walks (months, weekdays).
constexpr TextId TextIdAfter(TextId first, int offset) {
    return static_cast<TextId>(static_cast<int>(first) + offset);
}

}  // namespace tovira
"""


ENTRIES = [row for row in TEXTS if isinstance(row, tuple)]


def check_table() -> None:
    numbers = [row[0] for row in ENTRIES]
    names = [row[1] for row in ENTRIES]
    assert numbers == sorted(set(numbers)), "entries in order, each once"
    assert 0 <= numbers[0] and numbers[-1] < 1000, "the text table holds entries 0 to 999"
    assert len(set(names)) == len(names), "each name once"
    for name in names:
        assert re.fullmatch(r"[A-Z][A-Za-z0-9]*", name), name


def language_file(column: int) -> bytes:
    texts = {row[0]: row[column] for row in ENTRIES}
    lines = [texts.get(k, "") for k in range(max(texts) + 1)]
    return "".join(line + "\r\n" for line in lines).encode("cp1251")


def text_id_header() -> bytes:
    lines = [HEADER_START]
    for row in TEXTS:
        if isinstance(row, str):
            if len(lines) > 1:
                lines.append("")
            heading = textwrap.wrap(row, 110, initial_indent="    // --- ", subsequent_indent="    //     ")
            lines.extend(heading)
            continue
        number, name, russian, _ = row
        lines.append('    // "%s"' % russian)
        lines.append("    %s = %d," % (name, number))
    lines.append(HEADER_END)
    return "\n".join(lines).encode("utf-8")


def outputs(folder: pathlib.Path) -> dict:
    return {
        folder / "ru-russian.lng": language_file(2),
        folder / "en-english.lng": language_file(3),
        folder / "TextId.h": text_id_header(),
    }


def main(argv: list) -> int:
    check_table()
    folder = pathlib.Path(__file__).resolve().parent
    if argv[1:] == ["--check"]:
        stale = [path for path, data in outputs(folder).items()
                 if not path.is_file() or path.read_bytes() != data]
        for path in stale:
            print("%s is not what %s writes; run it" % (path, pathlib.Path(argv[0]).name), file=sys.stderr)
        return 1 if stale else 0
    if argv[1:]:
        print("usage: %s [--check]" % argv[0], file=sys.stderr)
        return 2
    for path, data in outputs(folder).items():
        path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
