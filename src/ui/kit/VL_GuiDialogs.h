#pragma once
// The one dialog service. Every message box, file chooser and colour chooser of the program is
// opened here: it gets the main window as its parent (unless the caller gives another), is
// modal, counts in `G_ModalDialogDepth`, and keeps the main window from taking input while it is
// open. Every other top-level window is centred on the main window the first time it is shown.
//
// What actually shows a dialog is one replaceable function (`set_dialog_presenter`); the program
// uses the real Qt dialogs, and a window test answers them itself through the same function.
// UI thread only.

#include "core/runtime/VL_Global.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vl {

/// Wrapped dialogs now open. Written only by this service; other views read it to hold back
/// work that would disturb the operator while a dialog waits (UI thread).
inline Global<int> G_ModalDialogDepth{0};

/// The main window; unset until it is built (UI thread).
QWidget* main_root();

/// Remembers the main window and starts the automatic centring of new top-level windows. Once,
/// right after the main window is created; a second call only replaces the main window.
void install_centered_popups(QWidget* main_window);
/// Forgets the main window and stops the centring (the window is being torn down).
void uninstall_centered_popups();

enum class DialogKind {
    Information,
    Warning,
    Error,
    AskOkCancel,
    AskYesNo,
    AskYesNoCancel,
    OpenFile,
    SaveAsFile,
    ChooseColour,
};

/// What a caller asks for. Texts are shown as plain text.
struct DialogRequest {
    DialogKind kind = DialogKind::Information;
    QString title;
    QString text;
    /// File choosers: the folder to start in, the suggested file, the filter ("LAS (*.las)").
    QString directory;
    QString initial_file;
    QString filter;
    /// Colour chooser: the colour to start with.
    QColor initial_colour;
    /// The caller's parent; the main window when none was given (see `parent`).
    QWidget* requested_parent = nullptr;
    /// The parent the dialog is opened with.
    QWidget* parent = nullptr;
};

/// The operator's answer. Message boxes: `accepted` for OK/Yes, `declined` for No;
/// neither is a cancel (Yes/No/Cancel) or a closed box. File choosers: `paths` (empty when
/// cancelled). Colour chooser: `colour` (invalid when cancelled).
struct DialogAnswer {
    bool accepted = false;
    bool declined = false;
    QStringList paths;
    QColor colour;
};

/// Shows a dialog and returns the answer; runs modally. The default opens the Qt dialogs.
using DialogPresenter = std::function<DialogAnswer(const DialogRequest&)>;
/// Replaces the function that shows dialogs and returns the one it replaced; an empty function
/// puts the Qt dialogs back.
DialogPresenter set_dialog_presenter(DialogPresenter presenter);

/// Opens one dialog through the service: parenting, counting, disabling and the answer.
DialogAnswer run_dialog(DialogRequest request);

// The dialogs as the views call them.
void show_info(const QString& title, const QString& text, QWidget* parent = nullptr);
void show_warning(const QString& title, const QString& text, QWidget* parent = nullptr);
void show_error(const QString& title, const QString& text, QWidget* parent = nullptr);
bool ask_ok_cancel(const QString& title, const QString& text, QWidget* parent = nullptr);
bool ask_yes_no(const QString& title, const QString& text, QWidget* parent = nullptr);
/// true for Yes, false for No, nothing for Cancel.
std::optional<bool> ask_yes_no_cancel(const QString& title, const QString& text, QWidget* parent = nullptr);
/// Empty when cancelled.
QString ask_open_file(const QString& title, const QString& directory = {}, const QString& filter = {},
                      QWidget* parent = nullptr);
QString ask_save_as_file(const QString& title, const QString& directory = {}, const QString& initial_file = {},
                         const QString& filter = {}, QWidget* parent = nullptr);
/// Invalid when cancelled.
QColor ask_colour(const QString& title, const QColor& initial = {}, QWidget* parent = nullptr);

/// Counts a modal dialog that the service does not open itself (a window of a view's own that
/// runs modally); disables the main window with the first one. Pair with `leave_modal_dialog`.
void enter_modal_dialog(bool disable_root = true);
/// Lowers the count (never below 0); the last one enables and raises the main window again.
void leave_modal_dialog(bool enable_root = true);
/// True while the main window takes mouse and keyboard input.
bool main_root_input_enabled();

/// Marks a window never to be moved by the automatic centring (tips, hover windows).
void skip_screen_center(QWidget* window);

/// Centres `window` on `reference` (the main window when none is given, else the window's own
/// top level) at the given size, or at its own when none is given.
void center_on_main_window(QWidget* window, std::optional<QSize> size = {}, QWidget* reference = nullptr);

/// For a window built hidden: lays it out, centres it on `reference` (or the main window), then
/// shows, raises and focuses it. The automatic centring never moves it afterwards.
void present_centered_toplevel(QWidget* window, QWidget* reference = nullptr);

/// Smaller than this when first shown, a window is not centred then (it is tried again the next
/// time it is shown).
inline constexpr int MIN_AUTO_CENTER_WIDTH = 80;
inline constexpr int MIN_AUTO_CENTER_HEIGHT = 60;

}  // namespace vl
