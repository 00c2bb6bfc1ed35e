#pragma once
// Where the shown cameras recorded on the open day, for the moves that go to a recorded moment
// (a typed time, the previous or next recording, the day's first and last): the slots from the
// presence rows, the frames from those slots' indexes, read through the engine's reader.
//
// Threads: the window thread, while the day's archive set-up stands (it reads each index in
// one piece, as the preview and the export do beside playback).

#include <cstdint>
#include <optional>

#include "engine/Direction.h"

namespace tovira {

class CStorage;

// The first frame at or after `frame` of the day that a shown camera recorded; nullopt when
// none is (or `frame` lies outside the day).
std::optional<std::int32_t> FirstRecordedFrom(CStorage& storage, std::int32_t frame);
// The last frame at or before `frame` of the day that a shown camera recorded; nullopt when none is.
std::optional<std::int32_t> LastRecordedUpTo(CStorage& storage, std::int32_t frame);
// The nearest slot after (forward) or before (backward) `slot` that a shown camera recorded.
std::optional<int> NeighbourRecordedSlot(const CStorage& storage, int slot, Direction direction);

}  // namespace tovira
