// Quillon_Gif: the animated-GIF maker the editor starts without arguments and waits for.
#include <QApplication>

#include "Unit_Gif_Main.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon_Gif"));
    TForm_Gif form;
    form.show();
    return QApplication::exec();
}
