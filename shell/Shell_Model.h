// The document model's start-up as the program runs it: the environment record's part at once, the rest
// (two 190 MB documents written out) begun on a worker thread as the program starts, so that its cost
// overlaps the rest of the start-up and the log-in page, and waited for before the editor is made. The
// model's end runs when the object goes.
#pragma once

#include <future>

class TShell_Model
{
public:
    TShell_Model();
    ~TShell_Model();
    TShell_Model(const TShell_Model&) = delete;
    TShell_Model& operator=(const TShell_Model&) = delete;

    // Waits for the start-up to end; true when the model is up (Doc_Current exists).
    bool Wait();

private:
    std::future<bool> m_started;
    bool m_waited = false;
    bool m_ok = false;
};
