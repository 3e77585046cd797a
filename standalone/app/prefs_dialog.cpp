/*
 * Lays out the audio settings in a grid and hands each choice the user makes straight to the
 * Application singleton. The constructor creates the widgets, fills them from the Application, and
 * only then connects the signals. Each handler passes its row or value on and, where other
 * controls depend on the result, fills those again: a new protocol brings new drivers, and a new
 * driver brings new latency limits and rates. Row numbers carry meaning here, so the fill methods
 * and the handlers must agree on how a row maps to an index.
 */
#include "standalone/app/prefs_dialog.h"

#include "platform/dialogs/dialogs.h"
#include "standalone/app/strings.h"
#include "standalone/application.h"

#include <QGridLayout>
#include <QSignalBlocker>

namespace standalone::app {
namespace {

Application& core() {
    return Application::instance();
}

// A negative code from the Application ends up here; the caller picks the message string and the
// name shown with it.
void showError(int stringId, const std::string& name, int code) {
    platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                 errorText(stringId, name, code).toStdString());
}

} // namespace

CPrefsDialog::CPrefsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(loadString(kStrConfiguration));
    auto* grid = new QGridLayout(this);
    protocols = new QComboBox;
    drivers = new QComboBox;
    sampleRates = new QComboBox;
    knobModes = new QComboBox;
    latency = new QSlider(Qt::Horizontal);
    latency->setTickPosition(QSlider::TicksBelow);
    latencyLabel = new QLabel;
    controlPanel = new QPushButton("Control Panel");
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    grid->addWidget(new QLabel(loadString(kStrAudioProtocol)), 0, 0);
    grid->addWidget(protocols, 0, 1);
    grid->addWidget(new QLabel(loadString(kStrAudioDriver)), 1, 0);
    grid->addWidget(drivers, 1, 1);
    grid->addWidget(new QLabel(loadString(kStrSampleRate)), 2, 0);
    grid->addWidget(sampleRates, 2, 1);
    grid->addWidget(latencyLabel, 3, 0);
    grid->addWidget(latency, 3, 1);
    // Shares its cell with the latency slider; updateLatencyControls keeps one of the two hidden.
    grid->addWidget(controlPanel, 3, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel(loadString(kStrKnobType)), 4, 0);
    grid->addWidget(knobModes, 4, 1);
    grid->addWidget(ok, 5, 1, Qt::AlignRight);
    // OK only closes the dialog: by then the handlers have applied the choices.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    fillProtocols();
    // A server started since the list was read is offered; the open device plays on.
    core().scanDevices();
    fillDriverList();
    updateLatencyControls();
    fillSampleRates();
    fillKnobModes();
    // QComboBox::activated fires on the user's choice, not on setCurrentIndex or addItem, so
    // filling a list again does not run its handler.
    connect(protocols, &QComboBox::activated, this, &CPrefsDialog::onProtocolChange);
    connect(drivers, &QComboBox::activated, this, &CPrefsDialog::onDriverChange);
    connect(sampleRates, &QComboBox::activated, this, &CPrefsDialog::onSampleRateChange);
    connect(knobModes, &QComboBox::activated, this, &CPrefsDialog::onKnobModeChange);
    // Acts at the end of a drag, so the device is not given a new buffer size for every step on
    // the way.
    connect(latency, &QSlider::sliderReleased, this, &CPrefsDialog::onLatencyReleased);
    connect(controlPanel, &QPushButton::clicked, this, &CPrefsDialog::onControlPanel);
}

void CPrefsDialog::fillProtocols() {
    protocols->clear();
    for (int i = 0; i < core().getProtocolCount(); ++i)
        protocols->addItem(QString::fromStdString(core().getProtocolName(i)));
    protocols->setCurrentIndex(core().getProtocolIndex());
}

// Row 0 is "none" and device i stands in row i + 1, so device 2 is row 3 and a device index of -1
// selects "none". onDriverChange undoes this shift.
void CPrefsDialog::fillDriverList() {
    drivers->clear();
    drivers->addItem("none");
    const int count = core().getDeviceCount();
    for (int i = 0; i < count; ++i)
        drivers->addItem(QString::fromStdString(core().getDeviceName(i)));
    drivers->setCurrentIndex(core().getDeviceIndex() + 1);
}

