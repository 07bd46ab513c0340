// The wave-output device: one PCM clip at a time from memory, written by a worker thread so that the
// caller never waits. Served by ALSA; where no sound device exists Open fails and nothing is ever played.
// The device name is "default" unless QN_SOUND_DEVICE names another (tests name one that does not exist).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

class TWaveOut
{
public:
    TWaveOut() = default;
    ~TWaveOut();
    TWaveOut(const TWaveOut&) = delete;
    TWaveOut& operator=(const TWaveOut&) = delete;

    // Unsigned 8-bit or signed 16-bit little-endian samples. False (and silence) when the device cannot
    // be opened with that format.
    bool Open(unsigned Rate, unsigned Channels, unsigned Bits);
    bool Opened() const { return m_pcm != nullptr; }
    // Starts writing the buffer, which must stay valid until Done is raised or Reset returns. False when
    // the device is not open or another clip is running.
    bool Write(const uint8_t* Data, size_t Size);
    // Stops the running clip at once.
    void Reset();
    void Close();

    // Raised on the writer thread when a buffer has been played out or stopped.
    std::function<void()> Done;

private:
    void Join();

    void* m_pcm = nullptr; // snd_pcm_t
    unsigned m_frame_bytes = 1;
    std::thread m_writer;
    std::atomic<bool> m_stop{false};
};
