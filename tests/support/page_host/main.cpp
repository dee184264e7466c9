// The page host executable; see page_host.h.
#include <iostream>

#include "page_host.h"

int main() {
  std::ios::sync_with_stdio(false);
  return quorbel::page_host::run_page_host(std::cin, std::cout);
}
