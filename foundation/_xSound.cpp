/*
 * Loads a fixed set of clips into memory and plays them through one wave-output device created on
 * first opening. Loading and opening run either directly or on a worker whose future the other
 * entry points wait for before touching the shared state. The playing flag is atomic because the
 * device's callback clears it.
 */
#include "_xSound.h"

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <future>

#include "Resources.h"
#include "WaveOut.h"

static void init_sound_resources()
{
    Q_INIT_RESOURCE(Snd_Clips);
}

const char* const Snd_Clip_Names[Snd_Clip_Count] = {
    "SND_u8_22K_BESTFIT", "SND_u8_22K_CHANGE", "SND_u8_22K_EXTRACT", "SND_u8_22K_LOCK",
    "SND_u8_22K_ROTATE",  "SND_u8_22K_SPRING", "SND_u8_22K_TRASH"};

namespace {

constexpr size_t Wav_Header_Size = 44;
constexpr unsigned Rate = 22050;

TSndState g_state;
std::atomic<bool> g_playing{false};
TWaveOut* g_device = nullptr;
// The start begun on a worker; every other call waits for it first, so that only one thread ever touches the
// unit's state at a time. The calling (user-interface) thread's alone.
std::future<void> g_starting;

// get() also empties the future, so later calls pass straight through and Snd_Start can begin
// anew.
void wait_start()
{
    if (g_starting.valid())
        g_starting.get();
}

void load_clips()
{
    for (int i = 0; i < Snd_Clip_Count; ++i) {
        QByteArray data;
        g_state.Clips[i].clear();
        // Strictly greater: a 44-byte resource holds no samples and leaves the clip empty.
        if (Res_Load("SOUND", Snd_Clip_Names[i], data) && static_cast<size_t>(data.size()) > Wav_Header_Size)
            g_state.Clips[i].assign(data.begin() + Wav_Header_Size, data.end());
    }
    g_playing = false;
    g_state.Playing = false;
    g_state.Prepared = false;
}

bool open_device()
{
    if (!g_device) {
        g_device = new TWaveOut();
        g_device->Done = [] { g_playing = false; };
    }
    // An already open device is kept, so repeated calls are harmless.
    g_state.Opened = g_device->Opened() || g_device->Open(Rate, 1, 8);
    return g_state.Opened;
}

} // namespace

void Snd_Load()
{
    wait_start();
    init_sound_resources();
    load_clips();
}

bool Snd_Open()
{
    wait_start();
    return open_device();
}

void Snd_Start()
{
    // A start not yet waited for is left to run; a second one would have two threads filling the
    // clips.
    if (g_starting.valid())
        return;
    init_sound_resources();
    g_starting = std::async(std::launch::async, [] {
        load_clips();
        open_device();
    });
}

void Snd_Play(uint8_t Index)
{
    wait_start();
    if (!g_state.Opened || !g_device || Index >= Snd_Clip_Count)
        return;
    if (g_playing)
        g_device->Reset(); // the running clip stops
    g_state.Prepared = false;
    const std::vector<uint8_t>& clip = g_state.Clips[Index];
    // Set before Write, so that a clip ending at once cannot have its cleared flag overwritten.
    g_playing = true;
    g_state.Prepared = true;
    if (!g_device->Write(clip.data(), clip.size()))
        g_playing = false;
    else
        ++g_state.Plays;
}

void Snd_Done()
{
    wait_start();
    if (g_device) {
        g_device->Close();
        delete g_device;
        g_device = nullptr;
    }
    g_state.Opened = false;
    g_state.Prepared = false;
    g_playing = false;
    for (auto& c : g_state.Clips)
        c.clear();
}

const TSndState& Snd_State()
{
    wait_start();
    // The plain field is only a snapshot, refreshed from the atomic flag on each call.
    g_state.Playing = g_playing;
    return g_state;
}
