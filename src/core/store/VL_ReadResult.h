#pragma once
// The outcome of reading the job database. A caller must be able to tell "nothing stored" from
// "could not read": the first is a normal empty job, the second must not be mistaken for one
// (the packet gate, the stroke seed and the Home form all act on the difference).

#include <optional>
#include <utility>

namespace vl {

enum class ReadStatus { Ok, Empty, Failed };

template <class T>
class ReadResult {
public:
    static ReadResult ok(T value) { return ReadResult(ReadStatus::Ok, std::move(value)); }
    static ReadResult empty() { return ReadResult(ReadStatus::Empty, std::nullopt); }
    static ReadResult failed() { return ReadResult(ReadStatus::Failed, std::nullopt); }

    ReadStatus status() const { return status_; }
    bool is_ok() const { return status_ == ReadStatus::Ok; }
    bool is_empty() const { return status_ == ReadStatus::Empty; }
    bool is_failed() const { return status_ == ReadStatus::Failed; }

    /// The value; only when `is_ok()`.
    const T& value() const { return *value_; }
    /// The value, or `fallback` when empty or failed.
    T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }

private:
    ReadResult(ReadStatus status, std::optional<T> value) : status_(status), value_(std::move(value)) {}
    ReadStatus status_;
    std::optional<T> value_;
};

}  // namespace vl
