// The threads of this process as Windows lists them: the window tests count
// them to see that a closed dialog left none behind.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

int ProcessThreadCount() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD self = ::GetCurrentProcessId();
    int n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ++n;
        }
    }
    ::CloseHandle(snapshot);
    return n;
}
