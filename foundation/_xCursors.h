// The program's own mouse cursors under fixed numbers (100 to 172) and the resize arrow that matches an
// object's angle. The pictures are resources of type "Cursor" drawn by resources/cursors/make_cursors.py;
// each carries its hot spot.
#pragma once

#include <QCursor>

#include <cstdint>

class QWidget;

constexpr int Cur_First = 100;
constexpr int Cur_Last = 172;
constexpr int Cur_Resize_First = 132;

// The resource shown under a cursor number; empty outside 100..172.
const char* Cur_Resource_Name(int Number);
// Starts reading and decoding the pictures on a worker thread, so that the start-up does other work
// meanwhile.
void Cur_Load_Start();
// Registers the 73 numbers (at start-up, once the application object exists), waiting for the pictures
// Cur_Load_Start is decoding, or decoding them here when it was not called; later calls do nothing.
void Cur_Load_All();
// The registered cursor; the platform's arrow for an unknown number.
QCursor Cur_Get(int Number);
void Cur_Set(QWidget* Control, int Number);
void Cur_Set_Kind(QWidget* Control, int Number);
// The resize cursor number for an angle in degrees: 10-degree sectors give 132..167, the diagonals 169..172.
int Cur_Resize_For_Angle(float Angle);
