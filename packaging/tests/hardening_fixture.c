/* A stack buffer and a formatted copy into it: what the stack protector and fortify act on. */
#include <stdio.h>

int main(int argc, char** argv) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%d %s", argc, argv[0]);
  return puts(buffer) < 0;
}
