/* What the timing plug-ins share with the library they depend on. */
#ifndef TRELVIK_TEST_TIMING_STATE_H
#define TRELVIK_TEST_TIMING_STATE_H

/* Writable data of a library a plug-in loads with it. */
extern unsigned trelvik_test_state[4];

#endif
