// Files as the programs and the library use them, alike on POSIX and on
// Windows: a regular file read in binary (a package), and a record file that
// many writers append whole lines to under a lock (the journal, a campaign's
// report). Descriptors are ints on both systems; the calls that fail leave
// the reason in errno. POSIX in system_posix.cpp, Windows in system_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdx::base {

// Opens a regular file for reading in binary, not inherited by programs
// started later and without blocking on a named pipe (which would hold the
// reader in open or read, and with it every clean-up that waits for it). Its
// descriptor and size, or -1 and the errno name in error (EISDIR for a
// directory, EINVAL for anything else that is no regular file).
int OpenRegularFile(const char* path, std::uint64_t* size, int* error);
// As above, the descriptor alone, or -1 with errno set.
int OpenRegularFile(const std::string& path);
// Reads up to count bytes; what was read, 0 at the end, -1 with errno set.
long ReadFileBytes(int fd, void* buffer, std::size_t count);
// Reads up to count bytes at offset (pread; on Windows a seek then a read, so
// only for a descriptor that one thread reads); as ReadFileBytes.
long ReadFileAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);
// Writes up to count bytes at offset; what was written, or -1 with errno set.
long long WriteFileAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset);
// The file's size (its position is left as it is), or -1 with errno set.
long long FileSize(int fd);
// Cuts the file back to size bytes (what a write cut short left is undone).
void TruncateFile(int fd, std::uint64_t size);
void CloseFile(int fd);

// The whole content of a small text file (such as one of /proc); empty when
// it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Opens (or creates, 0644) a record file for reading and writing in binary;
// the descriptor, or -1 with errno set.
int OpenRecordFile(const std::string& path);
// Takes the file's exclusive lock, waiting for other writers; it is released
// when the descriptor is closed. False with errno set when it cannot be had.
bool LockFile(int fd);

}  // namespace qdx::base
