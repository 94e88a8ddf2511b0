#include <iostream>

#include "driver/driver.h"

int main(int argc, char** argv) { return kelvano::run_converter(argc, argv, std::cout, std::cerr); }
