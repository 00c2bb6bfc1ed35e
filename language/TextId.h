#pragma once
// Written by make_language_files.py together with the language files: change the texts there and
// run it. Line k of a language file is text-table entry k; these are the entries by what they say.

namespace tovira {

enum class TextId : int {
    // --- The calendar: a month in a date, a month's name, the today line, its caption, the weekdays.
    // "января"
    DateJanuary = 0,
    // "февраля"
    DateFebruary = 1,
    // "марта"
    DateMarch = 2,
    // "апреля"
    DateApril = 3,
    // "мая"
    DateMay = 4,
    // "июня"
    DateJune = 5,
    // "июля"
    DateJuly = 6,
    // "августа"
    DateAugust = 7,
    // "сентября"
    DateSeptember = 8,
    // "октября"
    DateOctober = 9,
    // "ноября"
    DateNovember = 10,
    // "декабря"
    DateDecember = 11,
    // "Январь"
    MonthJanuary = 12,
    // "Февраль"
    MonthFebruary = 13,
    // "Март"
    MonthMarch = 14,
    // "Апрель"
    MonthApril = 15,
    // "Май"
    MonthMay = 16,
    // "Июнь"
    MonthJune = 17,
    // "Июль"
    MonthJuly = 18,
    // "Август"
    MonthAugust = 19,
    // "Сентябрь"
    MonthSeptember = 20,
    // "Октябрь"
    MonthOctober = 21,
    // "Ноябрь"
    MonthNovember = 22,
    // "Декабрь"
    MonthDecember = 23,
    // "Сегодня:"
    CalendarToday = 24,
    // "г."
    CalendarYearSuffix = 25,
    // "г."
    DateYearSuffix = 26,
    // "Выбор даты"
    CalendarCaption = 27,
    // "Пн"
    WeekdayMonday = 28,
    // "Вт"
    WeekdayTuesday = 29,
    // "Ср"
    WeekdayWednesday = 30,
    // "Чт"
    WeekdayThursday = 31,
    // "Пт"
    WeekdayFriday = 32,
    // "Сб"
    WeekdaySaturday = 33,
    // "Вс"
    WeekdaySunday = 34,

    // --- The camera form's buttons.
    // "Выбрать все"
    SelectAllCameras = 35,
    // "Сбросить"
    ClearAllCameras = 36,

    // --- The window text in local mode (37, a dash, 38), a camera's default name, a day without archive.
    // "Tovira"
    WindowTextProgram = 37,
    // "Локальный архив"
    WindowTextLocalArchive = 38,
    // "Камера"
    CameraNameBase = 39,
    // "В архиве нет записей за выбранный день."
    NoArchiveOfDay = 40,

    // --- The layout chooser and the layout editor; 50 begins a new layout's name.
    // "Выбор вида"
    SelectViewCaption = 42,
    // "Отмена"
    SelectViewCancel = 43,
    // "Добавить вид"
    SelectViewAdd = 44,
    // "Убрать вид"
    SelectViewRemove = 45,
    // "Отобразить"
    SelectViewShow = 46,
    // "Новый вид"
    AddViewCaption = 47,
    // "Отмена"
    AddViewCancel = 48,
    // "Сохранить"
    AddViewSave = 49,
    // "Вид"
    ViewNameBase = 50,

    // --- The server connection dialog.
    // "Подключение к серверу"
    NetworkCaption = 51,
    // "Список доступных серверов"
    NetworkAvailableServers = 52,
    // "Выбранные сервера"
    NetworkChosenServers = 53,
    // "Подключиться"
    NetworkConnectAvailable = 54,
    // "Подключиться"
    NetworkConnectChosen = 55,
    // "Поиск:"
    NetworkSearching = 56,
    // "Подключено"
    NetworkConnected = 57,
    // "Найти"
    NetworkFind = 58,
    // "Стоп"
    NetworkStop = 59,
    // "Локальный Режим"
    NetworkLocalMode = 60,
    // "Отмена"
    NetworkCancel = 61,

