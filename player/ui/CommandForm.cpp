/*
 * Builds the command panel and does two of its jobs itself: saving the selected tile's picture as
 * JPEG and printing it. Both start from SelectedPicture(), which returns a copy, so the picture
 * stays the same while a dialog is open. The other buttons and the strip only emit signals.
 * SetPicture() keeps a button's bitmap, its number and its enabled state in step, and Picture()
 * reads that number back.
 */
#include "CommandForm.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <cmath>
#include <cstring>
#include <vector>

#include "PrintGeometry.h"
#include "display/Jpeg.h"

// The bitmaps of a static library are registered by hand (outside any namespace).
static void InitCommandFormResources() {
    Q_INIT_RESOURCE(ui);
}

namespace tovira::ui {
namespace {

QString PictureFile(int picture) {
    switch (picture) {
        case 130:
            return QStringLiteral(":/ui/bitmaps/export_130.xpm");
        case 131:
            return QStringLiteral(":/ui/bitmaps/print_131.xpm");
        case 132:
            return QStringLiteral(":/ui/bitmaps/save_132.xpm");
        case 133:
            return QStringLiteral(":/ui/bitmaps/export_133.xpm");
        case 134:
            return QStringLiteral(":/ui/bitmaps/print_134.xpm");
        case 135:
            return QStringLiteral(":/ui/bitmaps/save_135.xpm");
        case 139:
            return QStringLiteral(":/ui/bitmaps/strip_139.xpm");
        case 140:
            return QStringLiteral(":/ui/bitmaps/strip_140.xpm");
        case 162:
            return QStringLiteral(":/ui/bitmaps/sysinfo_162.xpm");
        default:
            return {};
    }
}

// The template's dialog units in pixels (MS Sans Serif 8: 1.5 x 1.625 pixels a unit).
QRect FromDialogUnits(QRect units) {
    // Edges are rounded, not sizes, so controls that share an edge in units also meet in pixels.
    // Export, (24, 15, 33, 28), spans x 36 to 86 because 57 * 1.5 = 85.5 rounds up; System
    // information starts at unit 57 and so at pixel 86.
    const int left = static_cast<int>(std::lround(units.x() * 1.5));
    const int top = static_cast<int>(std::lround(units.y() * 1.625));
    const int right = static_cast<int>(std::lround((units.x() + units.width()) * 1.5));
    const int bottom = static_cast<int>(std::lround((units.y() + units.height()) * 1.625));
    return QRect(left, top, right - left, bottom - top);
}

// The dynamic property in which SetPicture() leaves the bitmap number for Picture(), since a QIcon
// cannot tell which file it came from.
constexpr const char* kPictureProperty = "bitmap";

}  // namespace

CCommandForm::CCommandForm(CStorage& storage, Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      storage_(storage),
      prompts_(prompts),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // Must come before the first pixmap is loaded below, or the ":/ui" paths would find nothing.
    InitCommandFormResources();
    setObjectName(QStringLiteral("id106"));
    setAutoFillBackground(true);
    export_ = AddButton(kExport, QRect(24, 15, 33, 28));
    print_ = AddButton(kPrint, QRect(24, 44, 33, 27));
    saveFrame_ = AddButton(kSaveFrame, QRect(57, 43, 33, 28));
    systemInfo_ = AddButton(kSystemInfo, QRect(57, 15, 33, 28));
    // Above the four: the panel has no room for a fifth of their size.
    motionSearch_ = AddButton(kMotionSearch, QRect(24, 1, 66, 13));
    motionSearch_->setIconSize(QSize(24, 20));
    motionSearch_->setIcon(QIcon(QStringLiteral(":/ui/bitmaps/motion_search.xpm")));
    // SelectionState() does not touch this button; it stays disabled until
    // SetMotionSearchEnabled(true).
    motionSearch_->setEnabled(false);

    strip_ = new QLabel(this);
    strip_->setObjectName(QStringLiteral("id%1").arg(kStrip));
    strip_->setGeometry(FromDialogUnits(QRect(0, 0, 8, 83)));
    strip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    strip_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter() watches for the press on the strip.
    strip_->installEventFilter(this);
    ShowColumnState(true);

    connect(export_, &QPushButton::clicked, this, &CCommandForm::ExportClicked);
    connect(systemInfo_, &QPushButton::clicked, this, &CCommandForm::SystemInfoClicked);
    connect(motionSearch_, &QPushButton::clicked, this, &CCommandForm::MotionSearchClicked);
    connect(saveFrame_, &QPushButton::clicked, this, &CCommandForm::SaveFrame);
    connect(print_, &QPushButton::clicked, this, &CCommandForm::Print);
    // Needs the four buttons to exist. Print and Save frame stay disabled until a tile is
    // selected.
    SelectionState(false);
}

CCommandForm::~CCommandForm() = default;

QPushButton* CCommandForm::AddButton(int id, QRect dialogUnits) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("id%1").arg(id));
    button->setGeometry(FromDialogUnits(dialogUnits));
    button->setIconSize(QSize(32, 32));
    // A click on the panel leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void CCommandForm::SetPicture(QPushButton* button, int picture, bool enabled) {
    // The disabled picture is drawn by us: the style's greying of the enabled one is not used.
    const QPixmap pixmap(PictureFile(picture));
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    button->setIcon(icon);
    button->setProperty(kPictureProperty, picture);
    button->setEnabled(enabled);
}

