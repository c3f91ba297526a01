#include <iostream>
#include <string>
#include <vector>

#include "ServerTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return trelvik::RunServerTool(args, std::cout, std::cerr);
}
