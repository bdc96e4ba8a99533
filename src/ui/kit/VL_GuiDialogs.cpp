/*
 * Funnels message boxes, file choosers and colour choosers through `run_dialog`, which settles the
 * parent, raises the modal depth, calls the installed presenter or the Qt dialogs, and lowers the
 * depth again even when that throws. The depth's step from 0 to 1 disables the main window's child
 * widgets; the step back to 0 enables them. Separately, an event filter on the application notices
 * top-level windows being shown and centres them from a zero timer. Both halves share the main
 * window pointer, which `install_centered_popups` sets.
 */
#include "ui/kit/VL_GuiDialogs.h"

#include "core/runtime/VL_Logged.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLayout>
#include <QMessageBox>
#include <QTimer>

#include <vector>

namespace vl {

namespace {

// Names of dynamic properties that hold the centring state on the window itself, so the state goes
// away with the window. A property that was never set reads as false.
constexpr const char* kSkipCenter = "vlSkipScreenCenter";
constexpr const char* kCenterScheduled = "vlCenterScheduled";
constexpr const char* kCenterDone = "vlCenterDone";

// Guarded pointer: it turns null by itself when the main window is destroyed, which the users
// below test for.
QPointer<QWidget> g_main_root;
/// The main window's parts that the open dialogs disabled, to be enabled again; a part that was
/// disabled already stays so.
std::vector<QPointer<QWidget>> g_disabled_parts;
bool g_root_blocked = false;

// The one place the replaceable function lives. It starts empty, and empty means the Qt dialogs.
DialogPresenter& presenter_slot() {
    static DialogPresenter presenter;
    return presenter;
}

bool flag(const QWidget* window, const char* name) {
    return window->property(name).toBool();
}

// Frameless windows, tips, popups, splash screens and drop-down menus are placed by whoever opens
// them, so `auto_center` leaves them where they are.
bool is_borderless(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return window->windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::ToolTip || type == Qt::Popup ||
           type == Qt::SplashScreen || window->testAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
}

/// The size a window asks for: its own once it has one, else what its layout wants.
QSize requested_size(QWidget* window) {
    // Qt sets `WA_Resized` once a window was given a size explicitly, so such a size counts even
    // while the window is hidden.
    if (window->isVisible() || window->testAttribute(Qt::WA_Resized)) {
        return window->size();
    }
    QSize size = window->sizeHint().expandedTo(window->minimumSizeHint());
    // A hint of 1 or less is no usable extent, and the two directions are judged apart: a hint of
    // 300 x -1 on a window of 640 x 480 gives 300 x 480.
    if (size.width() <= 1) {
        size.setWidth(window->width());
    }
    if (size.height() <= 1) {
        size.setHeight(window->height());
    }
    return size;
}

// Disabling records exactly the parts it turned off, and enabling goes through that record, so the
// two calls have to come in pairs. Without a main window both do nothing.
void set_root_input_enabled(bool enabled) {
    QWidget* root = g_main_root.data();
    if (root == nullptr) {
        return;
    }
    if (!enabled) {
        if (g_root_blocked) {
            return;
        }
        // Disabling the window itself would disable the dialogs that are its children as well:
        // its own parts are disabled instead, so it takes no mouse or keyboard input.
        for (QObject* child : root->children()) {
            auto* part = qobject_cast<QWidget*>(child);
            // Child windows are passed over because the open dialog may be one of them. A part
            // that is already disabled is not recorded, so the later enabling does not switch it
            // on.
            if (part != nullptr && !part->isWindow() && part->isEnabled()) {
                part->setEnabled(false);
                g_disabled_parts.emplace_back(part);
            }
        }
        g_root_blocked = true;
        return;
    }
    for (const QPointer<QWidget>& part : g_disabled_parts) {
        // The pointer is null when the part was destroyed while the dialog was open.
        if (part) {
            part->setEnabled(true);
        }
    }
    g_disabled_parts.clear();
    g_root_blocked = false;
    root->raise();
    root->activateWindow();
}

// Runs from the zero timer, some time after the show event, so it tests the flags again:
// `skip_screen_center` or `present_centered_toplevel` may have marked the window in between.
void auto_center(const QPointer<QWidget>& window) {
    if (!window) {
        return;
    }
    if (flag(window, kCenterDone) || flag(window, kSkipCenter) || is_borderless(window) || window == g_main_root) {
        return;
    }
    // Brings the layout up to date first, since the size is measured from it just below.
    if (QLayout* layout = window->layout()) {
        layout->activate();
    }
    const QSize size = requested_size(window);
    if (size.width() < MIN_AUTO_CENTER_WIDTH || size.height() < MIN_AUTO_CENTER_HEIGHT) {
        window->setProperty(kCenterScheduled, false);  // tried again the next time it is shown
        return;
    }
    // Set before the move, so that later shows leave the window where the operator has put it.
    window->setProperty(kCenterDone, true);
    center_on_main_window(window, size);
}

/// Watches every widget of the application for a top-level window being shown.
class CenteringFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // As a filter on the application object this sees the events of other objects too, so the
        // cheap type test comes first. The scheduled flag keeps a second show from queuing another
        // timer before the first has run. The event itself is not consumed here.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && !flag(window, kSkipCenter) && !flag(window, kCenterScheduled) &&
                !flag(window, kCenterDone)) {
                window->setProperty(kCenterScheduled, true);
                // The zero delay lets the show event finish before the window is measured and
                // moved. With the window as context the timer is dropped if the window is
                // destroyed first.
                QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] { auto_center(w); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<CenteringFilter> g_filter;

QMessageBox::Icon icon_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::Information:
            return QMessageBox::Information;
        case DialogKind::Warning:
            return QMessageBox::Warning;
        case DialogKind::Error:
            return QMessageBox::Critical;
        // The three asking kinds share the question icon.
        default:
            return QMessageBox::Question;
    }
}

