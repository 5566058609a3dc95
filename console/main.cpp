// orvalis-extract: the interactive tool. It takes no arguments.
// On Windows standard input and output stay in the C runtime's text mode, as a
// console program's do: a typed CR LF reads as one "\n" and every "\n" printed
// goes out as CR LF. DATA.0 and the BMP files are opened binary ("rb", "wb").
#include <cstdio>

#include "console/dialogue.h"

int main() {
  return orvalis::run_dialogue(stdin);
}
