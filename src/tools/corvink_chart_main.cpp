#include <cstdio>

int main() {
    std::fprintf(stderr, "usage: corvink-chart dump CHART\n");
    return 2;
}
