#pragma once
// Writes archives in the recorder's format: whole demo days of real JPEG frames, or single
// slots for test fixtures.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tovira::demo {

struct StoredFrame {
    std::int32_t frame;
    std::vector<std::uint8_t> jpeg;
};

// Writes camN/S.vid and camN/S.idx below `dayFolder` (folders created as needed).
bool WriteSlot(const std::string& dayFolder, int camera, int slot, const std::vector<StoredFrame>& frames);

// Writes names.cam (lines "NNname\n", NN counted from 1) from UTF-8 names; false when a name
// cannot be written in Windows-1251.
bool WriteNames(const std::string& dayFolder, const std::vector<std::string>& names);

// A frame picture showing the camera and the time of day; `rgb` receives width*height*3 bytes.
void RenderFrame(int camera, std::int32_t frame, int width, int height, std::vector<std::uint8_t>& rgb);

// Adds film grain of up to +-`amplitude` to every byte, the same for the same `seed`: recorders'
// sensor noise, which makes their frames several times larger than a clean picture's.
void AddGrain(std::vector<std::uint8_t>& rgb, int amplitude, std::uint32_t seed);

struct Options {
    std::string root;
    std::string date;  // DD-MM-YYYY
    int cameras = 4;
    int fromMinute = 8 * 60;
    int minutes = 30;
    int fps = 2;
    int width = 720;
    int height = 288;
    bool gaps = true;  // cameras pause now and then, as motion-triggered recording does
    int quality = 75;  // JPEG quality, 1 to 100
    int grain = 0;     // AddGrain's amplitude, 0 to 255
};

struct Result {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::string error;
};

// True when camera `camera` records slot `slot` of a demo day with gaps.
bool DemoRecords(int camera, int slot);

Result WriteDemo(const Options& options, const std::function<void(double)>& progress = {});

}  // namespace tovira::demo
