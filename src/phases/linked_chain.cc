#include <cstdint>
#include <cstdlib>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

namespace {

// Keeps the low 32 bits of the token's base-10 value, as the phase reads it.
std::int32_t read_index() {
  const long value = std::strtol(next_input(), nullptr, 10);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

// Every node has a successor in the table; an index outside it is refused.
void check_in_table(std::int32_t index) {
  if (index < 0 || index >= 6) {
    failure("That link leads right out of the list");
  }
}

}  // namespace

void phase07() {
  std::int32_t successors[6] = {};
  for (std::int32_t& successor : successors) {
    successor = read_index();
  }
  const std::int32_t start = read_index();
  for (int i = 0; i < 6; ++i) {
    check_in_table(successors[i]);
    intlist_nodes[i].next = &intlist_nodes[successors[i]];
  }
  check_in_table(start);
  intlist_node* current = &intlist_nodes[start];
  int count = 0;
  while (current != nullptr && current->visited == 0) {
    current->visited = 1;
    ++count;
    intlist_node* successor = current->next;
    if (successor != nullptr && current->value > successor->value) {
      failure("Order in the list!");
    }
    current = successor;
  }
  if (count != 6) {
    failure("Something's missing among the links");
  }
}
