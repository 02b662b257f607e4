#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
        std::puts("1.6.0.742");
        return 0;
    }
    std::puts("usage: lumio-cli [options] URL");
    return argc > 1 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
