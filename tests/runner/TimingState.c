/* A library a timing test plug-in depends on: its data is the plug-in's to write. */
#include "TimingState.h"

unsigned trelvik_test_state[4] = {0, 0, 0, 0};
