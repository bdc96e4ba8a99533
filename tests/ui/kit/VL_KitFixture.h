#pragma once
// What the kit's tests share: a fresh program folder, the kit's state put back afterwards, the
// condition waits, and scripted answers for the dialog service.

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

namespace vl::test {

/// A wheel turn of `delta` with the pointer over `target`, as the system delivers it (passed up
/// to the parents when the target does not take it).
inline void send_wheel(QWidget* target, int delta) {
    const QPointF at(4, 4);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);  // sendEvent would make it a synthetic event, which stays with its target
}

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_base_path(dir_.path());
        std::filesystem::create_directories(dir_ / "DEPENDENT");
        open_log_file(dir_ / "vesperline.log");
    }

    void TearDown() override {
        uninstall_centered_popups();
        set_dialog_presenter({});
        set_param_hooks({});
        set_gui_param_hooks({});
        reset_gui_param_state();
        reset_globals_to_defaults();
        close_log_file();
        set_base_path({});
    }

    TempDir dir_;
};

/// One dialog as the service showed it, with what the program looked like at that moment.
struct ShownDialog {
    DialogRequest request;
    int depth = 0;
    bool root_enabled = false;
};

/// Answers the dialog service from a queue, recording each dialog. An answer may do something
/// while its dialog is open (open another one, fail).
class ScriptedDialogs {
public:
    using Answer = std::function<DialogAnswer(const DialogRequest&)>;

    ScriptedDialogs() {
        previous_ = set_dialog_presenter([this](const DialogRequest& request) {
            shown_.push_back({request, G_ModalDialogDepth.get(), main_root_input_enabled()});
            if (answers_.empty()) {
                ADD_FAILURE() << "no scripted answer for \"" << request.title.toStdString() << "\"";
                return DialogAnswer{};
            }
            Answer answer = std::move(answers_.front());
            answers_.pop_front();
            return answer(request);
        });
    }
    ~ScriptedDialogs() { set_dialog_presenter(std::move(previous_)); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void answer(Answer answer) { answers_.push_back(std::move(answer)); }
    void answer_yes() {
        answer([](const DialogRequest&) { return DialogAnswer{.accepted = true}; });
    }
    void answer_no() {
        answer([](const DialogRequest&) { return DialogAnswer{.declined = true}; });
    }

    const std::vector<ShownDialog>& shown() const { return shown_; }
    bool all_answered() const { return answers_.empty(); }

private:
    DialogPresenter previous_;
    std::deque<Answer> answers_;
    std::vector<ShownDialog> shown_;
};

}  // namespace vl::test
