// navtrak-judge: scores recorded flights against the organiser's route.
//
//   navtrak-judge TASK.toml DOC.kml... [-o DIR] [--lang fr|en]
#include <iostream>

#include "picture.h"
#include "run.h"

int main(int argc, char **argv) {
    const int status =
        judge::runJudge(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    picture::releaseFonts();
    return status;
}