    // --- The export dialog, its messages, and the range entry (90 to 92, 102).
    // "Экспорт архива"
    ExportCaption = 62,
    // "Выбор камер"
    ExportCameras = 63,
    // "Куда сохранить"
    ExportFolder = 64,
    // "Свободное место на диске"
    ExportFreeSpace = 65,
    // "МБ"
    ExportMegabytes = 66,
    // "Записать на компакт-диск"
    ExportWriteToCd = 67,
    // "Выбор разрешения"
    ExportPictureSize = 68,
    // "Время экспорта"
    ExportTime = 69,
    // "Добавить"
    ExportAddRange = 70,
    // "Изменить"
    ExportChangeRange = 71,
    // "Удалить"
    ExportDeleteRange = 72,
    // "Очистить"
    ExportClearRanges = 73,
    // "Выбор временых интервалов"
    ExportRanges = 74,
    // "Начать экспорт"
    ExportStart = 75,
    // "Прервать"
    ExportAbort = 76,
    // "Закрыть"
    ExportClose = 77,
    // "Состояние"
    ExportState = 78,
    // "Экспорт камеры: "
    ExportingCamera = 79,
    // "Обработано кадров:"
    ExportFramesDone = 81,
    // "Всего кадров:"
    ExportFramesInAll = 82,
    // "Сбросить текущую"
    ExportSkipCamera = 83,
    // "Настройка кодека"
    ExportCodecSettings = 84,
    // "Не выбрано ни одной камеры для экспорта."
    ExportNoCamera = 85,
    // "Не выбран ни один интервал времени для экспорта."
    ExportNoRange = 86,
    // "Экспорт завершен."
    ExportFinished = 88,
    // "Экспорт прерван."
    ExportAborted = 89,
    // "Диапазон экспорта"
    RangeCaption = 90,
    // "Время начала:"
    RangeStart = 91,
    // "Время окончания:"
    RangeEnd = 92,
    // "Папка "
    FolderMissingBefore = 97,
    // " не существует. Создать её?"
    FolderMissingAfter = 98,
    // "Камера пропущена."
    ExportCameraSkipped = 99,
    // "Экспорт продолжается со следующей камеры."
    ExportGoesOn = 100,
    // "Не удалось открыть кодек DivX."
    DivxCannotOpen = 101,
    // "Неверное время: часы от 0 до 23, минуты и секунды от 0 до 59."
    RangeWrongTime = 102,

    // --- The authorization dialog and the messages of the server exchange.
    // "Авторизация"
    AuthorizationCaption = 103,
    // "Имя пользователя:"
    AuthorizationUser = 104,
    // "Пароль:"
    AuthorizationPassword = 105,
    // "В доступе отказано: неверное имя пользователя или пароль."
    AccessDenied = 106,
    // "Сервер не ответил."
    ServerDidNotAnswer = 107,
    // "Не удалось отправить запрос серверу."
    RequestNotSent = 108,
    // "Не удалось подключиться к серверу."
    ServerUnreachable = 110,
    // "На сервере нет архива."
    ServerHasNoArchive = 111,

    // --- The window text in network mode, then the layout editor's limit.
    // "Tovira - сервер"
    WindowTextServer = 112,
    // "В виде может быть не более 20 камер."
    ViewTooManyCameras = 113,

    // --- The connection dialog's search by address.
    // "По этому адресу сервер не найден."
    AddressHasNoServer = 126,
    // "Таймаут:"
    NetworkTimeout = 127,
    // "Поиск сервера по IP адресу"
    NetworkSearchByAddress = 128,

    // --- The system information window.
    // "Системная информация"
    SystemInfoCaption = 538,
    // "Использование ЦПУ"
    SystemInfoProcessor = 539,
    // "Использование диска"
    SystemInfoDisk = 540,
    // "Всего на диске:"
    SystemInfoDiskSize = 541,
    // "Свободно:"
    SystemInfoFree = 542,
    // "Занято:"
    SystemInfoUsed = 543,
    // "Состояние памяти"
    SystemInfoMemoryGroup = 544,
    // "Память:"
    SystemInfoMemory = 545,
    // " МБ"
    SystemInfoDiskUnit = 546,
    // " КБ"
    SystemInfoMemoryUnit = 547,
    // "Закрыть"
    SystemInfoClose = 548,

