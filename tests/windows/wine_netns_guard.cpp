// The namespace check of the programs built for Windows (the window tests,
// the list and picture programs): they run only under Wine in a private network
// namespace, never on a real Windows machine or on the host's network. Under
// Wine a Windows program reads the Linux /proc, and its own network namespace
// lists other interfaces than that of process 1.
#include <cstdio>
#include <cstdlib>

#include "sim/netns_guard.h"
#include "wine_namespace.h"

namespace qdx::test {

bool InPrivateNetwork() {
    return wine::UnderWine() && wine::InOwnNamespace();
}

void RequirePrivateNetwork() {
    if (!InPrivateNetwork()) {
        std::fprintf(stderr,
                     "refusing to run: this program opens sockets and runs only under Wine, "
                     "in a private network namespace (tests/windows/wine_gui_run.sh)\n");
        std::exit(2);
    }
}

}  // namespace qdx::test
