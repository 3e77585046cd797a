/*
 * Shows the program's message and file requests as modal Qt dialogs over the active window and
 * returns the user's answer. A message is answered with the index of a button in the request, a
 * file request with a path or nothing.
 */
#include "standalone/app/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace standalone::app {

int QtDialogs::message(const platform::dialogs::MessageRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    box.setIcon(request.buttons.size() > 1 ? QMessageBox::Question : QMessageBox::Critical);
    // Kept in the order of the request, so a position here is the index the caller gets back.
    std::vector<QPushButton*> buttons;
    for (const auto& label : request.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::ActionRole));
    // An index outside the list, such as -1, leaves the choice of default button to Qt.
    if (request.defaultButton >= 0 && request.defaultButton < static_cast<int>(buttons.size()))
        box.setDefaultButton(buttons[static_cast<std::size_t>(request.defaultButton)]);
    if (request.cancelButton >= 0 && request.cancelButton < static_cast<int>(buttons.size()))
        box.setEscapeButton(buttons[static_cast<std::size_t>(request.cancelButton)]);
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    // Reached when the box closed without a click on one of the request's buttons; it counts as
    // cancelling.
    return request.cancelButton;
}

std::optional<std::string> QtDialogs::file(const platform::dialogs::FileRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                       QString::fromStdString(request.directory));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters({QString::fromStdString(request.filterName), "All Files (*)"});
    // Qt appends this to a typed name that has no suffix: "take" becomes "take.twc" when the
    // extension is "twc".
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace standalone::app
