// The toolbar's CPU meter: every 500 ms the Application's load in percent (truncated, 0..100),
// drawn as white-framed text on black, green below 50, yellow from 50 to 79, red from 80.
// Thread: user-interface.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace standalone::app {

class CCpuMeter : public QWidget {
public:
    static constexpr int kPeriodMs = 500;
    explicit CCpuMeter(QWidget* parent = nullptr);
    int load() const { return load_; }
    // Takes a new load in percent (clamped); redraws at once when it changed.
    void showLoad(float fraction);
    void onTimer();
    static QString loadText(int percent);
    static QColor loadColour(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int load_ = 0;
    QTimer timer_;
};

} // namespace standalone::app
