#pragma once

namespace qdx::test {

// True when this process runs in a network namespace other than that of
// process 1, i.e. one that our scripts made.
bool InPrivateNetwork();

// Aborts the process, with a message, unless InPrivateNetwork(). Every test
// that opens a socket calls it before the first packet.
void RequirePrivateNetwork();

}  // namespace qdx::test
