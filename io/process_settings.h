#pragma once
// What a tool sets for its process as a whole, once, in its main.
namespace orvalis::io {

// The allocator's policy. A run holds a few buffers of a picture's size (up
// to some hundreds of KiB) for every picture, made and let go on all
// processors at once. Left to itself, glibc maps each such buffer apart and
// unmaps it when it is let go, and grows and trims its heaps in small steps:
// every one of those changes of the memory map stalls all threads (its
// lock, and the flushing of every processor's cached translations), and the
// other threads' page faults wait for it. The buffers come from the heaps
// instead, which grow in large steps and keep what they hold until the run
// ends. Nothing where the C library is not glibc.
//
// And the limit of open files raised to the most the system allows: every
// temporary file that waits to replace an older one holds its lock through
// an open descriptor (pending_file.h), one for each picture of a set being
// written over an earlier run's files, which may be more than the 1,024 a
// process is given at first.
void apply_process_settings();

}  // namespace orvalis::io
