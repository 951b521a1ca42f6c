// ztr: inspect, check and export ".ZTR" videos.
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) { return zoe::ztr::runZtr(argc, argv, std::cout, std::cerr); }
