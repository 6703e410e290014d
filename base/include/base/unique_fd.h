// The one owner of a system handle (a file, socket, pipe, eventfd or epoll
// descriptor): closes it once, moves, never copies.
//
// The handle's type, its empty value and how it is closed are a traits class,
// so a handle that is no int (a Winsock SOCKET, closed by closesocket) gets the
// same owner from a second traits class instead of a second owner.
#pragma once

#include <utility>

namespace qdx::base {

template <typename Traits>
class UniqueHandle {
  public:
    using Native = typename Traits::Native;

    UniqueHandle() = default;
    explicit UniqueHandle(Native handle) noexcept : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    Native Get() const noexcept { return handle_; }
    bool Valid() const noexcept { return handle_ != Traits::kEmpty; }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives the handle up without closing it.
    Native Release() noexcept { return std::exchange(handle_, Traits::kEmpty); }
    // Closes the handle held, if any, and takes handle.
    void Reset(Native handle = Traits::kEmpty) noexcept {
        const Native old = std::exchange(handle_, handle);
        if (old != Traits::kEmpty) {
            Traits::Close(old);
        }
    }
    void Close() noexcept { Reset(); }

  private:
    Native handle_ = Traits::kEmpty;
};

// POSIX descriptors. close is called once and its result not looked at: after
// close the descriptor is gone whatever it returns, and a retry could close a
// descriptor another thread has opened meanwhile.
struct FdTraits {
    using Native = int;
    static constexpr int kEmpty = -1;
    static void Close(int fd) noexcept;  // system_posix.cpp, system_win.cpp
};

using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace qdx::base
