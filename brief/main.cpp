// navtrak-brief: the pilots' briefing, made from the organiser's task and
// route.
//
//   navtrak-brief TASK.toml [-o DIR] [--photos DIR] [--lang fr|en]
#include <iostream>

#include "picture.h"
#include "command.h"

int main(int argc, char **argv) {
    const int status =
        brief::runBrief(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    picture::releaseFonts();
    return status;
}
