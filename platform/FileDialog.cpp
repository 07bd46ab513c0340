/*
 * Runs an open or save dialog and writes the choice back into the TFileDialog that supplied the
 * defaults. The name comes from File_Dialog_Answer when that is set, else from a QFileDialog, and
 * an empty one counts as a cancel on either path.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QStringList>

std::function<String(TFileDialog& Dialog)> File_Dialog_Answer;

namespace {

// "Name|*.a;*.b|Other|*.c" as Qt filters "Name (*.a *.b)".
QStringList qt_filters(const String& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Names and patterns go in pairs; a last name without a pattern is dropped, so "A|*.a|B" gives
    // one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        out << parts[i] + " (" + pattern + ")";
    }
    return out;
}

} // namespace

bool TFileDialog::Execute(QWidget* Owner)
{
    String chosen;
    if (File_Dialog_Answer)
        chosen = File_Dialog_Answer(*this);
    else {
        const QStringList filters = qt_filters(Filter);
        QFileDialog dlg(Owner);
        dlg.setAcceptMode(m_save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(m_save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setNameFilters(filters);
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dlg.selectNameFilter(filters[FilterIndex - 1]);
        if (!DefaultExt.empty())
            dlg.setDefaultSuffix(QString::fromStdString(DefaultExt));
        if (!InitialDir.empty())
            dlg.setDirectory(QString::fromStdString(InitialDir));
        if (!FileName.empty())
            dlg.selectFile(QString::fromStdString(FileName));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        chosen = dlg.selectedFiles().first().toStdString();
        // indexOf gives -1 when no filter matches, as with an empty Filter, and FilterIndex then
        // keeps its value. Otherwise position 0 becomes 1.
        const int index = int(filters.indexOf(dlg.selectedNameFilter()));
        if (index >= 0)
            FilterIndex = index + 1;
    }
    if (chosen.empty())
        return false;
    FileName = chosen;
    return true;
}
