/*
 * Gives the brief tests scratch folders, input files and small pictures, and runs the brief
 * command inside the test process. A test makes a Folder, fills it through writeFile with a route,
 * a task or pictures, and then calls the code under test directly or hands arguments to briefed,
 * which keeps the status and both output streams. PNG and JPEG pictures are both encoded from the
 * same drawing, red on the left and blue on the right, so a few sampled pixels show how an image
 * was scaled or turned.
 */
#include "support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <cairo.h>
#include <jpeglib.h>
#include <unistd.h>

#include "command.h"

namespace brief_test {

Folder::Folder() {
    static int made = 0;
    // The process id keeps test programs running side by side apart, and the counter separates the
    // folders of one process. Ids are reused, so anything left under the same name is removed
    // first.
    path_ = fs::temp_directory_path() /
            ("navtrak-brief-" + std::to_string(getpid()) + "-" + std::to_string(++made));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

Folder::~Folder() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ignored);
}

// The parent folder must exist already: a file that cannot be opened makes the stream fail, and
// the function throws.
void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names go into the XML unescaped, so they must not contain & or <. The landing line is given as
// latitude, longitude, latitude, longitude, and is written only when there are exactly four
// numbers. KML puts longitude first, hence the swapped indices.
std::string routeKml(const std::vector<Place> &points, const std::vector<double> &ldg) {
    std::ostringstream kml;
    // The stream's default of six significant digits would cut 45.0123456 to 45.0123, shifting the
    // points by metres.
    kml.precision(10);
    kml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n";
    for (const Place &p : points)
        kml << "<Placemark><name>" << p.name << "</name><Point><coordinates>" << p.lon << ","
            << p.lat << ",0</coordinates></Point></Placemark>\n";
    if (ldg.size() == 4)
        kml << "<Placemark><name>LDG</name><LineString><coordinates>" << ldg[1] << "," << ldg[0]
            << ",0 " << ldg[3] << "," << ldg[2] << ",0</coordinates></LineString></Placemark>\n";
    kml << "</Document></kml>\n";
    return kml.str();
}

Outcome briefed(const std::vector<std::string> &args) {
    std::ostringstream out, err;
    Outcome run;
    run.status = brief::runBrief(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

namespace {

// The caller owns the surface and must destroy it.
cairo_surface_t *halves(int width, int height) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, width / 2.0, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, width / 2.0, 0, width / 2.0, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// cairo hands over the PNG in pieces, so each is added to the string behind closure.
cairo_status_t append(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string pngPicture(int width, int height) {
    cairo_surface_t *surface = halves(width, height);
    std::string bytes;
    cairo_surface_write_to_png_stream(surface, append, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// An orientation of 0 writes no Exif block at all.
std::string jpegPicture(int width, int height, int orientation) {
    cairo_surface_t *surface = halves(width, height);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error handler must be in place before the compressor is created. libjpeg's standard one
    // exits the process on a fatal error, so the calls below check nothing.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // With a null buffer libjpeg allocates and enlarges the memory itself, and leaves it to the
    // caller to free.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX; // cairo's RGB24 on a little-endian machine
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (orientation) {
        // Exif, little-endian TIFF, IFD0 at 8 with one entry: 0x0112 SHORT 1.
        const unsigned char exif[] = {
            'E', 'x',  'i',  'f',  0,
            0,   'I',  'I',  0x2A, 0,
            8,   0,    0,    0,    1,
            0,   0x12, 0x01, 3,    0,
            1,   0,    0,    0,    static_cast<unsigned char>(orientation),
            0,   0,    0,    0,    0,
            0,   0};
        // The marker has to come after jpeg_start_compress and before the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    unsigned char *pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
        JSAMPROW row = pixels + std::ptrdiff_t(stride) * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    cairo_surface_destroy(surface);
    // buffer and size are final only once jpeg_finish_compress has run.
    std::string bytes(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string sampleTask() { return std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml"; }
std::string samplePhotos() { return std::string(NAVTRAK_SOURCE_DIR) + "/flights/photos"; }

} // namespace brief_test
