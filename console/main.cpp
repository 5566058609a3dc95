// orvalis-extract: the interactive tool. It takes no arguments.
#include <cstdio>

#include "console/dialogue.h"

int main() {
  return orvalis::run_dialogue(stdin);
}