    // --- How a language file names its language on the language button's list.
    // "Русский"
    LanguageName = 549,

    // --- The message boxes' buttons.
    // "ОК"
    ButtonOk = 550,
    // "Отмена"
    ButtonCancel = 551,
    // "Да"
    ButtonYes = 552,
    // "Нет"
    ButtonNo = 553,
    // "Повторить"
    ButtonRetry = 554,
    // "Прервать"
    ButtonAbort = 555,
    // "Пропустить"
    ButtonIgnore = 556,

    // --- The hour header, the camera list's empty entry, the day loading.
    // "Список камер по часам"
    HourHeaderTitle = 557,
    // "ч"
    HourSuffix = 558,
    // "Без камеры"
    NoCamera = 559,
    // "Загрузка данных..."
    LoadingData = 560,
    // "Пропустить"
    LoadingSkip = 561,
    // "Недостаточный размер кэша! Минимальный размер кэша для вашего архива составляет %1Mb"
    CacheTooSmall = 562,

    // --- The connection dialog's cache settings and the authorization's refusals before sending.
    // "Буфферизация данных"
    NetworkCaching = 563,
    // "Размер кэша (MB)"
    NetworkCacheSize = 564,
    // "Каталог для кэша:"
    NetworkCacheFolder = 565,
    // "открыть"
    NetworkOpenFolder = 566,
    // "Свободное место:"
    CacheFreeSpaceLabel = 567,
    // "Свободное место: %1 MB"
    NetworkFreeSpace = 568,
    // "Принять изменения"
    NetworkAcceptCache = 569,
    // "Очистка кэша"
    NetworkClearCache = 570,
    // "Недостаточно свободного дискового пространства для организации кэша"
    CacheNoDiskSpace = 571,
    // "Каталог для кэша"
    CacheFolderTitle = 572,
    // "Путь к каталогу кэша содержит символы, которые нельзя сохранить в списке серверов"
    CacheFolderNotInServerList = 573,
    // "Введите целое число от %1 до %2."
    WholeNumberInRange = 574,
    // "Авторизация невозможна: %1"
    AuthorizationImpossible = 575,
    // "Имя пользователя содержит символ, которого нет в кодировке Windows-1251"
    UserNameNotWindows1251 = 576,
    // "Пароль содержит символ, которого нет в кодировке Windows-1251"
    PasswordNotWindows1251 = 577,
    // "Имя пользователя длиннее 63 байт"
    UserNameTooLong = 578,
    // "Пароль длиннее 63 байт"
    PasswordTooLong = 579,
    // "Имя пользователя содержит символ NUL"
    UserNameHoldsNul = 580,
    // "Пароль содержит символ NUL"
    PasswordHoldsNul = 581,
    // "Ответ сервера содержит неверное число корневых папок: %1"
    ReplyRootCountWrong = 582,

    // --- The cache settings dialog and the network cache list.
    // "Настройка кэша"
    CacheSizeCaption = 583,
    // "Сервер:"
    CacheSizeServer = 584,
    // "Размер:"
    CacheSizeSize = 585,
    // "Mb"
    CacheSizeMegabytes = 586,
    // "Путь:"
    CacheSizeFolder = 587,
    // "Свободное место: %1 Mb"
    CacheSizeFreeSpace = 588,
    // "Применить"
    CacheSizeApply = 589,
    // "Очистить"
    CacheClear = 590,
    // "Имя каталога содержит символы, которые нельзя сохранить: %1"
    CacheFolderNotStorable = 591,
    // "Кэш очищен"
    CacheCleared = 592,
    // "Введите целое число."
    WholeNumber = 593,
    // "Сервер: %1 [%2]"
    CacheSizeServerLine = 594,
    // "Сетевой кэш"
    CacheListCaption = 595,
    // "Закрыть"
    CacheListClose = 596,

