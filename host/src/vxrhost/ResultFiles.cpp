/*
 * Writes a run's result CSV files, one per analysis. The constructor derives the base name,
 * numbers the per-analysis names, takes an exclusive flock on BASE.lock, refuses names that
 * something other than a file holds, deletes an earlier run's files and test-creates each
 * temporary. Each analysis then goes through begin (open its temporary with a 64 KiB buffer and
 * write the header), row, and finish (flush, close, rename to the complete or incomplete name). A
 * write error closes and removes the temporary and marks the file failed, so later calls on it do
 * nothing; release removes the unfinished temporaries, then the lock.
 */
#include "vxrhost/ResultFiles.h"
#include "vxrhost/ShownText.h"

#include "vxrhost/StopRequest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxr {

namespace {
// Buffer of each result file: rows reach the disk in blocks of this size.
constexpr size_t kFileBuffer = 1 << 16;

std::string errnoText(int err) { return std::strerror(err); }

SimError cannotWrite(const std::string& shown, int err) {
    return SimError("cannot write '" + shownPath(shown) + "': " + errnoText(err));
}

// Refuses a result name that something other than a file stands on.
void requireFileOrNothing(const std::string& path) {
    // lstat looks at the name itself, not a link's target; a missing name passes, and a link
    // passes because rename replaces the link rather than writing through it.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw SimError("cannot write '" + shownPath(path) + "': a directory of that name is in the way");
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw SimError("cannot write '" + shownPath(path) + "': something other than a file has that name");
}

// Refuses a lock name that something other than a file stands on.
void requireLockFile(const std::string& path, mode_t mode) {
    if (S_ISLNK(mode)) throw SimError("cannot write '" + shownPath(path) + "': a symbolic link of that name is in the way");
    if (S_ISDIR(mode)) throw SimError("cannot write '" + shownPath(path) + "': a directory of that name is in the way");
    if (!S_ISREG(mode)) throw SimError("cannot write '" + shownPath(path) + "': something other than a file has that name");
}

// Creates the file at path for writing, never through a symbolic link.
int createFile(const std::string& path) {
    // O_NOFOLLOW makes the open fail with ELOOP on a symbolic link; O_TRUNC empties a leftover
    // file; the mode is reduced by the umask.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
}

// Creates and removes a temporary file: a name that cannot be written is
// refused before the first analysis, while no file is held open for it.
void probeTemporary(const std::string& temp, const std::string& shown) {
    // The slot is taken before the file can exist and handed back after it is gone; errno is saved
    // before close or unlink can change it.
    const int slot = removeOnSignal(temp.c_str());
    const int fd = createFile(temp);
    const int err = errno;
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temp.c_str());
    }
    keepOnSignal(slot);
    // Thrown only after keepOnSignal, so the slot is handed back either way.
    if (fd < 0) throw cannotWrite(shown, err);
}

std::string regexQuoted(const std::string& s) {
    std::string q;
    for (char ch : s) {
        // Escapes regex metacharacters so the base name matches literally: "run.v2" becomes
        // "run\.v2".
        if (std::strchr("\\^$.|?*+()[]{}", ch)) q += '\\';
        q += ch;
    }
    return q;
}
} // namespace

// Examples: "out/res.csv" gives "out/res" and "res" stays "res"; ".csv" leaves an empty name
// without a trailing '/' (first error); "x/", "." and an existing directory get the second error.
std::string resultBase(const std::string& csvPath) {
    namespace fs = std::filesystem;
    std::string base = csvPath;
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".csv") == 0) base.resize(base.size() - 4);
    const std::string name = fs::path(base).filename().string();
    std::error_code ec;
    if (name.empty() && !csvPath.empty() && csvPath.back() != '/')
        throw SimError("-o '" + shownPath(csvPath) + "' has no name before '.csv' (e.g. 'results.csv')");
    if (name.empty() || name == "." || name == ".." || fs::is_directory(csvPath, ec))
        throw SimError("-o '" + shownPath(csvPath) + "' names a directory, not the results' file name (e.g. '" +
                       shownPath((fs::path(csvPath) / "results.csv").lexically_normal().string()) + "')");
    return base;
}

