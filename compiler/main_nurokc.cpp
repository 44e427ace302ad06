#include <cstdio>

int main(int argc, char** argv) {
  fprintf(stderr, "nurokc_high: not built yet\n");
  return 1;
}
