// Scripted back ends for tests: dialogs are answered from a list of answer lines instead of a
// person. One answer a dialog, in order:
//
//   enter          message: the default button; file: the proposed folder and name
//   escape|cancel  message: the cancel answer; file: cancelled
//   button <n>     message: button index n
//   label <text>   message: the button labelled text
//   file <path>    file: that path (a relative path is taken in the proposed folder)
//
// Blank lines and lines starting with '#' are skipped. An answer that does not fit the dialog,
// or no answer left, cancels the dialog and prints the dialog's text on standard error.
//
// ScriptedBackend holds its answers and records every request (install it with setBackend).
// FileScriptBackend takes its answers from a file, removing each answer as it is used, so a
// script spans every copy of this code in a process (shared libraries each have their own)
// and child processes alike; it is the default back end when VELMORA_DIALOG_SCRIPT names a
// file. When VELMORA_DIALOG_LOG names a file, it also appends one line per dialog:
//   message<TAB>caption<TAB>text<TAB>label|label...<TAB>answer
//   file<TAB>open|save<TAB>title<TAB>folder<TAB>name<TAB>filter name<TAB>pattern<TAB>answer
// Thread: UI (not synchronised).
#pragma once

#include "platform/dialogs/dialogs.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform::dialogs {

// The answer that one script line gives to a dialog.
int answerMessage(const std::string& line, const MessageRequest& request);
std::optional<std::string> answerFile(const std::string& line, const FileRequest& request);

class ScriptedBackend final : public Backend {
public:
    explicit ScriptedBackend(std::vector<std::string> answers = {});

    void add(std::string answer) { answers_.push_back(std::move(answer)); }
    int message(const MessageRequest& request) override;
    std::optional<std::string> file(const FileRequest& request) override;

    const std::vector<MessageRequest>& messages() const { return messages_; }
    const std::vector<FileRequest>& files() const { return files_; }
    std::size_t unusedAnswers() const { return answers_.size() - next_; }

private:
    std::string take();

    std::vector<std::string> answers_;
    std::size_t next_ = 0;
    std::vector<MessageRequest> messages_;
    std::vector<FileRequest> files_;
};

class FileScriptBackend final : public Backend {
public:
    explicit FileScriptBackend(std::string scriptPath, std::string logPath = {});

    int message(const MessageRequest& request) override;
    std::optional<std::string> file(const FileRequest& request) override;

private:
    std::string take();
    void log(const std::string& line) const;

    std::string scriptPath_;
    std::string logPath_;
};

} // namespace platform::dialogs
