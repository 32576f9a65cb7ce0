// navtrak-view: a judge's preview of a Navtrak document, without a globe
// viewer. Reads the document with libkml and draws the track and the landing
// profile into one PNG.
//
//   navtrak-view RallyeAerien.kml -o preview.png [--size WIDTHxHEIGHT]
#include <cstdio>
#include <filesystem>
#include <string>

#include "document.h"
#include "preview.h"
#include "picture.h"

namespace {

int usage(const std::string &why) {
    std::fprintf(stderr,
                 "navtrak-view: %s\n"
                 "usage: navtrak-view DOCUMENT.kml -o PREVIEW.png [--size WIDTHxHEIGHT]\n",
                 why.c_str());
    return 2;
}

bool parseSize(const std::string &text, int *width, int *height) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x')
        return false;
    *width = w;
    *height = h;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string input, output;
    int width = view::kDefaultWidth, height = view::kDefaultHeight;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--size") {
            if (i + 1 >= argc)
                return usage(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "-o")
                output = value;
            else if (!parseSize(value, &width, &height))
                return usage("--size " + value + ": expected WIDTHxHEIGHT, e.g. 1600x800");
        } else if (arg == "-h" || arg == "--help") {
            std::printf("usage: navtrak-view DOCUMENT.kml -o PREVIEW.png [--size WIDTHxHEIGHT]\n");
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return usage("unknown option " + arg);
        } else if (input.empty()) {
            input = arg;
        } else {
            return usage("only one document at a time (" + input + ", " + arg + ")");
        }
    }
    if (input.empty())
        return usage("no document named");
    if (output.empty())
        return usage("no output picture named (-o PREVIEW.png)");

    navtrak::Document document;
    std::string error;
    if (!navtrak::readDocument(input, &document, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string title = std::filesystem::path(input).filename().string();
    const bool written = view::writePreview(document, title, width, height, output, &error);
    picture::releaseFonts();
    if (!written) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
