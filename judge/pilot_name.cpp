#include "pilot_name.h"

#include <filesystem>

#include "picture.h"
#include "names.h"

namespace judge {

std::optional<std::string> pilotName(const std::string &documentPath) {
    const std::filesystem::path path(documentPath);
    std::string name = path.filename().string();
    if (name.size() > 4 && folded(name.substr(name.size() - 4)) == ".KML")
        name.resize(name.size() - 4);
    if (folded(name) == "RALLYEAERIEN") {
        // The folder as a name, not as "." or "..": ./RallyeAerien.kml is
        // the current folder's pilot, alice/x/../RallyeAerien.kml alice's.
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        name = ec ? "" : absolute.lexically_normal().parent_path().filename().string();
    }
    std::string clean;
    for (const char c : picture::validUtf8(name)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        clean += c == '/' || c == '\\' ? '_' : c;
    }
    // Every ".." becomes "_", scanning from the left. Built anew rather than
    // replaced in place: gcc 12 at -O2 and above reports a false -Wrestrict
    // inside std::string::replace here (GCC bugs 105329, 105651).
    std::string safe;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean.compare(i, 2, "..") == 0) {
            safe += '_';
            ++i;
        } else {
            safe += clean[i];
        }
    }
    // No leading dot: the name would make a hidden file, as the judge's own
    // temporaries are, that no listing of the folder shows.
    const std::string_view shown = trim(safe);
    clean = std::string(trim(shown.substr(std::min(shown.size(), shown.find_first_not_of('.')))));
    if (clean.empty())
        return std::nullopt;
    return clean;
}

} // namespace judge