QMessageBox::StandardButtons buttons_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::AskOkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case DialogKind::AskYesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case DialogKind::AskYesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        // Information, warning and error boxes have nothing to choose, so they get OK alone.
        default:
            return QMessageBox::Ok;
    }
}

DialogAnswer qt_message_box(const DialogRequest& request) {
    QMessageBox box(icon_of(request.kind), request.title, request.text, buttons_of(request.kind), request.parent);
    box.setTextFormat(Qt::PlainText);  // texts from the unit, a file or the service
    box.setWindowModality(Qt::ApplicationModal);
    box.setAccessibleName(request.title);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    DialogAnswer answer;
    // Cancel sets neither flag, which is how `ask_yes_no_cancel` tells it from No.
    answer.accepted = pressed == QMessageBox::Ok || pressed == QMessageBox::Yes;
    answer.declined = pressed == QMessageBox::No;
    return answer;
}

DialogAnswer qt_dialog(const DialogRequest& request) {
    DialogAnswer answer;
    // The choosers take folder and suggested name as one path: "logs" and "a.las" become
    // "logs/a.las".
    const QString start = request.initial_file.isEmpty() ? request.directory
                                                         : request.directory + QLatin1Char('/') + request.initial_file;
    // Qt returns an empty path for a cancelled chooser. It is not appended, so an empty `paths`
    // list means cancelled.
    const auto keep = [&answer](const QString& path) {
        if (!path.isEmpty()) {
            answer.paths.append(path);
        }
    };
    switch (request.kind) {
        case DialogKind::OpenFile:
            keep(QFileDialog::getOpenFileName(request.parent, request.title, start, request.filter));
            break;
        case DialogKind::SaveAsFile:
            keep(QFileDialog::getSaveFileName(request.parent, request.title, start, request.filter));
            break;
        case DialogKind::ChooseColour:
            answer.colour = QColorDialog::getColor(request.initial_colour, request.parent, request.title);
            if (!answer.colour.isValid()) {
                answer.colour = QColor();
            }
            break;
        // The remaining kinds are message boxes.
        default:
            return qt_message_box(request);
    }
    return answer;
}

