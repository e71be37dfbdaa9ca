// The program's own main(), compiled under another name.
#include "in_process/in_process.h"

#define main quizmaze_main
#include "driver/main.cc"
#undef main
