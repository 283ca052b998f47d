// Message boxes, beeps and file dialogs of the development environment, through one service.
//
// Every rule that shows a box, beeps or asks for a file name calls this interface; the program
// installs the Qt implementation, tests a scripted one that answers from a queue and keeps what
// was asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/win/reporter.h"

namespace zmu::gui {

using zmu::win::MsgIcon;

enum class Buttons { ok, ok_cancel, yes_cancel, yes_no_cancel };
enum class Answer { ok, cancel, yes, no };

struct FileRequest {
    std::string filter;     // "Text (*.x)|*.X|All Files (*.*)|*.*"
    std::string file_name;  // proposed
    std::string initial_dir;
    bool save = false;
    std::string default_ext;    // for save dialogs
    bool* read_only = nullptr;  // open dialogs: offers a read-only box and stores its state here

    static FileRequest open(std::string filter, std::string file_name, std::string initial_dir) {
        FileRequest r;
        r.filter = std::move(filter);
        r.file_name = std::move(file_name);
        r.initial_dir = std::move(initial_dir);
        return r;
    }
    static FileRequest save_as(std::string filter, std::string file_name, std::string initial_dir,
                               std::string ext) {
        FileRequest r = open(std::move(filter), std::move(file_name), std::move(initial_dir));
        r.save = true;
        r.default_ext = std::move(ext);
        return r;
    }
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual Answer message_box(std::string_view caption, std::string_view text, MsgIcon icon,
                               Buttons buttons = Buttons::ok) = 0;
    virtual void beep() = 0;
    // The chosen file, or nothing on Cancel.
    virtual std::optional<std::string> choose_file(const FileRequest& request) = 0;
    // An open dialog with multiple selection: the chosen files in the order of the selection,
    // none on Cancel. A service without it offers one file.
    virtual std::vector<std::string> choose_files(const FileRequest& request) {
        std::optional<std::string> one = choose_file(request);
        return one ? std::vector<std::string>{std::move(*one)} : std::vector<std::string>{};
    }
    // A colour (0x00BBGGRR) starting from `initial`, or nothing on Cancel.
    virtual std::optional<std::int32_t> choose_color(std::int32_t initial) = 0;
};

// Answers from queues filled by the test (OK and Cancel when they are empty) and records every
// request.
class ScriptedDialogs : public Dialogs {
  public:
    struct Box {
        std::string caption, text;
        MsgIcon icon;
        Buttons buttons;
    };

    Answer message_box(std::string_view caption, std::string_view text, MsgIcon icon,
                       Buttons buttons) override {
        boxes.push_back({std::string(caption), std::string(text), icon, buttons});
        if (answers.empty()) return Answer::ok;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void beep() override { ++beeps; }
    std::optional<std::string> choose_file(const FileRequest& request) override {
        file_requests.push_back(request);
        if (request.read_only) {
            *request.read_only = !read_only_boxes.empty() && read_only_boxes.front();
            if (!read_only_boxes.empty()) read_only_boxes.pop_front();
        }
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }

    // A list of `file_lists` when there is one, else one file of `files` as for choose_file.
    std::vector<std::string> choose_files(const FileRequest& request) override {
        if (file_lists.empty()) return Dialogs::choose_files(request);
        file_requests.push_back(request);
        auto list = file_lists.front();
        file_lists.pop_front();
        return list;
    }

    std::optional<std::int32_t> choose_color(std::int32_t initial) override {
        color_requests.push_back(initial);
        if (colors.empty()) return std::nullopt;
        auto c = colors.front();
        colors.pop_front();
        return c;
    }

    std::deque<Answer> answers;
    std::deque<std::optional<std::int32_t>> colors;
    std::vector<std::int32_t> color_requests;
    std::deque<std::optional<std::string>> files;
    std::deque<std::vector<std::string>> file_lists;  // answers of choose_files (empty: Cancel)
    std::deque<bool> read_only_boxes;  // the read-only box's state, for requests that offer it
    std::vector<Box> boxes;
    std::vector<FileRequest> file_requests;
    int beeps = 0;
};

// Boxes go to standard error and are answered with OK; no file and no colour is chosen: the
// runs of the programs that never wait for a person (first frame, reports).
class StderrDialogs : public Dialogs {
  public:
    Answer message_box(std::string_view caption, std::string_view text, MsgIcon, Buttons) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return Answer::ok;
    }
    void beep() override {}
    std::optional<std::string> choose_file(const FileRequest&) override { return std::nullopt; }
    std::optional<std::int32_t> choose_color(std::int32_t) override { return std::nullopt; }
};

}  // namespace zmu::gui
