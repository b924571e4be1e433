/*
 * Takes an exclusive flock on a descriptor that open() must obtain first; lock() fails at once
 * without one. An unlimited wait blocks in the kernel, a bounded one polls. m_locked lets a
 * repeated lock() succeed without another flock call, and close() resets the state so the object
 * can be opened again.
 */
#include "platform/LockFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

LockFile::LockFile(std::string path) : m_path(std::move(path))
{}

LockFile::~LockFile()
{
    close();
}

bool LockFile::open()
{
    if (m_fd >= 0)
        return true;
    if (m_path.empty())
        return false;
    do {
        // Without O_CLOEXEC a program started by exec would share this open file and could keep
        // the lock held after the holder was killed.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

LockFile::Result LockFile::lock(int timeoutMs)
{
    if (m_fd < 0)
        return Result::Failed;
    if (m_locked)
        return Result::Locked;
    if (timeoutMs < 0) {
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return Result::Failed;
        }
        m_locked = true;
        return Result::Locked;
    }
    // flock has no time-out of its own: poll, backing off up to 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return Result::Locked;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Result::Failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Result::TimedOut;
        // Pauses run 1, 2, 4, 8, 16, 20, 20 ms, cut to the time left. With timeoutMs 0 the
        // deadline has already passed, so it never sleeps.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void LockFile::unlock()
{
    if (m_fd >= 0 && m_locked)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

void LockFile::close()
{
    unlock();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
