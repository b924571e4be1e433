#pragma once

#include <string>

// An exclusive lock on a file, held with flock(2) on a descriptor of its own.
// The kernel drops the lock when the descriptor closes, so a holder that ends
// or is killed releases it. Two LockFile objects on one path exclude each
// other even inside one process.
class LockFile {
public:
    enum class Result { Locked, TimedOut, Failed };

    explicit LockFile(std::string path);
    ~LockFile();  // unlocks and closes
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens (creating when missing, mode 0600) the file; false when it cannot.
    bool open();
    // timeoutMs < 0 waits without limit; 0 tries once.
    Result lock(int timeoutMs);
    void unlock();
    void close();

    bool isOpen() const { return m_fd >= 0; }
    bool isLocked() const { return m_locked; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_locked = false;
};
