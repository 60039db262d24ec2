// The host build's result block.
#include "ktest.h"

volatile KTestBlock g_ktest_host_block;
