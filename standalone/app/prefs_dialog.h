// The audio preferences: protocol, device, sample rate, latency (or the driver's own control
// panel), and the editors' knob mode. Every change acts at once through the Application; the
// dialog keeps nothing and reads the Application's state, the device list scanned anew, each time
// it opens.
// Thread: user-interface.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace standalone::app {

class CPrefsDialog : public QDialog {
public:
    static constexpr int kSampleRates[] = {11025, 22050, 24000, 32000, 33075,
                                           36000, 44100, 48000, 96000};
    explicit CPrefsDialog(QWidget* parent = nullptr);

    void fillProtocols();
    void fillDriverList();
    void fillSampleRates();
    void fillKnobModes();
    void updateLatencyControls();
    void onProtocolChange(int selection);
    void onDriverChange(int selection);
    void onSampleRateChange(int selection);
    void onKnobModeChange(int selection);
    void onLatencyReleased();
    void onControlPanel();
    // String 116 for `frames` at the current rate.
    static QString latencyText(int frames);

    QComboBox* protocols = nullptr;      // 135
    QComboBox* drivers = nullptr;        // 136
    QComboBox* sampleRates = nullptr;    // 137
    QComboBox* knobModes = nullptr;      // 138
    QSlider* latency = nullptr;          // 139
    QLabel* latencyLabel = nullptr;      // 133
    QPushButton* controlPanel = nullptr; // 140
};

} // namespace standalone::app
