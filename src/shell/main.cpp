/*
 * Passes the arguments to RunProgram and returns its result as exit code.
 */
#include "shell/ShellMain.h"

int main(int argc, char** argv) {
  return trelvik::RunProgram(argc, argv);
}
