// Open and save dialogs with the platform's filter text ("Name|*.ext|Name|*.ext"), a 1-based filter index
// and a default extension, over QFileDialog.
//
// When File_Dialog_Answer is set, dialogs are not shown: it receives the dialog and returns the chosen name
// (empty for a cancel); the filter index it leaves stands. The tests that start the real program set it
// through the environment (TestSeams.h).
#pragma once

#include <QWidget>

#include <functional>

#include "Types.h"

class TFileDialog
{
public:
    explicit TFileDialog(bool Save) : m_save(Save) {}
    String FileName;
    String InitialDir;
    String Filter;
    String DefaultExt;
    int FilterIndex = 1;
    // True when a file was chosen; FileName and FilterIndex then hold the choice.
    bool Execute(QWidget* Owner);
    bool Save() const { return m_save; }

private:
    bool m_save;
};

extern std::function<String(TFileDialog& Dialog)> File_Dialog_Answer;
