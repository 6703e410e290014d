// A private copy of a package file that nobody can change: the bytes that are
// checked are the bytes that every camera receives, whatever happens to the
// file on disk after the check (replaced, rewritten in place, truncated,
// deleted).
//
// On Linux the copy lives in sealed anonymous memory of this process (a memfd
// with its write, grow and shrink seals set; snapshot_posix.cpp). Its Path()
// names it for the library, which takes a path: the library opens it at the
// upgrade call, sees the seals and sends from it without copying it again. On
// Windows it is a temporary file that this process holds open against writers
// (snapshot_win.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "base/unique_fd.h"

namespace qdx::package {

// The most of a file that is ever copied or sent: a package's length is 32-bit
// on the wire, so it is at most 4 GiB; one byte more is kept so that a longer
// file still fails the length check (and goes out cut as a header can
// announce no more).
inline constexpr std::uint64_t kMaxPackageFileBytes = (std::uint64_t{1} << 32) + 1;

#ifdef _WIN32
// The name of a temporary file, deleted with its holder.
struct TempFileName {
    std::string path;
    TempFileName() = default;
    TempFileName(TempFileName&& other) noexcept;
    TempFileName& operator=(TempFileName&& other) noexcept;
    ~TempFileName();
};
#endif

class PackageSnapshot {
  public:
    PackageSnapshot() = default;
    PackageSnapshot(PackageSnapshot&&) noexcept = default;
    // Closes what it held before it takes other's: on Windows the copy's file
    // can be deleted only once it is closed.
    PackageSnapshot& operator=(PackageSnapshot&& other) noexcept;
    // Copies the regular file at path into sealed memory. On failure the
    // snapshot is not Valid() and error() holds the errno: of the open (the
    // file is missing, unreadable or no regular file; EINVAL for a device,
    // pipe or socket, EISDIR for a directory), of a read, or of the memory.
    static PackageSnapshot Take(const std::string& path);
    // Wraps an open descriptor that already holds sealed content (takes it).
    static PackageSnapshot Adopt(int fd);

    bool Valid() const { return fd_.Valid(); }
    bool OpenFailed() const { return openFailed_; }
    int error() const { return error_; }
    int Fd() const { return fd_.Get(); }
    std::uint64_t Size() const { return size_; }
    // "/proc/self/fd/N": opening it gives this very content, nothing else.
    // On Windows the temporary file that holds the copy.
    std::string Path() const;

  private:
#ifdef _WIN32
    // Before fd_, so that the file is closed before it is deleted.
    TempFileName temp_;
#endif
    base::UniqueFd fd_;
    int error_ = 0;
    bool openFailed_ = false;
    std::uint64_t size_ = 0;
};

// True when the descriptor's content can no longer change: a memfd whose
// write, grow and shrink seals are set.
bool IsSealed(int fd);

// Copies what fd holds from its first byte to its end (at most maxBytes) into
// new sealed memory. The new descriptor, or -1 with errno set.
int SealedCopy(int fd, std::uint64_t maxBytes);

}  // namespace qdx::package
