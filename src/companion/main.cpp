/*
 * Hands the arguments and standard streams to run_instruments_tool and returns its status.
 */
#include <iostream>

#include "companion/companion.h"

int main(int argc, char** argv) { return kelvano::run_instruments_tool(argc, argv, std::cout, std::cerr); }
