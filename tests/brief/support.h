// What the briefing's tests share: a folder of their own, small routes and
// tasks written into it, pictures made with cairo and libjpeg, and the
// command run as the program runs it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model.h"

namespace brief_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class Folder {
public:
    Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder();
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

void writeFile(const fs::path &path, const std::string &bytes);
std::string readFile(const fs::path &path);

struct Place {
    std::string name;
    double lat, lon;
};

// A route: Point placemarks named as given (gates and "photo N"), and an
// LDG line from (lat, lon) to (lat2, lon2) when ldg holds four values.
std::string routeKml(const std::vector<Place> &points, const std::vector<double> &ldg = {});

struct Outcome {
    int status = -1;
    std::string out, err;
};

// navtrak-brief with these arguments.
Outcome briefed(const std::vector<std::string> &args);

// Pictures of width x height: the left half red, the right half blue.
std::string pngPicture(int width, int height);
// The same as a JPEG, with an Exif orientation tag when orientation is not
// 0 (1 to 8).
std::string jpegPicture(int width, int height, int orientation = 0);

// The sample rally's task and route, in the source tree.
std::string sampleTask();
std::string samplePhotos();

} // namespace brief_test
