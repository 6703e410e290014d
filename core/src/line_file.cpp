#include "core/line_file.h"

#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/system.h"
#include "base/unique_fd.h"

namespace qdx::core {

std::string AppendWholeLine(const std::string& path, std::string_view line) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && !base::MakeFolders(path.substr(0, slash))) {
        return path.substr(0, slash) + ": " + std::strerror(errno);
    }
    const base::UniqueFd file(base::OpenRecordFile(path));
    const int fd = file.Get();
    if (fd < 0) {
        return path + ": " + std::strerror(errno);
    }
    // The lock is the file's own and goes with the descriptor: every writer
    // of ours takes it, so the size read below stays the end until the write.
    if (!base::LockFile(fd)) {
        return path + ": " + std::strerror(errno);
    }
    const long long size = base::FileSize(fd);
    if (size < 0) {
        return path + ": " + std::strerror(errno);
    }
    std::string whole;
    char last = '\n';
    if (size > 0 && base::ReadFileAt(fd, &last, 1, static_cast<std::uint64_t>(size - 1)) == 1 &&
        last != '\n') {
        whole += '\n';
    }
    whole.append(line);
    whole += '\n';
    const long long wrote =
        base::WriteFileAt(fd, whole.data(), whole.size(), static_cast<std::uint64_t>(size));
    std::string why;
    if (wrote != static_cast<long long>(whole.size())) {
        why = path + ": " + (wrote < 0 ? std::strerror(errno) : "No space left on device");
        base::TruncateFile(fd, static_cast<std::uint64_t>(size));
    }
    return why;
}

}  // namespace qdx::core