    // --- The export dialog: the pause, the progress line and the MPEG-4 encoder's settings.
    // "Пауза"
    ExportPause = 597,
    // "Экспорт камеры %1 из %2"
    ExportCameraOf = 598,
    // "Постоянный квантователь %1"
    DivxQuantizer = 599,
    // "Ключевой кадр не реже чем каждые %1 с"
    DivxKeyFrame = 600,
    // "Кадры 4:2:0, потоков: %1"
    DivxPictures = 601,

    // --- The toolbar's tool tips.
    // "Воспроизведение вперёд"
    TipPlayForward = 602,
    // "Пауза"
    TipPause = 603,
    // "Воспроизведение назад"
    TipPlayBackward = 604,
    // "Выбор дня"
    TipChooseDate = 605,
    // "Выбор вида"
    TipChooseLayout = 606,
    // "Кадры в пропорции 5:4"
    TipFit54 = 607,
    // "Обновить записи показанных камер"
    TipRefreshPresence = 608,
    // "Перейти к окну регистратора"
    TipRecorderWindow = 609,
    // "Подключение к серверу или к локальному архиву"
    TipConnect = 610,
    // "Выделить прямоугольник на кадре"
    TipMarkRectangle = 611,

    // --- The program's fixed message texts, as a language words them (TextTable::Reworded).
    // "Ошибка реестра!"
    RegistryError = 612,
    // "Кодек DivX не установлен. Экспорт невозможен."
    DivxNotInstalled = 613,
    // "Выбрана пустая область. Экспорт завершен"
    ExportRangeEmpty = 614,
    // "Ошибка создания директории Export"
    ExportFolderNotCreated = 615,
    // "Ошибка создания файла"
    FileNotCreated = 616,
    // "Ошибка экспорта"
    ExportError = 617,
    // "Недостаточно места на диске. Продолжить?"
    DiskFullGoOn = 618,
    // "Ошибка создания потока построения карты кадров"
    FrameMapThreadFailed = 619,
    // "Не удалось создать поверхность вывода"
    SurfaceNotCreated = 620,
    // "Ошибка начала печати"
    PrintStartFailed = 621,
    // "Ошибка печати страницы"
    PrintPageFailed = 622,
    // "Ошибка окончания печати"
    PrintEndFailed = 623,
    // "Файлы JPEG (*.jpg)"
    JpegFilesFilter = 624,

    // --- The timeline's picture of a time: nothing recorded before it, a picture of an earlier slot.
    // "Нет записи до этого времени"
    PreviewNothingRecorded = 625,
    // "Последний кадр до этого времени"
    PreviewEarlierPicture = 626,

    // --- Going to a moment: a typed time refused, the time field's and the command panel's tool tips, the
    //     keys' window.
    // "Введите время как ЧЧ:ММ:СС или ЧЧ:ММ"
    TimeNotATime = 630,
    // "В сутках нет времени %1"
    TimeOutsideDay = 631,
    // "С %1 до конца дня показанные камеры ничего не записали"
    TimeNothingRecorded = 632,
    // "Введите время (ЧЧ:ММ:СС) и нажмите Enter, чтобы перейти к нему"
    TipTimeField = 633,
    // "Экспорт"
    TipExport = 634,
    // "Печать кадра"
    TipPrint = 635,
    // "Сохранить кадр"
    TipSaveFrame = 636,
    // "Клавиши"
    KeysCaption = 637,
    // "Воспроизведение / пауза"
    KeyPlayPause = 638,
    // "Кадр назад / вперёд на паузе"
    KeyFrameStep = 639,
    // "10 секунд назад / вперёд"
    KeyTenSeconds = 640,
    // "Предыдущая / следующая запись"
    KeyRecordedSlot = 641,
    // "Первая / последняя запись дня"
    KeyDayEnds = 642,
    // "Быстрее / медленнее"
    KeySpeed = 643,
    // "Выбранный кадр на весь экран"
    KeyFullScreen = 644,
    // "Этот список клавиш"
    KeyHelp = 645,
    // "Время в поле времени, затем Enter: перейти к нему"
    KeyGoToTime = 646,
    // "Закрыть"
    KeysClose = 647,
    // "Пробел"
    KeySpace = 648,

