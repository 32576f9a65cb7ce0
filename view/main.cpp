// navtrak-view: a judge's preview of a Navtrak document, without a globe
// viewer. Reads the document with libkml and draws the track and the landing
// profile into one PNG.
//
//   navtrak-view RallyeAerien.kml -o preview.png [-s WIDTHxHEIGHT]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "document.h"
#include "preview.h"
#include "picture.h"

namespace {

constexpr const char *kUsage =
    "usage: navtrak-view DOCUMENT.kml -o PREVIEW.png [-s WIDTHxHEIGHT]\n";

int usage(const std::string &why) {
    std::fprintf(stderr, "navtrak-view: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int help() {
    std::printf("%s"
                "Draws a Navtrak document (RallyeAerien.kml) into one PNG picture: the track\n"
                "coloured by its code, the photos and checkpoint verdicts, the landing profile.\n"
                "\n"
                "  -o, --output FILE   the picture to write, a .png (also --output=FILE)\n"
                "  -s, --size WxH      its size in pixels, default %dx%d (also --size=WxH)\n"
                "  -h, --help          this help\n",
                kUsage, view::kDefaultWidth, view::kDefaultHeight);
    return 0;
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

// The preview is a PNG; a name that promises another kind of picture is
// refused rather than given PNG bytes.
bool writablePicture(const std::string &output) {
    std::string extension = std::filesystem::path(output).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

} // namespace

int main(int argc, char **argv) {
    std::string input, output;
    int width = view::kDefaultWidth, height = view::kDefaultHeight;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A long option may carry its value after "=", as in --size=1200x700.
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.erase(eq);
        }
        if (arg == "-o" || arg == "--output" || arg == "-s" || arg == "--size") {
            if (!inlineValue && i + 1 >= argc)
                return usage(arg + " needs a value");
            const std::string value = inlineValue ? *inlineValue : argv[++i];
            if (value.empty())
                return usage(arg + " needs a value");
            if (arg == "-o" || arg == "--output")
                output = value;
            else if (!parseSize(value, &width, &height))
                return usage(arg + " " + value + ": expected WIDTHxHEIGHT, e.g. 1600x800");
        } else if (inlineValue) {
            return usage("unknown option " + arg + " (or one that takes no value)");
        } else if (arg == "-h" || arg == "--help") {
            return help();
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
    if (!writablePicture(output))
        return usage(output + ": navtrak-view writes PNG pictures only: name it *.png");

    navtrak::Document document;
    std::string error;
    if (!navtrak::readDocument(input, &document, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (document.truncated) {
        const std::string last = document.lastSecond < 0
                                     ? "no second recorded"
                                     : "last second s=" + std::to_string(document.lastSecond);
        std::fprintf(stderr,
                     "%s: truncated document (cut short, as a crash leaves it), drawn as far as it "
                     "goes: %s\n",
                     input.c_str(), last.c_str());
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
