#pragma once
// The player's settings for a demo archive: a home folder whose player opens the demo day at
// start-up with a tile per camera, so the first thing a new user sees plays at once.

#include <string>

namespace tovira::demo {

// Writes "tovira.cfg" (the day `date` selected, a layout of `cameras` tiles chosen, the camera
// column open) and "pviews.cfg" (that layout as the only one) into `home`. False with `error`
// set when a file cannot be written.
bool WritePlayerHome(const std::string& home, const std::string& date, int cameras, std::string& error);

}  // namespace tovira::demo
