/* Exits at once, touching nearly nothing: its peak memory is what the
   launcher itself adds to every figure, its time the cost of fork, exec
   and wait alone. Built static without a C library. */
void _start(void) {
  __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
}
