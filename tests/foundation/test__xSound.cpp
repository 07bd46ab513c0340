// The interface sounds: the clips come from the resources without their WAV headers; without a sound device
// every call is silent and harmless; on ALSA's null device a second request cuts the running clip and the
// playing flag clears when a clip has played out.
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Resources.h"
#include "_xSound.h"

namespace {

struct SoundDevice
{
    explicit SoundDevice(const char* name) { setenv("QN_SOUND_DEVICE", name, 1); }
    ~SoundDevice()
    {
        Snd_Done();
        unsetenv("QN_SOUND_DEVICE");
    }
};

TEST(Sound, ClipsAreTheResourcesWithoutTheirHeaders)
{
    SoundDevice none("hw:97,0");
    Snd_Load();
    for (int i = 0; i < Snd_Clip_Count; ++i) {
        QByteArray wav;
        ASSERT_TRUE(Res_Load("sound", Snd_Clip_Names[i], wav)) << Snd_Clip_Names[i];
        ASSERT_GT(wav.size(), 44);
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(Snd_State().Clips[i].size(), static_cast<size_t>(wav.size() - 44));
        EXPECT_EQ(Snd_State().Clips[i].front(), static_cast<uint8_t>(wav[44]));
    }
}

TEST(Sound, WithoutADeviceEveryCallIsSilent)
{
    SoundDevice none("hw:97,0");
    Snd_Load();
    EXPECT_FALSE(Snd_Open());
    const int plays = Snd_State().Plays; // counted since start-up, so earlier tests' plays are in it
    for (int i = 0; i < 10; ++i)
        Snd_Play(static_cast<uint8_t>(i));
    EXPECT_EQ(Snd_State().Plays, plays);
    EXPECT_FALSE(Snd_State().Playing);
}

TEST(Sound, AStartOnAWorkerHasEndedForTheNextCall)
{
    for (const char* name : {"hw:97,0", "null"}) {
        SoundDevice device(name);
        Snd_Done(); // the clips of an earlier test are gone
        Snd_Start();
        Snd_Start(); // a second start begins nothing
        const TSndState& st = Snd_State();
        for (int i = 0; i < Snd_Clip_Count; ++i)
            EXPECT_FALSE(st.Clips[i].empty()) << name << ": clip " << i << " was not loaded yet";
        EXPECT_EQ(st.Opened, std::string(name) == "null") << name;
        const int plays = st.Plays;
        Snd_Play(4);
        EXPECT_EQ(Snd_State().Plays - plays, std::string(name) == "null" ? 1 : 0) << name;
    }
}

TEST(Sound, ASecondClipCutsTheFirstOnARealDevice)
{
    SoundDevice null_device("null");
    Snd_Load();
    if (!Snd_Open())
        GTEST_SKIP() << "ALSA has no null device here";
    const int plays = Snd_State().Plays; // counted since the program's start, across tests
    Snd_Play(5);
    Snd_Play(6);
    Snd_Play(200); // not a clip
    EXPECT_EQ(Snd_State().Plays - plays, 2);
    QElapsedTimer clock;
    clock.start();
    while (Snd_State().Playing && clock.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_FALSE(Snd_State().Playing);
}

// ALSA's file device writes what it plays into a pipe of one page that the test drains, so a clip plays
// only as fast as the test reads it: the first clip is still running when the second is asked for, and
// what comes out of the pipe shows whether its tail was cut.
struct PacedDevice
{
    QTemporaryDir dir;
    std::string fifo;
    int fd = -1;
    std::thread reader;
    std::atomic<bool> go{false}, stop{false};
    std::string heard;

    bool Open()
    {
        fifo = dir.filePath("snd.fifo").toStdString();
        if (!dir.isValid() || mkfifo(fifo.c_str(), 0600) != 0)
            return false;
        fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // the device's writer opens without waiting
        if (fd < 0)
            return false;
        fcntl(fd, F_SETPIPE_SZ, 4096);
        reader = std::thread([this] {
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The second request has set its stop well before the writer is let on.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            char buf[256];
            for (;;) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0)
                    heard.append(buf, size_t(n));
                else if (stop)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        setenv("QN_SOUND_DEVICE", ("file:FILE=" + fifo + ",FORMAT=raw").c_str(), 1);
        return true;
    }
    ~PacedDevice()
    {
        go = true;
        Snd_Done();
        stop = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            close(fd);
        unsetenv("QN_SOUND_DEVICE");
    }
};

TEST(Sound, ANewClipCutsTheRunningOne)
{
    PacedDevice device;
    ASSERT_TRUE(device.Open());
    Snd_Load();
    // The file device is part of ALSA's library itself, so it opens wherever the program builds.
    ASSERT_TRUE(Snd_Open()) << "ALSA's file device did not open";
    const auto& clips = Snd_State().Clips;
    const std::string spring(clips[5].begin(), clips[5].end()), change(clips[1].begin(), clips[1].end());
    ASSERT_GT(spring.size(), 6000u) << "long enough to outlast the pipe and the device's buffer";
    const int plays = Snd_State().Plays;
    Snd_Play(5);
    ASSERT_TRUE(Snd_State().Playing);
    device.go = true;
    Snd_Play(1);
    QElapsedTimer clock;
    clock.start();
    while (Snd_State().Playing && clock.elapsed() < 10000)
        QTest::qWait(10);
    ASSERT_FALSE(Snd_State().Playing);
    Snd_Done();
    device.stop = true;
    device.reader.join();
    EXPECT_EQ(Snd_State().Plays - plays, 2);
    EXPECT_LT(device.heard.size(), spring.size() + change.size()) << "the first clip's tail was not cut";
    EXPECT_NE(device.heard.find(change.substr(0, 256)), std::string::npos)
        << "the second clip played after the first was stopped";
}

} // namespace
