#include "vxrhost/ResultFiles.h"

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
    return SimError("cannot write '" + shown + "': " + errnoText(err));
}

// Refuses a result name that something other than a file stands on.
void requireFileOrNothing(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw SimError("cannot write '" + path + "': a directory of that name is in the way");
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw SimError("cannot write '" + path + "': something other than a file has that name");
}

std::string regexQuoted(const std::string& s) {
    std::string q;
    for (char ch : s) {
        if (std::strchr("\\^$.|?*+()[]{}", ch)) q += '\\';
        q += ch;
    }
    return q;
}
} // namespace

std::string resultBase(const std::string& csvPath) {
    namespace fs = std::filesystem;
    std::string base = csvPath;
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".csv") == 0) base.resize(base.size() - 4);
    const std::string name = fs::path(base).filename().string();
    std::error_code ec;
    if (name.empty() && !csvPath.empty() && csvPath.back() != '/')
        throw SimError("-o '" + csvPath + "' has no name before '.csv' (e.g. 'results.csv')");
    if (name.empty() || name == "." || name == ".." || fs::is_directory(csvPath, ec))
        throw SimError("-o '" + csvPath + "' names a directory, not the results' file name (e.g. '" +
                       (fs::path(csvPath) / "results.csv").lexically_normal().string() + "')");
    return base;
}

ResultFiles::ResultFiles(const std::string& csvPath, const std::vector<AnalysisCmd::Kind>& kinds) {
    const std::string base = resultBase(csvPath);
    std::map<int, int> count, seen;
    for (auto k : kinds) ++count[k];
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
        lock(base + ".lock", base + ".*.csv", files_.empty() ? base : files_.front().path);
        for (auto& f : files_) {
            requireFileOrNothing(f.path);
            requireFileOrNothing(f.incomplete);
        }
        removeEarlierFiles(base);
        for (auto& f : files_) {
            f.out = std::fopen(f.temp.c_str(), "wb");
            if (!f.out) throw cannotWrite(f.path, errno);
            f.buffer = std::make_unique<char[]>(kFileBuffer);
            std::setvbuf(f.out, f.buffer.get(), _IOFBF, kFileBuffer);
        }
    } catch (const SimError&) {
        release();
        throw;
    }
}

void ResultFiles::lock(const std::string& lockPath, const std::string& pattern, const std::string& shown) {
    // Another run may remove the lock file between its open and its flock
    // here: the lock holds only once the name still leads to the file locked.
    for (;;) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw cannotWrite(shown, errno);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                throw SimError("another run is writing the results '" + pattern + "' (it holds '" + lockPath +
                               "'); wait for it to end or give another -o name");
            throw cannotWrite(lockPath, err);
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            lockFd_ = fd;
            lockPath_ = lockPath;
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
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!std::regex_match(name, own)) continue;
        const fs::path p = dir / name;
        if (fs::is_directory(fs::symlink_status(p, ec))) continue;
        if (::unlink(p.c_str()) != 0 && errno != ENOENT)
            throw SimError("cannot remove '" + p.string() + "' of an earlier run: " + errnoText(errno));
    }
}

ResultFiles::~ResultFiles() { release(); }

void ResultFiles::release() {
    removeUnwritten();
    if (lockFd_ >= 0) {
        ::unlink(lockPath_.c_str());
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void ResultFiles::fail(File& f, int err) {
    if (f.out) std::fclose(f.out);
    f.out = nullptr;
    std::remove(f.temp.c_str());
    f.failed = true;
    throw cannotWrite(f.path, err);
}

void ResultFiles::put(File& f, const std::string& text) {
    if (!f.out) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f.out) != text.size()) fail(f, errno ? errno : EIO);
}

void ResultFiles::begin(size_t i, const Table& t) { put(files_.at(i), t.csvHeader()); }

void ResultFiles::row(size_t i, const std::vector<double>& values) { put(files_.at(i), Table::csvRow(values)); }

std::string ResultFiles::finish(size_t i, const Table& t) {
    File& f = files_.at(i);
    if (f.failed || !f.out) return {};
    const std::string& target = t.complete ? f.path : f.incomplete;
    FILE* out = f.out;
    f.out = nullptr;
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    const int err = errno;
    if (std::fclose(out) != 0 || !flushed) {
        f.out = nullptr;
        std::remove(f.temp.c_str());
        f.failed = true;
        throw cannotWrite(target, flushed ? (errno ? errno : EIO) : (err ? err : EIO));
    }
    if (std::rename(f.temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        std::remove(f.temp.c_str());
        f.failed = true;
        throw cannotWrite(target, e);
    }
    f.finished = true;
    return target;
}

std::string ResultFiles::write(size_t i, const Table& t) {
    begin(i, t);
    for (auto& r : t.rows) row(i, r);
    return finish(i, t);
}

void ResultFiles::removeUnwritten() {
    for (auto& f : files_)
        if (f.out) {
            std::fclose(f.out);
            f.out = nullptr;
            std::remove(f.temp.c_str());
        }
}

} // namespace vxr
