/*
 * Samples the application's load on a timer and paints it as a coloured percentage. The timer
 * handler passes the fraction to the display method, which stores a whole percent, and painting
 * derives both text and colour from that stored number.
 */
#include "standalone/app/cpu_meter.h"

#include "standalone/application.h"

#include <QPainter>
#include <algorithm>

namespace standalone::app {

CCpuMeter::CCpuMeter(QWidget* parent) : QWidget(parent) {
    setFixedWidth(40);
    connect(&timer_, &QTimer::timeout, this, &CCpuMeter::onTimer);
    timer_.start(kPeriodMs);
}

void CCpuMeter::onTimer() {
    showLoad(Application::instance().getCpuLoad());
}

void CCpuMeter::showLoad(float fraction) {
    const float percent = std::clamp(fraction * 100.0f, 0.0f, 100.0f);
    // Truncation comes before the colour is chosen: 0.796 becomes 79 and stays yellow, and red
    // needs a full 80.
    const int shown = static_cast<int>(percent);
    // Changes below one percent cause no repaint.
    if (shown == load_) return;
    load_ = shown;
    repaint();
}

QString CCpuMeter::loadText(int percent) {
    return QString::asprintf("%d%%", percent);
}

QColor CCpuMeter::loadColour(int percent) {
    if (percent < 50) return QColor(0, 255, 0);
    if (percent < 80) return QColor(255, 255, 0);
    return QColor(255, 0, 0);
}

void CCpuMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    // Two sunken 3D frames: grey and white outside, black and light grey inside.
    auto frame3d = [&p](QRect box, QColor topLeft, QColor bottomRight) {
        p.setPen(topLeft);
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.topLeft(), box.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(box.bottomLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomRight());
    };
    frame3d(r, QColor(132, 130, 132), Qt::white);
    // One pixel further in on every side, so the second frame lies inside the first.
    frame3d(r.adjusted(1, 1, -1, -1), Qt::black, QColor(214, 211, 206));
    p.setPen(loadColour(load_));
    p.drawText(QRect(2, 0, 32, r.height()), Qt::AlignCenter, loadText(load_));
}

} // namespace standalone::app
