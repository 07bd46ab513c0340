/*
 * Plays a clip on a thread that feeds ALSA in chunks, waits until the device has played them out,
 * then calls Done. The caller's side shares the device handle and m_stop with that thread. Reset
 * sets the flag and joins the thread before it drops the device, and Close goes through Reset, so
 * the handle is closed after the writer has ended.
 */
#include "WaveOut.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdlib>

namespace {

// The writer checks m_stop between chunks; at 44100 Hz, 512 frames last about 12 ms.
constexpr snd_pcm_uframes_t Chunk_Frames = 512;
constexpr unsigned Latency_Us = 100000;

snd_pcm_t* pcm(void* p)
{
    return static_cast<snd_pcm_t*>(p);
}

// ALSA prints its own complaints about missing cards to standard error; a machine without sound is normal.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

} // namespace

TWaveOut::~TWaveOut()
{
    Close();
}

bool TWaveOut::Open(unsigned Rate, unsigned Channels, unsigned Bits)
{
    Close();
    snd_lib_error_set_handler(quiet_alsa_errors);
    const char* name = std::getenv("QN_SOUND_DEVICE");
    snd_pcm_t* h = nullptr;
    if (snd_pcm_open(&h, name && *name ? name : "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    const snd_pcm_format_t fmt = Bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(h, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, Channels, Rate, 1, Latency_Us) < 0) {
        snd_pcm_close(h);
        return false;
    }
    m_pcm = h;
    // 16-bit stereo gives 2 * (16 / 8) = 4 bytes a frame.
    m_frame_bytes = Channels * (Bits / 8);
    return true;
}

void TWaveOut::Join()
{
    if (m_writer.joinable())
        m_writer.join();
}

bool TWaveOut::Write(const uint8_t* Data, size_t Size)
{
    if (!m_pcm || !Data)
        return false;
    Join();
    m_stop = false;
    // After the drop in Reset the device takes no samples until it is prepared again.
    snd_pcm_prepare(pcm(m_pcm));
    m_writer = std::thread([this, Data, Size] {
        const size_t frames = Size / m_frame_bytes;
        size_t done = 0;
        while (done < frames && !m_stop) {
            const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(Chunk_Frames, frames - done);
            snd_pcm_sframes_t w = snd_pcm_writei(pcm(m_pcm), Data + done * m_frame_bytes, n);
            // A successful recovery returns 0, so done stays put and the same chunk is written
            // again.
            if (w < 0)
                w = snd_pcm_recover(pcm(m_pcm), static_cast<int>(w), 1);
            if (w < 0)
                break;
            done += static_cast<size_t>(w);
        }
        // Wait for the device to play out what it holds; a Reset cuts the wait short.
        snd_pcm_sframes_t delay = 0;
        while (!m_stop && snd_pcm_delay(pcm(m_pcm), &delay) == 0 && delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Done)
            Done();
    });
    return true;
}

void TWaveOut::Reset()
{
    m_stop = true;
    Join();
    if (m_pcm)
        snd_pcm_drop(pcm(m_pcm));
}

void TWaveOut::Close()
{
    Reset();
    if (m_pcm)
        snd_pcm_close(pcm(m_pcm));
    m_pcm = nullptr;
}