// Every call also sets Export to enabled, overriding an earlier SetExportEnabled(false). A caller
// that wants Export disabled has to say so again afterwards.
void CCommandForm::SelectionState(bool selected) {
    SetPicture(systemInfo_, 162, true);
    SetPicture(export_, 130, true);
    SetPicture(print_, selected ? 131 : 134, selected);
    SetPicture(saveFrame_, selected ? 132 : 135, selected);
}

void CCommandForm::SetExportEnabled(bool on) {
    SetPicture(export_, on ? 130 : 133, on);
}

void CCommandForm::SetMotionSearchEnabled(bool on) {
    motionSearch_->setEnabled(on);
}

void CCommandForm::SetMotionSearchText(const QString& tip) {
    motionSearch_->setToolTip(tip);
    motionSearch_->setAccessibleName(tip);
}

void CCommandForm::ShowColumnState(bool expanded) {
    // The number is kept beside the label because Picture() reports the strip from this field, not
    // from a property as for the buttons.
    stripPicture_ = expanded ? 139 : 140;
    strip_->setPixmap(QPixmap(PictureFile(stripPicture_)));
}

QPushButton* CCommandForm::Button(int id) const {
    switch (id) {
        case kExport:
            return export_;
        case kPrint:
            return print_;
        case kSaveFrame:
            return saveFrame_;
        case kSystemInfo:
            return systemInfo_;
        default:
            return nullptr;
    }
}

int CCommandForm::Picture(int id) const {
    switch (id) {
        case kExport:
            return export_->property(kPictureProperty).toInt();
        case kPrint:
            return print_->property(kPictureProperty).toInt();
        case kSaveFrame:
            return saveFrame_->property(kPictureProperty).toInt();
        case kSystemInfo:
            return systemInfo_->property(kPictureProperty).toInt();
        case kStrip:
            return stripPicture_;
        default:
            return 0;
    }
}

// Reacts to the press, not the release. Returning true ends the event here, so the label does not
// handle it as well; everything else takes the normal way.
bool CCommandForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == strip_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit StripClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::string CCommandForm::SnapshotPath(std::string chosen) {
    // Looks for ".jpg" anywhere in the whole path and minds the case: "shot" becomes "shot.jpg",
    // "shot.jpg" stays, and "shot.JPG" becomes "shot.JPG.jpg".
    if (chosen.find(".jpg") == std::string::npos) chosen += ".jpg";
    return chosen;
}

// Goes from the highlighted cell to its camera and from there to a copy of that camera's picture.
// When there is no copy, the error is logged here under `action`, so callers just return.
std::optional<CStorage::PictureCopy> CCommandForm::SelectedPicture(const char* action) {
    const int cell = storage_.HighlightedCell();
    const int camera = storage_.CellCamera(cell);
    std::optional<CStorage::PictureCopy> copy = storage_.CopyPicture(camera);
    if (!copy) {
        storage_.Log().Write(std::string("[-] ") + action + ": нет выбранной камеры", CLog::kError);
    }
    return copy;
}

