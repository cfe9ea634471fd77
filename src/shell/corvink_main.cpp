#include <cstdio>

#include "version.h"

int main() {
    std::printf("Corvink %s\n", cvk::kVersionText);
    return 0;
}
