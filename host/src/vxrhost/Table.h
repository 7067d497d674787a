// The rows of one analysis and their two renderings: a text table with
// columns of fixed width and an RFC 4180 CSV file. Rows may also go, as
// they are accepted, to a sink that writes them out.
#pragma once

#include <string>
#include <vector>

namespace vxr {

// Most values (rows times columns) an analysis may keep.
constexpr double kMaxOutputValues = 2e7;

struct Table;

// Takes an analysis's rows as they are accepted.
class RowSink {
public:
    virtual ~RowSink() = default;
    // An analysis starts: before its operating point, steps and rows.
    virtual void starting() {}
    // Before the first row: the title and columns are set.
    virtual void begin(const Table& t) = 0;
    virtual void row(const Table& t, const std::vector<double>& values) = 0;
    // A transient's accepted time step (printed or not).
    virtual void step(double /*time*/) {}
};

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows;
    std::string title;
    // False when the analysis stopped before its last row; text() says so
    // in the title and after the rows.
    bool complete = true;
    std::string failure; // why it stopped, when it did

    // Every row added, also those not kept.
    size_t rowCount = 0;
    // Receives each added row; the first one after begin().
    RowSink* sink = nullptr;
    // Whether added rows are kept in rows.
    bool keepRows = true;
    void addRow(std::vector<double> row);
    // The rows the analysis produced: added or, in a table built whole, kept.
    size_t rowsProduced() const { return rowCount > rows.size() ? rowCount : rows.size(); }

    // Columns right-aligned, at least one blank between values; every
    // value with 7 significant digits. The three parts of text() for
    // printing as the rows come.
    std::string text() const;
    std::string textHeader() const;
    std::string textRow(const std::vector<double>& row) const;
    // titled: also the title marked incomplete, for a header printed
    // before the analysis ended.
    std::string textFooter(bool titled = false) const;
    // A header record (fields quoted where they need it) and one record per
    // row with 17 significant digits, each record ended by CRLF.
    std::string csv() const;
    std::string csvHeader() const;
    static std::string csvRow(const std::vector<double>& row);
};

// A CSV field: quoted, inner quotes doubled, when it holds a comma, a quote,
// a line break or leading or trailing blanks.
std::string csvField(const std::string& s);

} // namespace vxr
