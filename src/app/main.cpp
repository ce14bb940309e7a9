#include <cstdio>

int main() {
  std::puts("mediasplit: the window is not built yet; use mediasplit-cli.");
  return 0;
}
