#include <cstdio>

int main() {
  std::puts("mediasplit-cli: not built yet.");
  return 0;
}
