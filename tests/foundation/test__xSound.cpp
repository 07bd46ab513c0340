// The interface sounds: the clips come from the resources without their WAV headers; without a sound device
// every call is silent and harmless; on ALSA's null device a second request cuts the running clip and the
// playing flag clears when a clip has played out.
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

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
    for (int i = 0; i < 10; ++i)
        Snd_Play(static_cast<uint8_t>(i));
    EXPECT_EQ(Snd_State().Plays, 0);
    EXPECT_FALSE(Snd_State().Playing);
}

TEST(Sound, ASecondClipCutsTheFirstOnARealDevice)
{
    SoundDevice null_device("null");
    Snd_Load();
    if (!Snd_Open())
        GTEST_SKIP() << "ALSA has no null device here";
    Snd_Play(5);
    Snd_Play(6);
    Snd_Play(200); // not a clip
    EXPECT_EQ(Snd_State().Plays, 2);
    QElapsedTimer clock;
    clock.start();
    while (Snd_State().Playing && clock.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_FALSE(Snd_State().Playing);
}

} // namespace
