// The GIF maker's one window: the photos in frame order, the frame delay, the frame size and the command
// that writes the animation to a file the user names.
#pragma once

#include <QWidget>

#include <functional>

#include "Gif_Maker.h"

class QListWidget;
class QSpinBox;
class QPushButton;

class TForm_Gif : public QWidget
{
public:
    explicit TForm_Gif(QWidget* Parent = nullptr);

    void Photos_Add(const std::vector<String>& Files);
    std::vector<String> Photos() const;
    // The job the window's controls describe, written to OutFile.
    TGifJob Job(const String& OutFile) const;
    // Writes the animation and tells the user how it went. False when it was not written.
    bool Make(const String& OutFile);

    QListWidget* List() const { return m_list; }
    QSpinBox* Delay() const { return m_delay; }
    QSpinBox* Side() const { return m_side; }

    // Asked for the photos to add and the file to write; the file dialogs unless a test replaces them.
    std::function<std::vector<String>()> OnPickPhotos;
    std::function<String()> OnPickTarget;
    // Shows the outcome; a message box unless a test replaces it.
    std::function<void(bool Ok, const String& Text)> OnResult;

private:
    void Remove_Selected();
    void Move_Selected(int By);
    void Update_Buttons();

    QListWidget* m_list;
    QSpinBox* m_delay;
    QSpinBox* m_side;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_make;
};