// Fills only `requested_parent`; the `parent` the dialog really opens with is settled in
// `run_dialog`.
DialogRequest message(DialogKind kind, const QString& title, const QString& text, QWidget* parent) {
    DialogRequest request;
    request.kind = kind;
    request.title = title;
    request.text = text;
    request.requested_parent = parent;
    return request;
}

QString first_path(const DialogAnswer& answer) {
    return answer.paths.isEmpty() ? QString() : answer.paths.front();
}

}  // namespace

QWidget* main_root() {
    return g_main_root.data();
}

void install_centered_popups(QWidget* main_window) {
    // Assigned before the early return, so a second call still replaces the main window without
    // adding a second filter.
    g_main_root = main_window;
    if (g_filter) {
        return;
    }
    logged("install_centered_popups failed", [] {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        // The application owns the filter as its child, and the guarded pointer turns null if the
        // application goes first.
        g_filter = new CenteringFilter(app);
        app->installEventFilter(g_filter);
    });
}

void uninstall_centered_popups() {
    if (g_filter) {
        // Qt takes a destroyed filter off the application by itself, so no separate removal is
        // needed.
        delete g_filter.data();
    }
    g_main_root.clear();
    // The recorded parts are dropped, not enabled: they belong to a window that is going away.
    g_disabled_parts.clear();
    g_root_blocked = false;
}

// Hands back the previous presenter, so a caller can install its own for a while and then restore
// the old one.
DialogPresenter set_dialog_presenter(DialogPresenter presenter) {
    DialogPresenter previous = std::move(presenter_slot());
    presenter_slot() = std::move(presenter);
    return previous;
}

DialogAnswer run_dialog(DialogRequest request) {
    // The presenter sees the final parent. It is still null when the caller gave none and no main
    // window is set.
    request.parent = request.requested_parent != nullptr ? request.requested_parent : main_root();
    enter_modal_dialog(true);
    try {
        const DialogPresenter& presenter = presenter_slot();
        DialogAnswer answer = presenter ? presenter(request) : qt_dialog(request);
        leave_modal_dialog(true);
        return answer;
    } catch (...) {
        // A presenter that throws must not leave the depth raised, or the main window would stay
        // disabled and later dialogs would count as nested.
        leave_modal_dialog(true);
        throw;
    }
}

void show_info(const QString& title, const QString& text, QWidget* parent) {
    run_dialog(message(DialogKind::Information, title, text, parent));
}

void show_warning(const QString& title, const QString& text, QWidget* parent) {
    run_dialog(message(DialogKind::Warning, title, text, parent));
}

void show_error(const QString& title, const QString& text, QWidget* parent) {
    run_dialog(message(DialogKind::Error, title, text, parent));
}

bool ask_ok_cancel(const QString& title, const QString& text, QWidget* parent) {
    return run_dialog(message(DialogKind::AskOkCancel, title, text, parent)).accepted;
}

bool ask_yes_no(const QString& title, const QString& text, QWidget* parent) {
    return run_dialog(message(DialogKind::AskYesNo, title, text, parent)).accepted;
}

std::optional<bool> ask_yes_no_cancel(const QString& title, const QString& text, QWidget* parent) {
    const DialogAnswer answer = run_dialog(message(DialogKind::AskYesNoCancel, title, text, parent));
    if (answer.accepted) {
        return true;
    }
    if (answer.declined) {
        return false;
    }
    // Neither flag set: the question was left unanswered, which must not be taken for No.
    return std::nullopt;
}

QString ask_open_file(const QString& title, const QString& directory, const QString& filter, QWidget* parent) {
    DialogRequest request = message(DialogKind::OpenFile, title, {}, parent);
    request.directory = directory;
    request.filter = filter;
    return first_path(run_dialog(std::move(request)));
}

