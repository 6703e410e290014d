// The system layer on Windows (Win32 and the C runtime's descriptors).
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"
#include "base/system.h"
#include "base/unique_fd.h"

namespace qdx::base {

void FdTraits::Close(int fd) noexcept {
    ::_close(fd);
}

void LocalTime(std::time_t when, std::tm* out) {
    ::localtime_s(out, &when);
}

void UtcTime(std::time_t when, std::tm* out) {
    ::gmtime_s(out, &when);
}

bool IsTerminal(std::FILE* stream) {
    // _isatty is true for any character device, NUL among them: a script
    // whose input is NUL would be asked. A console is what answers
    // GetConsoleMode.
    const intptr_t os = ::_get_osfhandle(::_fileno(stream));
    DWORD mode = 0;
    return os != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != 0;
}

std::string UserStateDirectory() {
    // $XDG_STATE_HOME when the user set it (a shell of Unix tools, or Wine),
    // else the Windows place.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] != '\0') {
        return state;
    }
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr && local[0] != '\0' ? std::string(local) : std::string();
}

bool MakeDirectory(const std::string& path) {
    return ::_mkdir(path.c_str()) == 0 || errno == EEXIST;
}

void SetEnvironment(const char* name, const char* value) {
    ::_putenv_s(name, value);
}

void UseUtf8Console() {
    ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> UserMessageLanguages() {
    const char* language = std::getenv("LANGUAGE");
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcMessages = std::getenv("LC_MESSAGES");
    const char* lang = std::getenv("LANG");
    const auto set = [](const char* v) { return v != nullptr && v[0] != '\0'; };
    if (set(lcAll) || set(lcMessages) || set(lang)) {
        // A shell of Unix tools (or Wine) that sets them speaks for the user.
        return MessageLanguagesFrom(language, lcAll, lcMessages, lang);
    }
    switch (PRIMARYLANGID(::GetUserDefaultUILanguage())) {
        case LANG_CHINESE:
            return {"zh"};
        case LANG_ENGLISH:
            return {"en"};
        default:
            return {};
    }
}

int CurrentThreadId() {
    return static_cast<int>(::GetCurrentThreadId());
}

int OpenRegularFile(const char* path, std::uint64_t* size, int* error) {
    // Binary: in text mode the bytes would pass through the line-end
    // translation.
    UniqueFd fd(::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    struct _stat64 st {};
    int err = 0;
    if (!fd || ::_fstat64(fd.Get(), &st) != 0) {
        err = errno;
    } else if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        err = (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
    }
    if (err != 0) {
        *error = err;
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    *error = 0;
    return fd.Release();
}

long ReadFileBytes(int fd, void* buffer, std::size_t count) {
    return ::_read(fd, buffer, static_cast<unsigned>(count));
}

long ReadFileAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return ReadFileBytes(fd, buffer, count);
}

long long WriteFileAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return ::_write(fd, bytes, static_cast<unsigned>(count));
}

long long FileSize(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void TruncateFile(int fd, std::uint64_t size) {
    (void)::_chsize_s(fd, static_cast<__int64>(size));
}

void CloseFile(int fd) {
    ::_close(fd);
}

int OpenRecordFile(const std::string& path) {
    return ::_open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool LockFile(int fd) {
    OVERLAPPED o{};
    return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK, 0,
                        MAXDWORD, MAXDWORD, &o) != 0;
}

}  // namespace qdx::base
