/* The least a run can cost: open the answer file, read its lines and print
   as many. The hand-out program is measured against this. */
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    return 1;
  }
  FILE* file = fopen(argv[1], "r");
  if (file == NULL) {
    return 1;
  }
  char line[128];
  int count = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    ++count;
    printf("%d: %s", count, line);
  }
  fclose(file);
  return 0;
}
