#include "SpeedMeter.h"

#include <cmath>

namespace tovira::ui {

void SpeedMeter::Sample(Clock::time_point now, std::int32_t position) {
    if (position < 0 || (samples_.empty() && position == left_)) return;
    samples_.push_back({now, position});
    // The oldest kept is the last one at or before the window's start, so that the span covers
    // the whole window once it has run that long.
    while (samples_.size() > 2 && now - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<double> SpeedMeter::Factor() const {
    if (samples_.size() < 2) return std::nullopt;
    const auto span = samples_.back().at - samples_.front().at;
    if (span < kShortest) return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return (samples_.back().position - samples_.front().position) / kFramesPerSecond / seconds;
}

QString SpeedMeter::Text(double factor) {
    const double tenths = std::round(std::fabs(factor) * 10.0);
    const QString sign = tenths > 0 && factor < 0 ? QStringLiteral("\u2212") : QString();
    const QString value = std::fmod(tenths, 10.0) == 0 ? QString::number(tenths / 10.0, 'f', 0)
                                                       : QString::number(tenths / 10.0, 'f', 1);
    return sign + QStringLiteral("\u00D7") + value;
}

}  // namespace tovira::ui
