// orvane-engine: the background engine program.
#include "service/Program.h"

int main(int argc, char** argv) { return orvane::runEngine(std::vector<std::string>(argv, argv + argc)); }
