#include "_xSound.h"

#include <QByteArray>

#include <atomic>
#include <cstring>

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

} // namespace

void Snd_Load()
{
    init_sound_resources();
    for (int i = 0; i < Snd_Clip_Count; ++i) {
        QByteArray data;
        g_state.Clips[i].clear();
        if (Res_Load("SOUND", Snd_Clip_Names[i], data) && static_cast<size_t>(data.size()) > Wav_Header_Size)
            g_state.Clips[i].assign(data.begin() + Wav_Header_Size, data.end());
    }
    g_playing = false;
    g_state.Playing = false;
    g_state.Prepared = false;
}

bool Snd_Open()
{
    if (!g_device) {
        g_device = new TWaveOut();
        g_device->Done = [] { g_playing = false; };
    }
    g_state.Opened = g_device->Opened() || g_device->Open(Rate, 1, 8);
    return g_state.Opened;
}

void Snd_Play(uint8_t Index)
{
    if (!g_state.Opened || !g_device || Index >= Snd_Clip_Count)
        return;
    if (g_playing)
        g_device->Reset(); // the running clip stops
    g_state.Prepared = false;
    const std::vector<uint8_t>& clip = g_state.Clips[Index];
    g_playing = true;
    g_state.Prepared = true;
    if (!g_device->Write(clip.data(), clip.size()))
        g_playing = false;
    else
        ++g_state.Plays;
}

void Snd_Done()
{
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
    g_state.Playing = g_playing;
    return g_state;
}