// Kinds {dc, tran, dc} give BASE.dc1.csv, BASE.tran.csv and BASE.dc2.csv; a kind that occurs once
// gets no number.
ResultFiles::ResultFiles(const std::string& csvPath, const std::vector<AnalysisCmd::Kind>& kinds) {
    const std::string base = resultBase(csvPath);
    std::map<int, int> count, seen;
    for (auto k : kinds) ++count[k];
    // The temporary suffix carries the process id, e.g. BASE.tran.csv.tmp4711.
    const std::string suffix = ".tmp" + std::to_string(static_cast<long>(getpid()));
    for (auto k : kinds) {
        File f;
        std::string stem = base + "." + AnalysisCmd::kindName(k);
        if (count[k] > 1) stem += std::to_string(++seen[k]);
        f.path = stem + ".csv";
        f.incomplete = stem + ".incomplete.csv";
        f.temp = f.path + suffix;
        files_.push_back(std::move(f));
    }
    try {
        // The lock is taken first, so no other run's files are checked or deleted; the checks come
        // before the removal, so a refused name deletes nothing.
        lock(base + ".lock", base + ".*.csv", files_.empty() ? base : files_.front().path);
        for (auto& f : files_) {
            requireFileOrNothing(f.path);
            requireFileOrNothing(f.incomplete);
        }
        removeEarlierFiles(base);
        for (auto& f : files_) probeTemporary(f.temp, f.path);
    } catch (const SimError&) {
        release();
        throw;
    }
}

void ResultFiles::lock(const std::string& lockPath, const std::string& pattern, const std::string& shown) {
    // Another run may remove the lock file between its open and its flock
    // here: the lock holds only once the name still leads to the file locked.
    for (;;) {
        // Errors of a lock file that exists name it; otherwise the directory
        // is at fault and the results' name is shown.
        struct stat st;
        const bool existed = lstat(lockPath.c_str(), &st) == 0;
        if (existed) requireLockFile(lockPath, st.st_mode);
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            const int err = errno;
            // requireLockFile throws its specific message for a link (ELOOP under O_NOFOLLOW) or a
            // directory; other errors fall through to the generic one.
            if (err == ELOOP) requireLockFile(lockPath, S_IFLNK);
            if (err == EISDIR) requireLockFile(lockPath, S_IFDIR);
            throw cannotWrite(existed ? lockPath : shown, err);
        }
        if (fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw cannotWrite(lockPath, err);
        }
        // requireLockFile throws here, after the descriptor is closed.
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            requireLockFile(lockPath, st.st_mode);
        }
        // LOCK_NB fails at once with EWOULDBLOCK when another run holds the lock, instead of
        // waiting.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                throw SimError("another run is writing the results '" + shownPath(pattern) + "' (it holds '" + shownPath(lockPath) +
                               "'); wait for it to end or give another -o name");
            throw cannotWrite(lockPath, err);
        }
        struct stat named;
        // Same inode and device means the name still leads to the locked file; otherwise that file
        // was unlinked and the loop opens the name again.
        if (lstat(lockPath.c_str(), &named) == 0 && st.st_ino == named.st_ino && st.st_dev == named.st_dev) {
            lockFd_ = fd;
            lockPath_ = lockPath;
            lockSlot_ = removeOnSignal(lockPath_.c_str());
            return;
        }
        ::close(fd);
    }
}

void ResultFiles::removeEarlierFiles(const std::string& base) const {
    namespace fs = std::filesystem;
    const fs::path b(base);
    const fs::path dir = b.has_parent_path() ? b.parent_path() : fs::path(".");
    // NAME.KIND[N][.incomplete].csv and their temporary files.
    const std::regex own("^" + regexQuoted(b.filename().string()) + "\\.(op|dc|ac|tran)[0-9]*(\\.incomplete)?\\.csv(\\.tmp[0-9]+)?$");
    std::error_code ec;
    // An error listing the directory ends the loop without throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!std::regex_match(name, own)) continue;
        const fs::path p = dir / name;
        // symlink_status skips real directories, while a link to a directory is unlinked as a
        // name.
        if (fs::is_directory(fs::symlink_status(p, ec))) continue;
        // ENOENT is accepted: the file may vanish between listing and unlink.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT)
            throw SimError("cannot remove '" + shownPath(p.string()) + "' of an earlier run: " + errnoText(errno));
    }
}

