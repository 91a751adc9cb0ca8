#include "main/startup.h"
#include "shell/services.h"

int main(int argc, char** argv) {
  tovalin::shell::remember_command_line(argc, argv);
  tovalin::main();
}
