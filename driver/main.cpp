/*
 * Prepares the platform layer, runs the converter and flushes the console before its code becomes
 * the exit status.
 */
#include "driver/Converter.h"
#include "platform/Console.h"
#include "platform/Program.h"

int main(int argc, char** argv) {
  quombix::platform::OpenStandardStreams();
  quombix::platform::SetArguments(argc, argv);
  quombix::platform::InstallSignalHandlers();
  int code = quombix::RunConverter();
  quombix::platform::Console::Flush();
  return code;
}
