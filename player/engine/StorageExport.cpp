// CStorage: the export operations, carried out by its Exporter, and what that asks of the engine.

#include "engine/Storage.h"

namespace tovira {

// Builds the callbacks through which an Exporter reaches the engine, and passes the export calls
// of CStorage on to exporter_, which holds the cameras, ranges and format. Each callback reads the
// engine when it is called, so it gives the archive and the shown cameras as they are at that
// moment. The callbacks capture this and must not be called once the CStorage is gone.
Exporter::Engine CStorage::ExportEngine() {
    Exporter::Engine engine;
    // The written return type keeps this a reference: a deduced one would be a copy. The pointer
    // must be set by the time of the call.
    engine.reader = [this]() -> ArchiveReader& { return *archive_.reader; };
    engine.date = [this] { return archive_.date; };
    engine.cameraName = [this](int camera) { return CameraName(camera); };
    engine.isShown = [this](int camera) { return IsCameraShown(camera); };
    // Null stands for caching switched off, asked afresh at each call.
    engine.cache = [this] { return CachingOn() ? cache_.get() : nullptr; };
    engine.networkMode = [this] { return archive_.mode == ArchiveMode::Network; };
    engine.server = [this] { return archive_.server; };
    return engine;
}

void CStorage::ClearExportCameras() {
    exporter_.ClearCameras();
}

bool CStorage::AddExportCamera(int position, int width, int height) {
    // A position in the camera list, not a camera number: with 4 cameras 0 to 3 pass, and CameraAt
    // turns them into numbers.
    if (position < 0 || position >= CameraCount()) return false;
    return exporter_.AddCamera(CameraAt(position), width, height);
}

int CStorage::ExportCameraCount() const {
    return exporter_.CameraCount();
}

CStorage::ExportEntry CStorage::ExportCameraAt(int i) const {
    return exporter_.CameraAt(i);
}

void CStorage::ClearExportRanges() {
    exporter_.ClearRanges();
}

bool CStorage::AddExportRange(int start, int end) {
    return exporter_.AddRange(start, end);
}

int CStorage::ExportRangeCount() const {
    return exporter_.RangeCount();
}

CStorage::ExportRange CStorage::ExportRangeAt(int i) const {
    return exporter_.RangeAt(i);
}

std::string CStorage::ExportFileName() const {
    return exporter_.FileName();
}

void CStorage::SetExportFormat(ExportFormat format, int rateFactor) {
    exporter_.SetFormat(format, rateFactor);
}

CStorage::ExportFormat CStorage::ExportFileFormat() const {
    return exporter_.FileFormat();
}

void CStorage::SetExportOrigin(std::string program, std::string serverName) {
    exporter_.SetOrigin(std::move(program), std::move(serverName));
}

// Works without exporter_, so the format given to SetExportFormat plays no part here.
std::string CStorage::ExportName(const std::string& date, int camera, const platform::LocalTime& at,
                                 ExportFormat format) {
    return Exporter::NameFor(date, camera, at, format);
}

CStorage::ExportResult CStorage::ExportCamera(int index, const std::string& folder, ExportPause pause) {
    return exporter_.ExportCamera(index, folder, pause);
}

CStorage::ExportReport CStorage::ExportJob(const std::string& folder, ExportPause pause,
                                           const std::function<void(int index)>& starting,
                                           const std::function<void(ExportResult result)>& finished) {
    return exporter_.Run(folder, pause, starting, finished);
}

}  // namespace tovira
