// The platform's spin button: two stacked arrow buttons raising OnUpClick and OnDownClick, once at a press
// and again while held (after 400 ms, then every 100 ms).
#pragma once

#include <QWidget>

#include <functional>

class QTimer;

class TSpinButton : public QWidget
{
public:
    explicit TSpinButton(QWidget* Owner = nullptr);
    ~TSpinButton() override;

    std::function<void(QObject* Sender)> OnUpClick;
    std::function<void(QObject* Sender)> OnDownClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Fire();

    QTimer* m_repeat;
    int m_pressed = 0; // 0 none, 1 up, 2 down
};
