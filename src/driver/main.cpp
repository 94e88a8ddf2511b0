#include <csignal>
#include <iostream>

#include "driver/driver.h"

int main(int argc, char** argv) {
  // The console only reports; when its reader goes away (kelvano song.it | head),
  // the conversion still finishes its file instead of dying with a temporary one.
  std::signal(SIGPIPE, SIG_IGN);
  return kelvano::run_converter(argc, argv, std::cout, std::cerr);
}