void CCommandForm::SaveFrame() {
    std::optional<CStorage::PictureCopy> copy = SelectedPicture("Сохранение кадра");
    if (!copy) return;
    const PictureFormat& f = copy->format;
    // Whole bytes per pixel: 8 bits give 1 and 24 give 3, which are accepted; 32 give 4 and are
    // refused. The size check keeps zero or negative dimensions out of the buffer size computed
    // below.
    const int channels = f.bitCount / 8;
    if ((channels != 1 && channels != 3) || f.width <= 0 || f.height <= 0) {
        storage_.Log().Write("[-] Сохранение кадра: формат кадра не поддерживается", CLog::kError);
        return;
    }
    // As large as the codec is told it may write, so that no frame can overrun it.
    std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) *
                                   static_cast<std::size_t>(channels));
    int length = 0;
    // Encoding comes before the file dialog, so the user is not asked for a name when there is
    // nothing to write. `length` receives the number of bytes used, which is what gets written,
    // not the whole buffer.
    if (!CJpeg::Encode(copy->pixels.data(), f.width, f.height, channels, kSnapshotQuality, jpeg.data(),
                       channels == 1 ? 0 : 1, length)) {
        storage_.Log().Write("[-] Сохранение кадра: кадр не сжат", CLog::kError);
        return;
    }
    const std::optional<std::string> chosen = prompts_.SaveFile({}, {}, "JPEG files (*.jpg)");
    // Cancelling is no error and is not logged.
    if (!chosen || chosen->empty()) return;
    const std::string path = SnapshotPath(*chosen);
    // Written whole or not at all: a failed write leaves an existing file as it was.
    QSaveFile file(QString::fromStdString(path));
    file.setDirectWriteFallback(true);  // a writable file in a folder we may not add files to
    // The checks run left to right: commit() is reached only when all `length` bytes were
    // accepted. A failure of any of the three ends in the same log line.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(jpeg.data()), length) != length || !file.commit()) {
        storage_.Log().Write("[-] Сохранение кадра: не записан " + path, CLog::kError);
        return;
    }
    storage_.Log().Write("[+] Кадр сохранен в " + path, CLog::kProgress);
}

void CCommandForm::Print() {
    std::optional<CStorage::PictureCopy> copy = SelectedPicture("Печать");
    if (!copy) return;
    // A null image stands for a format that cannot be printed; this is settled before the printer
    // dialog opens.
    const QImage picture = PrintPicture(*copy);
    if (picture.isNull()) {
        storage_.Log().Write("[-] Печать: формат кадра не поддерживается", CLog::kError);
        return;
    }
    const auto& caption = copy->overlay.text;
    // The caption is a fixed-size array that may be full without a closing zero, so strnlen stops
    // at its size.
    const QString name =
        QString::fromUtf8(caption.data(), static_cast<qsizetype>(strnlen(caption.data(), caption.size())));
    const QString time = PrintTime(copy->overlay.frame);
    // The day comes from the engine, not from the copy, so it is read before the dialog, close to
    // the moment the picture was taken.
    const QString day = QString::fromStdString(storage_.SelectedDate());

    // Cancelling the setup ends the command without a message. Orientation and page size are read
    // only after it, because the dialog may change them.
    if (!prompts_.PrinterSetup(*printer_)) return;
    const bool landscape = printer_->pageLayout().orientation() == QPageLayout::Landscape;
    printer_->setDocName(QString::fromLatin1(kDocumentName));
    QPainter painter;
    if (!painter.begin(printer_.get())) {
        // Nothing can be drawn on a document that did not start.
        prompts_.Message("Error StartDoc");
        return;
    }
    const PrintGeometry geometry = ComputePrintGeometry(printer_->width(), printer_->height(), landscape);
    DrawPrintPage(painter, geometry, picture, name, day, time);
    // Checked while the painter is still active; end() then closes the document and reports its
    // own failure, so both messages can appear for one print.
    if (printer_->printerState() == QPrinter::Error) prompts_.Message("Error EndPage");
    if (!painter.end()) prompts_.Message("Error EndDoc");
}

}  // namespace tovira::ui
