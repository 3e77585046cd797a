/*
 * Answers dialogs from text lines instead of a user. Each dialog takes the next usable line, and
 * answerMessage or answerFile turns it into a result; a missing or unsuitable line cancels and is
 * reported on standard error. One back end reads its lines from memory and records the requests,
 * the other consumes them from a file and can log each dialog.
 */
#include "platform/dialogs/scripted_backend.h"

#include "platform/fs/fs.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform::dialogs {
namespace {

// Blank lines and lines whose first visible character is # carry no answer.
bool skippable(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

std::string trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// Splits "word rest" into the word and the rest after one blank.
std::pair<std::string, std::string> splitWord(const std::string& line) {
    // Only the first blank splits, so a label may contain blanks: "label Save as" gives "label"
    // and "Save as". A second blank after the word stays in the rest and would spoil a match.
    const std::string t = trimmed(line);
    const auto blank = t.find(' ');
    if (blank == std::string::npos) return {t, {}};
    return {t.substr(0, blank), t.substr(blank + 1)};
}

void reportCancelled(const std::string& why, const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "dialog cancelled (%s): %s: %s\n", why.c_str(), caption.c_str(),
                 text.c_str());
}

// The path that "enter" accepts. An empty name or one with a wildcard is no usable proposal and
// gives an empty result, which answerFile turns into a cancel.
std::string proposedPath(const FileRequest& request) {
    if (request.fileName.empty() || request.fileName.find_first_of("*?") != std::string::npos)
        return {};
    if (request.fileName.front() == '/' || request.directory.empty()) return request.fileName;
    return fs::joinPath(request.directory, request.fileName);
}

std::string joinLabels(const std::vector<std::string>& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i)
        out += (i ? "|" : "") + labels[i];
    return out;
}

} // namespace

// The words enter, escape and cancel return the request's indexes unchanged, so the result may be
// -1 when no cancel button is set.
int answerMessage(const std::string& line, const MessageRequest& request) {
    const auto [word, rest] = splitWord(line);
    const int count = static_cast<int>(request.buttons.size());
    if (word == "enter") return request.defaultButton;
    if (word == "escape" || word == "cancel") return request.cancelButton;
    if (word == "button") {
        int index = -1;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
        // The number must fill the whole rest and name an existing button: with two buttons
        // "button 1" answers 1, while "button 2" and "button 1x" fall through to the cancel below.
        if (ec == std::errc() && end == rest.data() + rest.size() && index >= 0 && index < count)
            return index;
    } else if (word == "label") {
        for (int i = 0; i < count; ++i)
            if (request.buttons[static_cast<std::size_t>(i)] == rest) return i;
    }
    reportCancelled(line.empty() ? "no scripted answer" : "answer \"" + line + "\" does not fit",
                    request.caption, request.text);
    return request.cancelButton;
}

std::optional<std::string> answerFile(const std::string& line, const FileRequest& request) {
    const auto [word, rest] = splitWord(line);
    const char* kind = request.save ? "save a file" : "open a file";
    if (word == "escape" || word == "cancel") return std::nullopt;
    if (word == "enter") {
        std::string path = proposedPath(request);
        if (!path.empty()) return path;
    } else if (word == "file" && !rest.empty()) {
        // A relative name is placed in the request's directory; an absolute one, or any name when
        // no directory is given, is returned as written.
        if (rest.front() == '/' || request.directory.empty()) return rest;
        return fs::joinPath(request.directory, rest);
    }
    reportCancelled(line.empty() ? "no scripted answer" : "answer \"" + line + "\" does not fit",
                    request.title, kind);
    return std::nullopt;
}

ScriptedBackend::ScriptedBackend(std::vector<std::string> answers) : answers_(std::move(answers)) {}

// Skipped lines are used up too. Once the list is exhausted each call returns an empty line, which
// cancels the dialog.
std::string ScriptedBackend::take() {
    while (next_ < answers_.size()) {
        const std::string& line = answers_[next_++];
        if (!skippable(line)) return trimmed(line);
    }
    return {};
}

int ScriptedBackend::message(const MessageRequest& request) {
    // Recorded before answering, so a cancelled dialog is recorded as well.
    messages_.push_back(request);
    return answerMessage(take(), request);
}

std::optional<std::string> ScriptedBackend::file(const FileRequest& request) {
    files_.push_back(request);
    return answerFile(take(), request);
}

FileScriptBackend::FileScriptBackend(std::string scriptPath, std::string logPath)
    : scriptPath_(std::move(scriptPath)), logPath_(std::move(logPath)) {}

// Takes the first usable line and writes back only what follows it, so the position lives in the
// file and a newly created back end continues there. From "# a", "enter", "escape" it returns
// "enter" and leaves "escape". An unreadable script gives an empty answer.
std::string FileScriptBackend::take() {
    std::ifstream in(scriptPath_, std::ios::binary);
    if (!in) return {};
    std::string line;
    std::string answer;
    std::ostringstream rest;
    bool found = false;
    while (std::getline(in, line)) {
        if (!found && !skippable(line)) {
            answer = trimmed(line);
            found = true;
            continue;
        }
        // Later lines are kept untrimmed, comments included; those before the answer are dropped
        // with it.
        if (found) rest << line << '\n';
    }
    // Reading must be finished before the same path is replaced.
    in.close();
    // A failed rewrite is only reported; the answer still counts. With no answer found the file is
    // left alone.
    if (found && !fs::writeFileAtomic(scriptPath_, rest.str()))
        std::fprintf(stderr, "dialog script %s could not be rewritten\n", scriptPath_.c_str());
    return answer;
}

// An empty path turns logging off. The file is opened in append mode for each entry, so earlier
// entries stay.
void FileScriptBackend::log(const std::string& line) const {
    if (logPath_.empty()) return;
    if (std::FILE* f = std::fopen(logPath_.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

int FileScriptBackend::message(const MessageRequest& request) {
    const int answer = answerMessage(take(), request);
    // Fields are separated by tabs and labels by bars, with the answered index last, for example
    // "Yes|No" and then 0.
    log("message\t" + request.caption + "\t" + request.text + "\t" + joinLabels(request.buttons) +
        "\t" + std::to_string(answer));
    return answer;
}

std::optional<std::string> FileScriptBackend::file(const FileRequest& request) {
    auto answer = answerFile(take(), request);
    log(std::string("file\t") + (request.save ? "save" : "open") + "\t" + request.title + "\t" +
        request.directory + "\t" + request.fileName + "\t" + request.filterName + "\t" +
        request.filterPattern + "\t" + answer.value_or("(cancelled)"));
    return answer;
}

} // namespace platform::dialogs
