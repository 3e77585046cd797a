/*
 * Builds the row of controls above an instrument and fills its lists from the Application
 * singleton. setup creates the controls in display order and then runs the fill methods, which
 * need the controls to exist. Each fill method clears its list first, so it can be run again when
 * devices change. Positions in the lists carry meaning: a channel pair is found by its index, and
 * the MIDI lists begin with an entry for all.
 */
#include "standalone/app/toolbar.h"

#include "standalone/app/cpu_meter.h"
#include "standalone/app/strings.h"
#include "standalone/application.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>

namespace standalone::app {
namespace {

QLabel* label(int id, int width) {
    auto* l = new QLabel(loadString(id));
    l->setFixedWidth(width);
    return l;
}

QComboBox* list(int width) {
    auto* c = new QComboBox;
    c->setFixedWidth(width);
    return c;
}

// One entry per pair of channels (2k, 2k + 1); an odd last channel is not offered.
void fillPairs(QComboBox* list, int count, const std::function<std::string(int)>& name) {
    list->clear();
    for (int k = 0; k < count / 2; ++k)
        list->addItem(CStandAloneToolBar::pairName(QString::fromStdString(name(2 * k)),
                                                   QString::fromStdString(name(2 * k + 1))));
    // With fewer than two channels the list stays empty and its current index is -1, which a
    // reader of the selection must expect.
    if (list->count() > 0) list->setCurrentIndex(0);
}

QSpinBox* spin(int lowest, int highest, int value, int width) {
    auto* s = new QSpinBox;
    s->setRange(lowest, highest);
    s->setValue(value);
    // Only the inner text field is made read-only. Setting the whole spin box read-only would also
    // stop its arrows from stepping the value.
    if (auto* edit = s->findChild<QLineEdit*>()) edit->setReadOnly(true);
    s->setFixedWidth(width);
    return s;
}

} // namespace

CStandAloneToolBar::CStandAloneToolBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
}

// Call it once, before any other method that touches a control: the pointers are null until then,
// and a second call would add a second row of widgets.
bool CStandAloneToolBar::setup() {
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    addWidget(label(kStrMidiIn, 52));
    midiInputs = list(130);
    addWidget(midiInputs);
    addSeparator();
    addWidget(label(kStrChan, 40));
    channels = list(52);
    addWidget(channels);
    addSeparator();
    range = new QCheckBox(loadString(kStrRange));
    range->setLayoutDirection(Qt::RightToLeft); // the text on the left of the box
    addWidget(range);
    lowKey = spin(0, 127, 0, 48);
    highKey = spin(0, 127, 127, 48);
    addWidget(lowKey);
    addWidget(highKey);
    addSeparator();
    addWidget(label(kStrOctave, 50));
    octave = spin(-3, 3, 0, 40);
    addWidget(octave);
    addSeparator();
    addWidget(label(kStrIn, 24));
    inputs = list(130);
    addWidget(inputs);
    addWidget(label(kStrOut, 34));
    outputs = list(130);
    addWidget(outputs);
    addSeparator();
    cpuMeter = new CCpuMeter;
    cpuMeter->setFixedHeight(20);
    addWidget(cpuMeter);
    addSeparator();
    panic = new QToolButton;
    panic->setText("!");
    panic->setToolTip("All notes off");
    addWidget(panic);
    // Filling comes last because these calls dereference the controls created above.
    fillMidiInputs();
    fillChannels();
    fillInputPairs();
    fillOutputPairs();
    setKeyRangeState(false);
    return true;
}

// Entry 0 stands for all ports, so port i sits at index i + 1. Without ports the list is left
// empty and disabled; a later call that finds some enables it again.
void CStandAloneToolBar::fillMidiInputs() {
    midiInputs->clear();
    const Application& app = Application::instance();
    const int count = app.getMidiInputCount();
    if (count <= 0) {
        midiInputs->setEnabled(false);
        return;
    }
    midiInputs->addItem("All");
    for (int i = 0; i < count; ++i)
        midiInputs->addItem(QString::fromStdString(app.getMidiInputName(i)));
    midiInputs->setCurrentIndex(0);
    midiInputs->setEnabled(true);
}

void CStandAloneToolBar::fillChannels() {
    channels->clear();
    channels->addItem("All");
    for (int c = 1; c <= 16; ++c)
        channels->addItem(QString::number(c));
    channels->setCurrentIndex(0);
}

// "Out 1" and "Out 2" share their first four characters, so the entry reads "Out 1 - 2". Two equal
// names give the name once.
QString CStandAloneToolBar::pairName(const QString& first, const QString& second) {
    if (first == second) return first;
    int common = 0;
    while (common < first.size() && common < second.size() && first[common] == second[common])
        ++common;
    return first + " - " + second.mid(common);
}

void CStandAloneToolBar::fillOutputPairs() {
    const Application& app = Application::instance();
    fillPairs(outputs, app.getOutputCount(), [&app](int i) { return app.getOutputName(i); });
}

void CStandAloneToolBar::fillInputPairs() {
    const Application& app = Application::instance();
    fillPairs(inputs, app.getInputCount(), [&app](int i) { return app.getInputName(i); });
}

// setChecked emits toggled when the state changes, so a handler connected to that signal runs from
// here as well as from a click.
void CStandAloneToolBar::setKeyRangeState(bool on) {
    range->setChecked(on);
    lowKey->setEnabled(on);
    highKey->setEnabled(on);
}

} // namespace standalone::app
