// An edit box that takes only digits and signs and exposes its text as a number.
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <functional>

class TNumEdit : public QLineEdit
{
public:
    explicit TNumEdit(QWidget* Owner = nullptr);
    ~TNumEdit() override;

    // The text as a 32-bit signed decimal number; anything else (empty, a sign between digits, out of
    // range) reads 0.
    int64_t Value() const;
    void SetValue(int64_t V);

    // Raised for each typed character that passes (Backspace, Enter, '+', '-', digits).
    std::function<void(QObject* Sender, char16_t& Key)> OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The text read as TNumEdit reads it.
int64_t NumEdit_Parse(const QString& Text);
