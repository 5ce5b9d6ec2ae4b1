// Signals during file reads and writes. The library reads and writes with the interpreter lock released, so a signal
// that interrupts one of its waits (on a pipe or a terminal) reaches only Python's C handler, which notes it for later.
// The library then asks the check registered here, which takes the lock and runs Python's handlers at once, as
// Python's own reads do: a handler that raises (KeyboardInterrupt, for Ctrl-C) ends the read or write with its
// exception pending; one that returns lets it go on.
#pragma once

namespace qvx::solver {

// At start-up: registers the check with the library.
void register_signal_check();

// Checks the return code of a file read or write: a nonzero code raises the exception a signal handler left pending,
// else QuorvexError.
void file_call(int code);

}  // namespace qvx::solver
