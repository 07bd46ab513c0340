// The updater's window and its one run: wait three seconds for the main program to end, end what still
// runs of it, download the package into memory, test it and check its signature, unpack it over the
// program folder (staged) and start the main program again.
#pragma once

#include "Forms.h"
#include "Types.h"
#include "Update_HTTP.h"

#include <functional>
#include <vector>

class QLabel;
class QProgressBar;

// Exactly two arguments: the main program's file name and the package address, which holds "://".
bool Update_Arguments_Valid(const std::vector<String>& args);

class TForm_Version : public TForm
{
public:
    // args: the command-line arguments after the program's own path.
    explicit TForm_Version(const std::vector<String>& args);
    ~TForm_Version() override;

    // The arguments were refused: the program ends without showing the window.
    bool Ended() const { return m_ended; }
    // The exit status: 0 when the main program was started again, 1 when the update failed, 2 for refused
    // arguments.
    int Result() const { return m_result; }

    QLabel* Lbl_Prog = nullptr;
    QProgressBar* Prog = nullptr;
    THTTP HTTP;
    TTimer Timer;

    // The folder unpacked into and started from: the folder of the updater's own executable.
    String Program_Folder;
    // Each status text as it is shown (the text also goes to standard error).
    std::function<void(const String&)> OnStatus;

    void FormActivate();
    void HTTPXferStatus(const THTTPProgressInfo& info);
    void TimerTimer();

private:
    void Status(const String& text);
    void Refused(const String& why);

    String m_url;
    String m_main_name;
    int m_ticks = 0;
    bool m_first_activation = true;
    bool m_ended = false;
    int m_result = 1;
};

int Quillon_Update_Main(int argc, char** argv);
