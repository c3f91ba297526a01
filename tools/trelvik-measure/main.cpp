/*
 * Hands the command-line arguments to RunMeasureTool and returns its result to the system.
 */
#include <iostream>
#include <string>
#include <vector>

#include "MeasureTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return trelvik::RunMeasureTool(args, std::cout, std::cerr);
}