    // --- The playback pace: the speed slider's tool tip, the real-time mode's button.
    // "Скорость воспроизведения. Рядом: скорость за последние секунды к скорости записи, минус назад"
    TipSpeedSlider = 660,
    // "Реальное время: позиция идёт по часам, промежутки без записи проходятся в том же темпе"
    TipRealTime = 661,

    // --- The playback view: a tile whose picture is not of the playback position.
    // "Нет записи"
    NoRecording = 700,

    // --- The export's final report: a camera passed over, a file cut short (each followed by its name).
    // "В выбранных интервалах нет записей, камера пропущена: "
    ExportNothingInRanges = 720,
    // "Файл записан не полностью: "
    ExportFileNotWhole = 721,

    // --- The motion search: the command, its window, the report of a search.
    // "Поиск движения в области"
    MotionSearchCommand = 750,
    // "Поиск движения"
    MotionSearchCaption = 751,
    // "С:"
    MotionSearchFrom = 752,
    // "По:"
    MotionSearchTo = 753,
    // "Чувствительность:"
    MotionSearchSensitivity = 754,
    // "Искать"
    MotionSearchStart = 755,
    // "Стоп"
    MotionSearchStop = 756,
    // "Время"
    MotionSearchTime = 757,
    // "Длительность"
    MotionSearchDuration = 758,
    // "Пик"
    MotionSearchPeak = 759,
    // "Найдено событий: "
    MotionSearchFound = 760,
    // "Прочитано кадров: "
    MotionSearchFramesRead = 761,
    // "пропущено повреждённых: "
    MotionSearchDamaged = 762,
    // "кадров в секунду: "
    MotionSearchRate = 763,
    // "Поиск остановлен"
    MotionSearchStopped = 764,
    // "Ошибка поиска: "
    MotionSearchFailed = 765,
    // "Движение в области не найдено"
    MotionSearchNone = 766,
    // "Область: "
    MotionSearchArea = 767,
    // "Идёт поиск..."
    MotionSearchSearching = 768,
    // "Закрыть"
    MotionSearchClose = 769,

    // --- The export's signed manifest: the key's fingerprint, or why there is no manifest.
    // "Манифест экспорта подписан ключом: "
    ExportManifestSigned = 770,
    // "Манифест экспорта не записан: "
    ExportManifestNotWritten = 771,

    // --- The export's file format: its group, the two formats, the MP4 quality's label and levels, the
    //     engine's message when there is no H.264 encoder, and the H.264 encoder's settings.
    // "Формат файла"
    ExportFileFormat = 790,
    // "AVI (MPEG-4)"
    ExportFormatAvi = 791,
    // "MP4 (H.264)"
    ExportFormatMp4 = 792,
    // "Качество:"
    ExportQuality = 793,
    // "высокое"
    ExportQualityHigh = 794,
    // "среднее"
    ExportQualityMedium = 795,
    // "низкое"
    ExportQualityLow = 796,
    // "Кодек H.264 не установлен. Экспорт невозможен."
    H264NotInstalled = 797,
    // "Постоянный коэффициент качества %1, предустановка %2"
    H264RateFactor = 798,
    // "Ключевой кадр не реже чем каждые %1 кадров, потоков: %2; каждый кадр в своё время записи"
    H264KeyFrame = 799,
};

// The entry `offset` places after `first`, for the runs a window walks (months, weekdays).
constexpr TextId TextIdAfter(TextId first, int offset) {
    return static_cast<TextId>(static_cast<int>(first) + offset);
}

}  // namespace tovira
