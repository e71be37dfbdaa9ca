#include <cstdlib>

#include "driver/run_end.h"

void driver::end_process(int status) {
  std::exit(status);
}
