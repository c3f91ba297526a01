/*
 * Passes the arguments after the program name to RunJudgeTool, whose result becomes the exit code.
 */
#include <iostream>

#include "JudgeTool.h"

int main(int Argc, char** Argv) {
  return trelvik::RunJudgeTool(std::vector<std::string>(Argv + 1, Argv + Argc), std::cout,
                               std::cerr);
}
