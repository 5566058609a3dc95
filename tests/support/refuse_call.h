#pragma once
// System calls made to fail in a test's child process, by a seccomp filter,
// as a file system or a kernel that lacks something answers them. Linux on
// x86-64 only; elsewhere every call answers false.
namespace orvalis::testing {

// Makes the system call `nr` fail with `error` in this process and the
// programs it runs whenever its argument `arg` has one of `bits` set. false
// when the filter cannot be installed.
bool refuse_call(int nr, int arg, unsigned bits, int error);

// Opens of a file without a name (O_TMPFILE) fail as where the file system
// offers none (vfat, exFAT).
bool refuse_unnamed_files();

}  // namespace orvalis::testing
