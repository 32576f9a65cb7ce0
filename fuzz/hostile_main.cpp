// navtrak-hostile: writes the hostile documents (hostile.h) into a folder,
// for the drawing fuzzer's seeds and for a judge who wants to try them.
//
//   navtrak-hostile DIR [SCALE [NAME...]]
//
// SCALE (default 1) scales each document's count of points, marks, samples
// or bytes; NAMEs pick shapes (default: every one). Writes DIR/NAME.kml.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "hostile.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: navtrak-hostile DIR [SCALE [NAME...]]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    char *end = nullptr;
    const double scale = argc > 2 ? std::strtod(argv[2], &end) : 1.0;
    if (argc > 2 && (*end != '\0' || !(scale > 0) || scale > 10)) {
        std::fprintf(stderr, "navtrak-hostile: SCALE %s: expected a number above 0, at most 10\n",
                     argv[2]);
        return 2;
    }
    std::vector<const hostile::Shape *> chosen;
    for (int i = 3; i < argc; ++i) {
        const hostile::Shape *shape = hostile::find(argv[i]);
        if (!shape) {
            std::fprintf(stderr, "navtrak-hostile: no shape named %s\n", argv[i]);
            return 2;
        }
        chosen.push_back(shape);
    }
    if (chosen.empty())
        for (const hostile::Shape &s : hostile::shapes())
            chosen.push_back(&s);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    for (const hostile::Shape *shape : chosen) {
        const std::string path = (dir / (std::string(shape->name) + ".kml")).string();
        std::string why;
        if (!files::writeWhole(path, shape->make(scale), &why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
