// The package snapshot on Windows: a temporary file held open against
// writers.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/files.h"
#include "package/snapshot.h"

namespace qdx::package {
namespace {

// The one owner of a Win32 handle until a descriptor takes it over.
struct HandleTraits {
    using Native = void*;  // HANDLE
    static constexpr void* kEmpty = nullptr;
    static void Close(void* h) noexcept { ::CloseHandle(h); }
};
using UniqueWinHandle = base::UniqueHandle<HandleTraits>;

// Writes all of bytes; 0, else the errno of the failure.
int WriteAll(int to, const char* bytes, int count) {
    for (int w = 0; w < count;) {
        const int n = ::_write(to, bytes + w, static_cast<unsigned>(count - w));
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        w += n;
    }
    return 0;
}

// Copies from from's position to its end (at most limit bytes) into to: the
// count copied, or -1 with *error set.
long long CopyContent(int from, int to, std::uint64_t limit, int* error) {
    // Up to the end of the file as it is while it is read: what is copied is
    // then checked, whatever it is.
    std::uint64_t done = 0;
    std::vector<char> buf(64 * 1024);
    while (done < limit) {
        const auto want = std::min<std::uint64_t>(buf.size(), limit - done);
        const long got = base::ReadFileBytes(from, buf.data(), static_cast<std::size_t>(want));
        if (got < 0) {
            *error = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        *error = WriteAll(to, buf.data(), static_cast<int>(got));
        if (*error != 0) {
            return -1;
        }
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<long long>(done);
}

// A new temporary file, opened for reading and writing with no write and no
// delete sharing, as a descriptor; -1 with *error set.
int OpenTempCopy(TempFileName* temp, int* error) {
    char dir[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    if (::GetTempPathA(sizeof dir, dir) == 0 || ::GetTempFileNameA(dir, "qdx", 0, name) == 0) {
        *error = EIO;
        return -1;
    }
    temp->path = name;
    const HANDLE raw = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    UniqueWinHandle h(raw == INVALID_HANDLE_VALUE ? nullptr : raw);
    if (!h) {
        *error = EACCES;
        return -1;
    }
    const int copy = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.Get()), _O_RDWR | _O_BINARY);
    if (copy < 0) {
        *error = EMFILE;
        return -1;
    }
    h.Release();  // the descriptor owns it now
    return copy;
}

}  // namespace

TempFileName::~TempFileName() {
    if (!path.empty()) {
        ::DeleteFileA(path.c_str());
    }
}

TempFileName::TempFileName(TempFileName&& other) noexcept : path(std::move(other.path)) {
    other.path.clear();
}

TempFileName& TempFileName::operator=(TempFileName&& other) noexcept {
    if (this != &other) {
        if (!path.empty()) {
            ::DeleteFileA(path.c_str());
        }
        path = std::move(other.path);
        other.path.clear();
    }
    return *this;
}

// Windows has no sealed memory a path can name: the copy is a temporary file
// that this process holds open with no write and no delete sharing, so no
// other program (nor this one) can open it to change, rename or delete it
// while the snapshot lives. Readers open it by Path(); it is deleted with the
// snapshot.
PackageSnapshot PackageSnapshot::Take(const std::string& path) {
    PackageSnapshot s;
    const base::UniqueFd file(base::OpenRegularFile(path));
    if (!file) {
        s.error_ = errno;
        s.openFailed_ = true;
        return s;
    }
    TempFileName temp;
    base::UniqueFd copy(OpenTempCopy(&temp, &s.error_));
    if (!copy) {
        return s;
    }
    const long long done = CopyContent(file.Get(), copy.Get(), kMaxPackageFileBytes, &s.error_);
    if (done < 0 || ::_lseeki64(copy.Get(), 0, SEEK_SET) < 0) {
        if (s.error_ == 0) {
            s.error_ = EIO;
        }
        return s;  // the copy is closed before temp deletes its file
    }
    s.fd_ = std::move(copy);
    s.size_ = static_cast<std::uint64_t>(done);
    s.temp_ = std::move(temp);
    return s;
}

std::string PackageSnapshot::Path() const {
    return fd_.Valid() ? temp_.path : std::string();
}

}  // namespace qdx::package
