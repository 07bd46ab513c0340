// The document model's start-up as the program runs it: the environment record's part at once; the rest
// (two 190 MB documents written out) on a worker thread, begun once the log-in page has loaded (or first
// where something needs the editor) and waited for before the editor is made. Writing the documents moves
// some 700 MB through memory, which held the browser runtime's start and the page's load back wherever it
// ran beside them. The model's end runs when the object goes.
#pragma once

#include <future>

class TShell_Model
{
public:
    TShell_Model();
    ~TShell_Model();
    TShell_Model(const TShell_Model&) = delete;
    TShell_Model& operator=(const TShell_Model&) = delete;

    // Begins the documents' start on a worker; a second call does nothing.
    void Start();
    // Begins it if it was not begun and waits for it to end; true when the model is up (Doc_Current exists).
    bool Wait();

private:
    std::future<bool> m_started;
    bool m_waited = false;
    bool m_ok = false;
};
