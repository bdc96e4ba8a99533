#pragma once
// The console inside the main window. `ConsoleTextMirror` copies every styled console write into a
// terminal view: the console calls it on the writing thread, it posts the text to the UI thread
// and returns. `InstrumentTerminalPanel` is the Instrument tab's pair of that mirror and the
// Command entry: the view opens with the console buffer and then grows live; Return in the entry
// sends the line to the unit while USER CONTROL is open and does nothing while it is locked.
//
// The mirror callback runs on any thread and touches no widget; everything else is UI thread.

#include "core/runtime/VL_Console.h"

#include <QPointer>

class QLineEdit;

namespace vl {

class TerminalView;

class ConsoleTextMirror {
public:
    explicit ConsoleTextMirror(TerminalView* view);
    ~ConsoleTextMirror();
    ConsoleTextMirror(const ConsoleTextMirror&) = delete;
    ConsoleTextMirror& operator=(const ConsoleTextMirror&) = delete;

    /// Registers with the console (once); with `seed` the view is first rebuilt from the buffer.
    void attach(bool seed = false, bool clear_first = false);
    /// Unregisters; nothing when not attached.
    void detach();

private:
    QPointer<TerminalView> view_;
    ConsoleMirror callback_;
    bool attached_ = false;
};

class InstrumentTerminalPanel {
public:
    InstrumentTerminalPanel(TerminalView* view, QLineEdit* command_entry);
    void detach() { mirror_.detach(); }
    TerminalView* view() const { return view_; }

private:
    QPointer<TerminalView> view_;
    QPointer<QLineEdit> entry_;
    ConsoleTextMirror mirror_;
};

/// Makes the Instrument tab's panel, detaching the mirror of an earlier one.
InstrumentTerminalPanel* attach_instrument_terminal(TerminalView* view, QLineEdit* command_entry);
/// Detaches and forgets the panel (the tab goes; tests).
void detach_instrument_terminal();

}  // namespace vl
