/*
 * Turns a table's rows into fixed-width text and into CSV, and hands each added row to a sink as
 * it arrives. addRow calls the sink's begin before the first row, then its row callback, and
 * stores the row only when keepRows is set, so text() and csv() show only stored rows. Text column
 * widths depend on the labels alone, so each row can be printed on its own.
 */
#include "vxrhost/Table.h"

#include <algorithm>
#include <cstdio>

namespace vxr {

namespace {
// The narrowest text column: "%.6e" of a double takes at most 14 characters
// ("-1.234567e-308"), and one blank keeps it apart from the value before.
constexpr size_t kMinTextWidth = 15;

std::string format(const char* fmt, double v) {
    char buf[40]; // "%.17g" and "%.6e" of any double take at most 24 characters
    int n = std::snprintf(buf, sizeof buf, fmt, v);
    // A negative snprintf result (an encoding error) gives an empty string instead of a bad
    // length.
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

void pad(std::string& out, const std::string& s, size_t width) {
    // Values are right-aligned. A string wider than the column gets no padding and is not cut.
    out.append(width > s.size() ? width - s.size() : 0, ' ');
    out += s;
}

// Width of text column i: fixed by its label alone, so every row can be
// printed as it comes.
size_t textWidth(const std::vector<std::string>& columns, size_t i) {
    // A column past the labels gets the minimum width. A 20-character label gives 22, and "Vout"
    // gives 15.
    return i < columns.size() ? std::max(kMinTextWidth, columns[i].size() + 2) : kMinTextWidth;
}
} // namespace

void Table::addRow(std::vector<double> row) {
    // begin runs only while rowCount is still 0, and the sink sees the row before it is moved into
    // rows.
    if (sink && rowCount == 0) sink->begin(*this);
    ++rowCount;
    if (sink) sink->row(*this, row);
    if (keepRows) rows.push_back(std::move(row));
}

std::string Table::textHeader() const {
    std::string o;
    if (!title.empty()) o += title + (complete ? "" : " [INCOMPLETE]") + "\n";
    for (size_t i = 0; i < columns.size(); ++i) pad(o, columns[i], textWidth(columns, i));
    o += '\n';
    return o;
}

std::string Table::textRow(const std::vector<double>& row) const {
    std::string o;
    o.reserve(kMinTextWidth * row.size() + 1);
    for (size_t i = 0; i < row.size(); ++i) pad(o, format("%.6e", row[i]), textWidth(columns, i));
    o += '\n';
    return o;
}

std::string Table::textFooter(bool titled) const {
    if (complete) return {};
    const size_t n = rowsProduced();
    std::string o = titled && !title.empty() ? title + " [INCOMPLETE]\n" : std::string();
    // The count uses the singular only for one row, as in "stopped after 1 row".
    o += "*** incomplete: stopped after " + std::to_string(n) + (n == 1 ? " row" : " rows");
    o += failure.empty() ? std::string() : ": " + failure;
    return o + "\n";
}

std::string Table::text() const {
    std::string o = textHeader();
    for (auto& r : rows) o += textRow(r);
    return o + textFooter();
}

std::string csvField(const std::string& s) {
    // A comma, quote, CR or LF, or a space or tab at either end, forces quoting. Inner quotes are
    // doubled, so a"b becomes "a""b".
    const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t'));
    if (!quote) return s;
    std::string q = "\"";
    for (char ch : s) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + "\"";
}

std::string Table::csvHeader() const {
    std::string o;
    for (size_t i = 0; i < columns.size(); ++i) o.append(i ? "," : "").append(csvField(columns[i]));
    o += "\r\n";
    return o;
}

std::string Table::csvRow(const std::vector<double>& row) {
    std::string o;
    // "%.17g" prints enough digits to read back the same double.
    for (size_t i = 0; i < row.size(); ++i) o.append(i ? "," : "").append(format("%.17g", row[i]));
    o += "\r\n";
    return o;
}

std::string Table::csv() const {
    std::string o = csvHeader();
    for (auto& r : rows) o += csvRow(r);
    return o;
}

} // namespace vxr
