#pragma once
// Widget-bound values: the integers and texts that check boxes, radio buttons and text slots of
// the checkbox banks hold. Each one tells of its changes through `changed`, which is how the
// widgets that show it follow it and how the autosave learns that a setting moved.
//
// UI thread only: other threads read the plain copies kept in globals, never these.

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// True on the thread that runs the Qt application's event loop (false without an application).
bool is_ui_thread();

/// One widget-bound value of a bank. `changed` is emitted after every write that changed the
/// value, never for a `set` of the value it already held; `BoundInt::write` tells of every write.
class BoundVar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The value as text: an integer in decimal, a text as it stands.
    virtual std::string text() const = 0;
    /// Sets the value from text; false, and nothing changed, when an integer value is given text
    /// that is no whole number.
    virtual bool set_text(std::string_view text) = 0;
    virtual bool is_text() const = 0;

signals:
    void changed();
};

class BoundInt final : public BoundVar {
    Q_OBJECT
public:
    explicit BoundInt(int initial = 0, QObject* parent = nullptr) : BoundVar(parent), value_(initial) {}

    int value() const { return value_; }
    void set(int value);
    /// Sets the value and emits `changed` even when it held that value already: for a slot that
    /// the program writes on a period and whose handlers, the autosave among them, must run at
    /// every write.
    void write(int value);

    std::string text() const override;
    bool set_text(std::string_view text) override;
    bool is_text() const override { return false; }

private:
    int value_;
};

class BoundText final : public BoundVar {
    Q_OBJECT
public:
    explicit BoundText(std::string initial = {}, QObject* parent = nullptr)
        : BoundVar(parent), value_(std::move(initial)) {}

    const std::string& value() const { return value_; }
    void set(std::string value);

    std::string text() const override { return value_; }
    bool set_text(std::string_view text) override;
    bool is_text() const override { return true; }

private:
    std::string value_;
};

/// Sets `var` only when the text form of its value differs from `text`, so that writing a value
/// it already holds reaches no trace. Failures to convert are ignored.
void set_if_changed(BoundVar& var, std::string_view text);
void set_if_changed(BoundVar& var, int value);

/// A numbered bank of bound values. Created once when the main window is built; empty before.
class Bank {
public:
    explicit Bank(std::string name) : name_(std::move(name)) {}
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    /// The key of its lines in param.txt ("G_GCkBx").
    const std::string& name() const { return name_; }
    bool exists() const { return !slots_.empty(); }
    int size() const { return static_cast<int>(slots_.size()); }
    bool contains(int slot) const { return slot >= 0 && slot < size(); }

    BoundVar& at(int slot) { return *slots_.at(static_cast<size_t>(slot)); }
    const BoundVar& at(int slot) const { return *slots_.at(static_cast<size_t>(slot)); }
    /// The integer slot `slot`; throws when it is a text slot or outside the bank.
    BoundInt& integer(int slot);
    /// The text slot `slot`; throws when it is an integer slot or outside the bank.
    BoundText& text(int slot);

    /// The slot's value as an integer: 0 for a text slot or a slot outside the bank.
    int value(int slot) const;
    /// Every slot's value as by `value`, for a copy handed to another thread.
    std::vector<int> values() const;

    void add(std::unique_ptr<BoundVar> var) { slots_.push_back(std::move(var)); }
    void clear() { slots_.clear(); }

private:
    std::string name_;
    std::vector<std::unique_ptr<BoundVar>> slots_;
};

}  // namespace vl
