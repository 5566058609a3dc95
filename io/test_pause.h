#pragma once
// A pause at a chosen moment of a run, for the tests only: when the
// environment holds ORVALIS_TEST_PAUSE="NAME:FLAG", the first call of
// pause_point(NAME) creates the file FLAG and waits until the test removes
// it; any thread that comes to a pause point meanwhile waits too, so that the
// run stands still where the test asked. Without the variable, pause_point
// returns at once.
//
// Why the shipped tools hold it: the tests run the very binaries that ship,
// and the moments they stop a run at (a file whole but not yet named, a set
// about to be settled, a picture about to be written over what its folder
// held when the run read it) lie inside the run, between system calls that
// do not name the moment: nothing outside the process (a debugger, a system
// call filter) can stop it there without a build of its own.
#include <string>

namespace orvalis::io {

void pause_point(const std::string& name);

}  // namespace orvalis::io
