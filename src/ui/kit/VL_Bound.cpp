/*
 * Turns text and integers into the values that bound widgets follow, and announces a change
 * through `changed`. Text meant for an integer goes through `whole_number`, and only a successful
 * parse reaches `set`, which drops a value already held. The bank lookups tell slots apart by
 * dynamic type: `integer` and `text` throw on the wrong kind, while `value` answers 0.
 */
#include "ui/kit/VL_Bound.h"

#include "core/runtime/VL_Numbers.h"

#include <QCoreApplication>
#include <QThread>

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

namespace vl {

namespace {

std::optional<int> whole_number(std::string_view text) {
    const auto parsed = parse_int(trim(text));
    // The range is checked before the cast, so 2147483648 gives nothing instead of a different
    // number.
    if (!parsed || *parsed < std::numeric_limits<int>::min() || *parsed > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*parsed);
}

}  // namespace

bool is_ui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void BoundInt::set(int value) {
    if (value == value_) {
        return;
    }
    // Stored before the signal, so a handler that reads the value back sees the new one.
    value_ = value;
    emit changed();
}

void BoundInt::write(int value) {
    value_ = value;
    emit changed();
}

std::string BoundInt::text() const {
    return fmt::format("{}", value_);
}

bool BoundInt::set_text(std::string_view text) {
    const auto parsed = whole_number(text);
    if (!parsed) {
        return false;
    }
    set(*parsed);
    return true;
}

void BoundText::set(std::string value) {
    if (value == value_) {
        return;
    }
    value_ = std::move(value);
    emit changed();
}

bool BoundText::set_text(std::string_view text) {
    set(std::string(text));
    return true;
}

void set_if_changed(BoundVar& var, std::string_view text) {
    // Text is compared, not numbers: " 5" against an integer 5 goes on to `set_text`, where
    // `BoundInt::set` finds 5 equal and stays silent.
    if (var.text() != text) {
        var.set_text(text);
    }
}

void set_if_changed(BoundVar& var, int value) {
    set_if_changed(var, fmt::format("{}", value));
}

BoundInt& Bank::integer(int slot) {
    auto* var = dynamic_cast<BoundInt*>(&at(slot));
    if (var == nullptr) {
        throw std::logic_error(fmt::format("bank slot {} holds text", slot));
    }
    return *var;
}

BoundText& Bank::text(int slot) {
    auto* var = dynamic_cast<BoundText*>(&at(slot));
    if (var == nullptr) {
        throw std::logic_error(fmt::format("bank slot {} holds an integer", slot));
    }
    return *var;
}

int Bank::value(int slot) const {
    // Checked first because `at` throws outside the bank.
    if (!contains(slot)) {
        return 0;
    }
    const auto* var = dynamic_cast<const BoundInt*>(&at(slot));
    return var == nullptr ? 0 : var->value();
}

std::vector<int> Bank::values() const {
    std::vector<int> out;
    out.reserve(slots_.size());
    for (int slot = 0; slot < size(); ++slot) {
        out.push_back(value(slot));
    }
    return out;
}

}  // namespace vl