QString ask_save_as_file(const QString& title, const QString& directory, const QString& initial_file,
                         const QString& filter, QWidget* parent) {
    DialogRequest request = message(DialogKind::SaveAsFile, title, {}, parent);
    request.directory = directory;
    request.initial_file = initial_file;
    request.filter = filter;
    return first_path(run_dialog(std::move(request)));
}

QColor ask_colour(const QString& title, const QColor& initial, QWidget* parent) {
    DialogRequest request = message(DialogKind::ChooseColour, title, {}, parent);
    request.initial_colour = initial;
    return run_dialog(std::move(request)).colour;
}

void enter_modal_dialog(bool disable_root) {
    const int depth = G_ModalDialogDepth.get() + 1;
    G_ModalDialogDepth.set(depth);
    // Only the outermost dialog disables the main window. With a second dialog opened from the
    // first, the depth goes 0, 1, 2 on the way in and 1, 0 on the way out, and the parts are
    // enabled at the final 0.
    if (disable_root && depth == 1) {
        set_root_input_enabled(false);
    }
}

void leave_modal_dialog(bool enable_root) {
    const int depth = G_ModalDialogDepth.get();
    // A leave without a matching enter stops here: the count stays at 0 and the main window is not
    // raised.
    if (depth <= 0) {
        G_ModalDialogDepth.set(0);
        return;
    }
    G_ModalDialogDepth.set(depth - 1);
    if (enable_root && depth - 1 == 0) {
        set_root_input_enabled(true);
    }
}

bool main_root_input_enabled() {
    return g_main_root && !g_root_blocked && g_main_root->isEnabled();
}

// Both the show filter and the delayed `auto_center` test this mark, so it still works when set
// right after the window is shown.
void skip_screen_center(QWidget* window) {
    if (window != nullptr) {
        window->setProperty(kSkipCenter, true);
    }
}

void center_on_main_window(QWidget* window, std::optional<QSize> size, QWidget* reference) {
    if (window == nullptr) {
        return;
    }
    // Without a main window the window's own top level is used. For a top-level window that is the
    // window itself, and the next test then leaves it in place.
    if (reference == nullptr) {
        reference = g_main_root ? g_main_root.data() : window->window();
    }
    if (reference == nullptr || reference == window) {
        return;
    }
    if (QLayout* layout = reference->layout()) {
        layout->activate();
    }
    QRect ref = reference->geometry();
    // A reference that has not been laid out yet may be 1 pixel or less across; its size hint
    // stands in.
    if (ref.width() <= 1) {
        ref.setWidth(reference->sizeHint().width());
    }
    if (ref.height() <= 1) {
        ref.setHeight(reference->sizeHint().height());
    }
    // A child widget's geometry is relative to its parent, while the position wanted here is on
    // the screen.
    if (!reference->isWindow()) {
        ref.moveTopLeft(reference->mapToGlobal(QPoint(0, 0)));
    }
    const QSize own = size ? *size : requested_size(window);
    // A 400 x 300 window over a reference at (100, 50) of 1000 x 700 lands at (400, 250). A window
    // larger than the reference gets an offset of 0 and shares its top-left corner, instead of
    // starting further left or up.
    const int x = ref.x() + std::max(0, (ref.width() - own.width()) / 2);
    const int y = ref.y() + std::max(0, (ref.height() - own.height()) / 2);
    window->resize(own);
    window->move(x, y);
}

void present_centered_toplevel(QWidget* window, QWidget* reference) {
    if (window == nullptr) {
        return;
    }
    // Marked before `show`, so the filter does not schedule a second centring. Polishing and the
    // layout come next because style and layout both affect the size that is measured.
    window->setProperty(kCenterDone, true);
    window->ensurePolished();
    if (QLayout* layout = window->layout()) {
        layout->activate();
    }
    center_on_main_window(window, std::nullopt, reference);
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace vl
