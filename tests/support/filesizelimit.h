#pragma once

#include "tests/support/wine.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

#ifdef _WIN32
// While it lives, the given file may not grow beyond the given size: the rest of the file, as
// far as it may ever reach, is locked through a handle of its own, so a write there fails
// (ERROR_LOCK_VIOLATION, which the C runtime reports as EACCES) as one fails on a full disk.
// Windows has no limit on the size of a process's files.
class FileSizeLimit
{
public:
    static constexpr int kSystemError = EACCES;

    // Why a write past the size would not fail here, or nothing when it does.
    static const char *whyNotHeld()
    {
        return runsUnderWine() ? "wine's locks bind only those who lock: its writes ignore them"
                               : nullptr;
    }

    FileSizeLimit(const std::filesystem::path &file, std::uint64_t bytes)
    {
        m_offset.Offset = static_cast<DWORD>(bytes);
        m_offset.OffsetHigh = static_cast<DWORD>(bytes >> 32);
        m_handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        m_locked = m_handle != INVALID_HANDLE_VALUE &&
                   ::LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0,
                                kLockedHigh, &m_offset);
        m_reason = ::GetLastError();
    }
    ~FileSizeLimit()
    {
        if (m_locked)
            ::UnlockFileEx(m_handle, 0, 0, kLockedHigh, &m_offset);
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_locked; }
    unsigned long reason() const { return m_locked ? 0 : m_reason; }

private:
    // 2^62 bytes locked, beyond any write; offset and length together may not pass 2^64.
    static constexpr DWORD kLockedHigh = DWORD{1} << 30;

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    OVERLAPPED m_offset{};
    bool m_locked = false;
    unsigned long m_reason = 0;
};
#else
// While it lives, no file of this process may grow beyond the given size: a write past it fails
// with EFBIG, as one fails on a full disk, without a full disk.
class FileSizeLimit
{
public:
    static constexpr int kSystemError = EFBIG;

    static const char *whyNotHeld() { return nullptr; }

    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        // The signal the kernel sends at the limit would end the process.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        m_reason = m_set ? 0 : errno;
    }
    // The limit is the process's, for every file: the one named is where a test expects it.
    FileSizeLimit(const std::filesystem::path &, std::uint64_t bytes)
        : FileSizeLimit(static_cast<rlim_t>(bytes))
    {}
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }
    int reason() const { return m_reason; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
    int m_reason = 0;
};
#endif
