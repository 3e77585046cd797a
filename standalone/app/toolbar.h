// The instrument window's toolbar: MIDI input, channel, key range, octave, input and output
// channel pairs, the CPU meter and the panic button. The window connects the controls to its
// handlers; the toolbar only fills and shows them.
// Thread: user-interface.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QString>
#include <QToolBar>
#include <QToolButton>

namespace standalone::app {

class CCpuMeter;

class CStandAloneToolBar : public QToolBar {
public:
    explicit CStandAloneToolBar(QWidget* parent = nullptr);
    // Creates and fills the controls from the Application's current device and MIDI inputs.
    bool setup();
    void fillMidiInputs();
    void fillChannels();
    void fillOutputPairs();
    void fillInputPairs();
    // The box on or off; the key spins enabled with it.
    void setKeyRangeState(bool on);
    // The entry of a pair of channels named `first` and `second`: the first name, or, when they
    // differ, the first name, " - " and what follows their longest common beginning.
    static QString pairName(const QString& first, const QString& second);

    QComboBox* midiInputs = nullptr; // 142
    QComboBox* channels = nullptr;   // 144
    QCheckBox* range = nullptr;      // 145
    QSpinBox* lowKey = nullptr;      // 146, 147
    QSpinBox* highKey = nullptr;     // 148, 149
    QSpinBox* octave = nullptr;      // 151, 152
    QComboBox* inputs = nullptr;     // 159
    QComboBox* outputs = nullptr;    // 154
    CCpuMeter* cpuMeter = nullptr;   // 155
    QToolButton* panic = nullptr;    // 157
};

} // namespace standalone::app