ResultFiles::~ResultFiles() { release(); }

// The lock name is unlinked while the lock is still held. A run that opened the old file then
// finds that the name no longer leads to it, and retries.
void ResultFiles::release() {
    removeUnwritten();
    if (lockFd_ >= 0) {
        ::unlink(lockPath_.c_str());
        keepOnSignal(lockSlot_);
        lockSlot_ = -1;
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void ResultFiles::open(File& f) {
    // The slot is taken before creation, so the temporary is registered from its first moment.
    f.slot = removeOnSignal(f.temp.c_str());
    const int fd = createFile(f.temp);
    if (fd >= 0) f.out = fdopen(fd, "wb");
    // Reached both when the open fails and when fdopen fails; fail throws, so the buffer below is
    // set only on a working stream.
    if (!f.out) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        fail(f, err);
    }
    // setvbuf precedes every write, and the buffer is kept in f so that it outlives the stream.
    f.buffer = std::make_unique<char[]>(kFileBuffer);
    std::setvbuf(f.out, f.buffer.get(), _IOFBF, kFileBuffer);
}

void ResultFiles::close(File& f) {
    if (f.out) std::fclose(f.out);
    f.out = nullptr;
    f.buffer.reset();
    std::remove(f.temp.c_str());
    keepOnSignal(f.slot);
    f.slot = -1;
}

// failed makes begin and finish return at once, and put does nothing because out is null.
void ResultFiles::fail(File& f, int err) {
    close(f);
    f.failed = true;
    throw cannotWrite(f.path, err);
}

void ResultFiles::put(File& f, const std::string& text) {
    if (!f.out) return;
    // errno is cleared so that a short write that sets none reports EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f.out) != text.size()) fail(f, errno ? errno : EIO);
}

void ResultFiles::begin(size_t i, const Table& t) {
    File& f = files_.at(i);
    // A finished or failed file is never reopened, so a repeated begin writes nothing.
    if (f.failed || f.finished) return;
    if (!f.out) open(f);
    put(f, t.csvHeader());
}

void ResultFiles::row(size_t i, const std::vector<double>& values) { put(files_.at(i), Table::csvRow(values)); }

std::string ResultFiles::finish(size_t i, const Table& t) {
    File& f = files_.at(i);
    if (f.failed || !f.out) return {};
    // A failed analysis with no column (a circuit with nothing to solve) has
    // nothing to keep: no file.
    if (!t.complete && t.columns.empty()) {
        close(f);
        f.finished = true;
        return {};
    }
    const std::string& target = t.complete ? f.path : f.incomplete;
    // out is detached first so that close(f) below does not fclose it again; fclose runs even
    // after a failed flush so the stream is always released.
    FILE* out = f.out;
    f.out = nullptr;
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    const int err = errno;
    const bool closed = std::fclose(out) == 0;
    const int closeErr = errno;
    f.buffer.reset();
    if (!closed || !flushed) {
        close(f);
        f.failed = true;
        // Reports the flush error first, then the close error, and EIO where errno was left at 0.
        throw cannotWrite(target, flushed ? (closeErr ? closeErr : EIO) : (err ? err : EIO));
    }
    // rename replaces any file already at target; on failure close(f) removes the temporary.
    if (std::rename(f.temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        close(f);
        f.failed = true;
        throw cannotWrite(target, e);
    }
    // After the rename the temporary name is gone, so only the slot is handed back.
    keepOnSignal(f.slot);
    f.slot = -1;
    f.finished = true;
    return target;
}

std::string ResultFiles::write(size_t i, const Table& t) {
    begin(i, t);
    for (auto& r : t.rows) row(i, r);
    return finish(i, t);
}

// Only files still open have a temporary left; finished and failed ones have out null.
void ResultFiles::removeUnwritten() {
    for (auto& f : files_)
        if (f.out) close(f);
}

} // namespace vxr
