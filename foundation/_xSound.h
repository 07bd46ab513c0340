// The seven interface sounds of the editor canvas, kept in memory and played one at a time through the
// wave-output device; a new request cuts the running clip. Without a sound device every call is silent
// and harmless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int Snd_Clip_Count = 7;
// Resources of type "SOUND", in clip order: best fit, change, extract, lock, rotate, spring, trash.
extern const char* const Snd_Clip_Names[Snd_Clip_Count];

struct TSndState
{
    std::vector<uint8_t> Clips[Snd_Clip_Count]; // samples without the 44-byte WAV header
    bool Opened = false;
    bool Playing = false; // cleared by the device's thread when a clip has played out
    bool Prepared = false;
    int Plays = 0; // clips handed to the device since start-up
};

// Start-up: loads the clips (a resource shorter than its header gives an empty clip), then opens the
// device for 8-bit mono at 22,050 Hz.
void Snd_Load();
bool Snd_Open();
// Both of them on a worker thread (opening a device can take a while); every other call of the unit waits
// for them to end first.
void Snd_Start();
// Plays clip Index (0..6) unless no device is open; other indexes do nothing.
void Snd_Play(uint8_t Index);
// End of the unit: the running clip stops, the device closes, the clips are freed.
void Snd_Done();
const TSndState& Snd_State();
