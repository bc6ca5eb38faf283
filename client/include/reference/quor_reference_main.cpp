// quor-reference FILE: writes the kit's call and event reference (Markdown) to FILE.
#include <cstdio>
#include <string>

#include "client/include/reference/wire_reference.h"

// Exits with 2 for wrong arguments, 1 for a file error.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quor-reference FILE\n");
        return 2;
    }
    const std::string text = reference::WireReferenceText();
    // Binary mode keeps the text's line ends unchanged.
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close comes first so that it also runs after a short write; buffered bytes may fail only
    // here.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "quor-reference: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
