// The CSV files of a run (vxrsim -o NAME.csv): one file per analysis,
//   NAME.op.csv, NAME.dc.csv, NAME.ac.csv, NAME.tran.csv,
// numbered from 1 where a kind repeats (NAME.dc1.csv, NAME.dc2.csv), and
// NAME.KIND.incomplete.csv for the rows of an analysis that failed. Each is
// written, row by row, to a temporary name (NAME.KIND.csv.tmpPID) and
// renamed when its analysis ends; a file whose writing failed is removed.
// A file is open only while its analysis runs. While a run holds NAME.lock
// no other run writes these names.
#pragma once

#include "vxrhost/Netlist.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vxr {

class ResultFiles {
public:
    // Takes the lock, refuses a name that would not give these files,
    // removes every file of this naming an earlier run left and checks that
    // the temporary file of every analysis can be created. Throws SimError
    // naming the problem (before any analysis runs).
    ResultFiles(const std::string& csvPath, const std::vector<AnalysisCmd::Kind>& kinds);
    ~ResultFiles();
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;

    // File names of analysis i: complete and incomplete.
    const std::string& path(size_t i) const { return files_[i].path; }
    const std::string& incompletePath(size_t i) const { return files_[i].incomplete; }

    // Analysis i's header (opening its file), then its rows as they come.
    // A write error removes the file and throws SimError naming it.
    void begin(size_t i, const Table& t);
    void row(size_t i, const std::vector<double>& values);
    // Ends analysis i's file under its complete or incomplete name (by
    // t.complete) and returns that name; "" when its writing failed before,
    // or when t failed without a column (its file is removed).
    std::string finish(size_t i, const Table& t);
    // begin, every row of t and finish.
    std::string write(size_t i, const Table& t);
    // Removes the temporary files of the analyses not finished.
    void removeUnwritten();

private:
    struct File {
        std::string path, incomplete, temp;
        FILE* out = nullptr;
        std::unique_ptr<char[]> buffer; // out's, freed after it is closed
        int slot = -1;                  // its temporary's removeOnSignal slot
        bool failed = false, finished = false;
    };
    void open(File& f);
    void close(File& f); // out closed, temporary removed
    void put(File& f, const std::string& text);
    void fail(File& f, int err);
    // shown: the file named when the lock cannot be created.
    void lock(const std::string& lockPath, const std::string& pattern, const std::string& shown);
    void removeEarlierFiles(const std::string& base) const;
    void release(); // the temporary files and the lock
    std::vector<File> files_;
    std::string lockPath_;
    int lockFd_ = -1, lockSlot_ = -1;
};

// The names of a run's files: NAME.csv gives the base NAME. Throws SimError
// for a name that gives no file name of its own (a directory, "x/", ".csv").
std::string resultBase(const std::string& csvPath);

} // namespace vxr
