// The drawing fuzzer: any bytes as a pilot's document, drawn as navtrak-view
// draws its preview and as navtrak-judge draws the correction sheet (scored
// against the sample rally, flights/rally-task.toml). Nothing may crash, and
// run under -rss_limit_mb it finds a document whose drawing takes memory by
// the size of the document rather than of the page. The reader either
// accepts the bytes or refuses them in one line naming the file; whatever
// it accepts is drawn without a cairo error, and the sheet is written.
//
// Seeded by the hostile documents of hostile.h at a small scale (fuzz/run.sh
// writes them with navtrak-hostile).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <cairo.h>

#include "document.h"
#include "files.h"
#include "preview.h"
#include "route.h"
#include "score.h"
#include "sheet.h"
#include "task.h"
#include "texts.h"

namespace {

// Smaller than navtrak-view's default, for speed: the bounds do not
// depend on the size of the picture.
constexpr int kWidth = 800, kHeight = 400;

judge::Task task;
judge::Route route;
std::string sheetPath;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "navtrak draw fuzzer: %s\n", what.c_str());
    std::abort();
}

std::string readWhole(const std::string &path) {
    std::string error;
    const std::optional<std::string> bytes = files::readBounded(path, 1 << 20, &error);
    if (!bytes)
        fail(error);
    return *bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!judge::parseTask(NAVTRAK_RALLY_TASK, readWhole(NAVTRAK_RALLY_TASK), &task, &error) ||
        !judge::parseRoute(NAVTRAK_RALLY_ROUTE, readWhole(NAVTRAK_RALLY_ROUTE), &route, &error) ||
        !judge::matchRoute(task, route, &error))
        fail(error);
    sheetPath = (std::filesystem::temp_directory_path() /
                 ("navtrak-draw-fuzz-" + std::to_string(getpid()) + ".pdf"))
                    .string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    navtrak::Document document;
    std::string error;
    if (!navtrak::readDocumentBytes(bytes, "fuzz.kml", &document, &error)) {
        if (error.rfind("fuzz.kml:", 0) != 0 || error.find('\n') != std::string::npos)
            fail("a refusal that is not one line naming the file: \"" + error + "\"");
        return 0;
    }

    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t *cr = cairo_create(surface);
    view::drawPreview(cr, document, "fuzz.kml", kWidth, kHeight);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        fail(std::string("the preview failed to draw: ") + cairo_status_to_string(status));

    const judge::PilotResult result = judge::score(task, route, document, "fuzz");
    if (!judge::writeSheet(sheetPath, task, route, document, result, judge::frenchTexts(),
                           &error))
        fail("the sheet was not written: " + error);
    std::filesystem::remove(sheetPath);
    return 0;
}