void CPrefsDialog::fillSampleRates() {
    sampleRates->clear();
    const double current = core().getSampleRate();
    for (int rate : kSampleRates) {
        // Zero means the device accepts the rate; others are left out. Rows therefore do not match
        // positions in kSampleRates, and the rate travels as item data for onSampleRateChange to
        // read.
        if (core().canSampleRate(rate) != 0) continue;
        sampleRates->addItem(QString::number(rate), rate);
        if (rate == static_cast<int>(current))
            sampleRates->setCurrentIndex(sampleRates->count() - 1);
    }
}

void CPrefsDialog::fillKnobModes() {
    knobModes->clear();
    // The order of the rows is the numbering of the knob modes: the row goes to setKnobMode
    // unchanged, and knobMode() comes back as the row.
    knobModes->addItem(loadString(kStrCircular));
    knobModes->addItem(loadString(kStrCircularRelative));
    knobModes->addItem(loadString(kStrLinear));
    knobModes->setCurrentIndex(core().knobMode());
}

QString CPrefsDialog::latencyText(int frames) {
    const double rate = core().getSampleRate();
    const int ms = frames < 1 || rate <= 0.0 ? 0 : static_cast<int>(frames * 1000.0 / rate);
    return loadString(kStrLatency).replace("%d", QString::number(ms));
}

void CPrefsDialog::updateLatencyControls() {
    // A driver with its own panel sets its buffer there, so the slider and its label give way and
    // the limits are not asked for.
    if (core().hasControlPanel()) {
        latency->hide();
        latencyLabel->hide();
        controlPanel->show();
        return;
    }
    latency->show();
    latencyLabel->show();
    controlPanel->hide();
    int minimum = 0;
    int maximum = 0;
    int granularity = 0;
    core().getBufferSizeLimits(minimum, maximum, granularity);
    const int frames = core().getLatency();
    latencyLabel->setText(latencyText(frames));
    // Equal limits leave one possible size: the label still shows it, but there is nothing to
    // drag.
    if (minimum == maximum) {
        latency->setEnabled(false);
        return;
    }
    latency->setEnabled(true);
    latency->setTickInterval((maximum - minimum) / 10);
    // The range goes in before the value, because QSlider clamps a value to the range it has at
    // that moment; a new slider ends at 99 and would cut 512 down to it.
    latency->setRange(minimum, maximum);
    if (frames > 0) latency->setValue(frames);
}

void CPrefsDialog::onProtocolChange(int selection) {
    const int error = core().selectProtocol(selection);
    if (error < 0) showError(kStrProtocolError, core().getProtocolName(selection), error);
    // Filled again after a failure too, so the list shows what the Application now has rather than
    // what was asked for.
    fillDriverList();
    updateLatencyControls();
}

void CPrefsDialog::onDriverChange(int selection) {
    // Undoes the shift of fillDriverList: row 0, "none", asks for device -1 and row 3 for device
    // 2.
    const int error = core().openDevice(selection - 1);
    if (error < 0) showError(kStrDriverError, core().getDeviceName(selection - 1), error);
    updateLatencyControls();
    fillSampleRates();
}

void CPrefsDialog::onSampleRateChange(int selection) {
    const int rate = sampleRates->itemData(selection).toInt();
    core().setSampleRate(rate);
    // The instruments follow the rate the device actually runs at.
    const double actual = core().getSampleRate();
    core().setInstrumentsSampleRate(static_cast<float>(actual > 0.0 ? actual : rate));
}

void CPrefsDialog::onKnobModeChange(int selection) {
    core().setKnobMode(selection);
}

void CPrefsDialog::onLatencyReleased() {
    if (core().setLatency(latency->value()) < 0)
        platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                     loadString(kStrLatencyError).toStdString());
    latencyLabel->setText(latencyText(latency->value()));
}

void CPrefsDialog::onControlPanel() {
    if (core().hasControlPanel()) core().showControlPanel();
}

} // namespace standalone::app
