#pragma once
// Field tables: one ordered table per stored row kind, each entry a column name, its SQL type, a
// label (the instrument's name for the value, or a description) and the row struct's member that
// holds it. Table creation, inserts, reads and the packet parsers all walk these tables, so a
// column is named in exactly one place.

#include "core/store/VL_Sqlite.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vl {

enum class SqlType { Integer, Real, Text };

constexpr std::string_view sql_type_name(SqlType type) {
    switch (type) {
        case SqlType::Integer:
            return "INTEGER";
        case SqlType::Real:
            return "REAL";
        case SqlType::Text:
            return "TEXT";
    }
    return "";
}

/// The member of `Row` that holds one column. Packet rows hold every value as optional (a column
/// missing from a row is stored as NULL); the well-information row holds plain texts; a column
/// whose value the program supplies itself (the well-information key) has no member.
template <class Row>
using FieldMember = std::variant<std::monostate, std::optional<std::int64_t> Row::*, std::optional<double> Row::*,
                                 std::optional<std::string> Row::*, std::string Row::*>;

template <class Row>
struct FieldDef {
    std::string_view column;
    SqlType type;
    std::string_view label;
    FieldMember<Row> member;
};

namespace detail {
template <class T>
constexpr SqlType sql_type_of() {
    if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
        return SqlType::Integer;
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        return SqlType::Real;
    } else {
        static_assert(std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, std::string>);
        return SqlType::Text;
    }
}
}  // namespace detail

/// One entry; the SQL type follows from the member's type.
template <class Row, class T>
constexpr FieldDef<Row> field(std::string_view column, T Row::*member, std::string_view label) {
    return {column, detail::sql_type_of<T>(), label, member};
}

/// An entry without a member: the program binds its value itself.
template <class Row>
constexpr FieldDef<Row> keyed_field(std::string_view column, SqlType type, std::string_view label) {
    return {column, type, label, std::monostate{}};
}

/// The column names of a table, in table order.
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> column_names(const std::array<FieldDef<Row>, N>& defs) {
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = defs[i].column;
    }
    return names;
}

/// The index of `column` in `defs`, or `defs.size()` when it is not there.
template <class Row>
constexpr std::size_t field_index(std::span<const FieldDef<Row>> defs, std::string_view column) {
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].column == column) {
            return i;
        }
    }
    return defs.size();
}

/// "Name TYPE,Name TYPE,..." for CREATE TABLE.
template <class Row>
std::string column_definitions(std::span<const FieldDef<Row>> defs) {
    std::string out;
    for (const auto& def : defs) {
        if (!out.empty()) {
            out += ',';
        }
        out += def.column;
        out += ' ';
        out += sql_type_name(def.type);
    }
    return out;
}

/// "Name,Name,..." for INSERT and SELECT.
template <class Row>
std::string column_list(std::span<const FieldDef<Row>> defs) {
    std::string out;
    for (const auto& def : defs) {
        if (!out.empty()) {
            out += ',';
        }
        out += def.column;
    }
    return out;
}

/// "?,?,..." with one parameter per column.
inline std::string parameter_list(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += i == 0 ? "?" : ",?";
    }
    return out;
}

/// Binds the row's value of every field in table order, from parameter `first`. A field without a
/// member is skipped (its parameter is left for the caller). Returns the next free parameter.
template <class Row>
int bind_fields(Statement& st, int first, std::span<const FieldDef<Row>> defs, const Row& row) {
    int index = first;
    for (const auto& def : defs) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    st.bind(index, row.*member);
                }
            },
            def.member);
        ++index;
    }
    return index;
}

/// Reads every field in table order from the current row of `st`, from result column `first`
/// (NULL gives no value, or empty text for a plain text member).
template <class Row>
void read_fields(const Statement& st, int first, std::span<const FieldDef<Row>> defs, Row& row) {
    int column = first;
    for (const auto& def : defs) {
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (std::is_same_v<M, std::optional<std::int64_t> Row::*>) {
                    row.*member = st.column_optional_int(column);
                } else if constexpr (std::is_same_v<M, std::optional<double> Row::*>) {
                    row.*member = st.column_optional_double(column);
                } else if constexpr (std::is_same_v<M, std::optional<std::string> Row::*>) {
                    row.*member = st.column_optional_text(column);
                } else if constexpr (std::is_same_v<M, std::string Row::*>) {
                    row.*member = st.column_text(column);
                }
            },
            def.member);
        ++column;
    }
}

}  // namespace vl
