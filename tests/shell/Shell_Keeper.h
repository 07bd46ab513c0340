// Test support: what a main-window test changes in the process for its run, put back when it ends. The
// settings and data homes and the configuration server in the environment, the program's working folders
// (Path_WSs, which the test points into its own home) and the system record's brand folders that the start
// takes from the data home, the log the start opens there, the test seams as they were when the test began,
// and the document model's decoding settings, which a design command switches to full size. Made first in
// the test, so that it ends after the test's own folders.
#pragma once

#include "Env_Keeper.h"
#include "FileDialog.h"
#include "MessageBox.h"
#include "TestSeams.h"
#include "Unit_Base.h"
#include "VCL_Debug.h"
#include "VCL_DivIvivad_Base.h"
#include "_xSystem_Win.h"

struct ShellKeeper
{
    EnvKeeper env{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "QN_CONFIG_SERVER", "QN_HELP_SERVER"};
    TPathWSs paths = Path_WSs;
    TSysInfo sys = Sys_Info;
    int auto_close = Dialog_Auto_Close_Ms;
    long http_limit = Http_Time_Limit_Ms;
    uint8_t quick_decode = Doc_Quick_Decode;
    int32_t quick_scale = Rnd_Quick_Decode_Scale;
    ~ShellKeeper()
    {
        Doc_Quick_Decode = quick_decode;
        Rnd_Quick_Decode_Scale = quick_scale;
        Path_WSs = paths;
        Sys_Info = sys;
        Log_Reset();
        Msg_Box_Answer = nullptr;
        File_Dialog_Answer = nullptr;
        Dialog_Auto_Close_Ms = auto_close;
        Http_Time_Limit_Ms = http_limit;
    }
};
