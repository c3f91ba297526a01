/*
 * Passes the words after the program name to RunKernelTool, with the standard streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "KernelTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return trelvik::RunKernelTool(args, std::cout, std::cerr);
}
