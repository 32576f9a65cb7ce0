// navtrak-view: a judge's preview of a Navtrak document, without a globe
// viewer. Reads the document through document/ and draws the track and the
// landing profile into one PNG.
//
//   navtrak-view RallyeAerien.kml -o preview.png [-s WIDTHxHEIGHT]
//
// Options are read by CLI11, as "--opt value" or "--opt=value", a short
// option's value after it ("-o preview.png").
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "document.h"
#include "picture.h"
#include "preview.h"

namespace {

constexpr const char *kUsage =
    "usage: navtrak-view DOCUMENT.kml -o PREVIEW.png [-s WIDTHxHEIGHT]\n";

int usage(const std::string &why) {
    std::fprintf(stderr, "navtrak-view: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// "WIDTHxHEIGHT" in decimal digits; a number too large for an int is no
// size (writePreview bounds the rest).
bool parseSize(const std::string &text, int *width, int *height) {
    const char *end = text.data() + text.size();
    auto digitAt = [end](const char *p) {
        return p != end && std::isdigit(static_cast<unsigned char>(*p));
    };
    int w = 0, h = 0;
    if (!digitAt(text.data()))
        return false;
    const auto [x, wrong] = std::from_chars(text.data(), end, w);
    if (wrong != std::errc() || x == end || *x != 'x' || !digitAt(x + 1))
        return false;
    const auto [last, wrongHeight] = std::from_chars(x + 1, end, h);
    if (wrongHeight != std::errc() || last != end)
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

// The name of an option as the command line spelt it (-o or --output), for
// the messages.
std::string spelt(const std::vector<std::string> &args, const char *shortName,
                  const char *longName) {
    for (const std::string &a : args)
        if (a == shortName)
            return shortName;
    return longName;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    CLI::App app{"Draws a Navtrak document (RallyeAerien.kml) into one PNG picture: the track "
                 "coloured by its code, the photos and checkpoint verdicts, the landing profile.",
                 "navtrak-view"};
    app.footer("Every option takes its value after it or after \"=\" (--size=1200x700).");
    std::vector<std::string> documents;
    std::string output, size;
    app.add_option("document", documents, "the Navtrak document to draw (one)")
        ->type_name("DOCUMENT.kml");
    CLI::Option *outputOption =
        app.add_option("-o,--output", output, "the picture to write, a .png")->type_name("FILE");
    CLI::Option *sizeOption =
        app.add_option("-s,--size", size,
                       "its size in pixels, default " + std::to_string(view::kDefaultWidth) + "x" +
                           std::to_string(view::kDefaultHeight))
            ->type_name("WxH");
    // Help takes no value: "--help=yes" is a mistake, not a request.
    for (const std::string &a : args)
        if (a.starts_with("--help=") || a.starts_with("-h="))
            return usage("unknown option " + a.substr(0, a.find('=')) +
                         " (or one that takes no value)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::printf("%s%s", kUsage, app.help().c_str());
        return 0;
    } catch (const CLI::ArgumentMismatch &) {
        // A value missing after its option, the last one typed: name it as
        // it was typed.
        for (auto a = args.rbegin(); a != args.rend(); ++a) {
            const std::string name = a->substr(0, a->find('='));
            if (name == "-o" || name == "--output" || name == "-s" || name == "--size")
                return usage(name + " needs a value");
        }
        return usage("an option needs a value");
    } catch (const CLI::ExtrasError &e) {
        for (const std::string &a : args)
            if (a.size() > 1 && a[0] == '-') {
                const std::string name = a.substr(0, a.find('='));
                if (name != "-o" && name != "--output" && name != "-s" && name != "--size")
                    return usage(
                        "unknown option " + name +
                        (a.find('=') != std::string::npos ? " (or one that takes no value)" : ""));
            }
        return usage(e.what());
    } catch (const CLI::ParseError &e) {
        return usage(e.what());
    }
    if (outputOption->count() > 0 && output.empty())
        return usage(spelt(args, "-o", "--output") + " needs a value");
    int width = view::kDefaultWidth, height = view::kDefaultHeight;
    if (sizeOption->count() > 0) {
        const std::string name = spelt(args, "-s", "--size");
        if (size.empty())
            return usage(name + " needs a value");
        if (!parseSize(size, &width, &height))
            return usage(name + " " + size + ": expected WIDTHxHEIGHT, e.g. 1600x800");
    }
    if (documents.empty())
        return usage("no document named");
    if (documents.size() > 1)
        return usage("only one document at a time (" + documents[0] + ", " + documents[1] + ")");
    const std::string &input = documents[0];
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
