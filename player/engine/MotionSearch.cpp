#include "engine/MotionSearch.h"

#include "engine/Storage.h"

namespace tovira {

struct MotionSearch::Run {};

MotionSearch::MotionSearch(CStorage& storage) : storage_(storage) {}
MotionSearch::~MotionSearch() = default;
std::string MotionSearch::Check(const MotionRequest&) { return {}; }
bool MotionSearch::Start(const MotionRequest&, MotionListener& listener) {
    MotionReport report;
    report.failed = true;
    report.error = "not built yet";
    listener.Finished(report);
    return false;
}
void MotionSearch::Cancel() {}
MotionReport MotionSearch::Wait() { return {}; }
bool MotionSearch::Running() const { return false; }
QImage MotionSearch::FramePicture(int, std::int32_t, int) const { return {}; }

}  // namespace tovira
